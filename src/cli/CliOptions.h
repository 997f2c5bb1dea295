#pragma once
// The command line of httpglimar-cli: a command, its tree paths or URL, the options of the
// project it works on (ProjectOptionTable.h) and those of the command itself.
#include "cli/CliValues.h"
#include "cli/ProjectOptionTable.h"

#include <optional>
#include <string>
#include <vector>

namespace glimar::cli {

enum class TCommand {
    Download, // download URL: a quick project for the URL, run
    Run,      // run TREEPATH
    Create,   // create TREEPATH URL: a project made or changed, not run
    New,      // new TREEPATH [URL]: a project made, not run
    Set,      // set TREEPATH: a project's options changed
    List,     // list [TREEPATH]
    Show,     // show TREEPATH
    Rules,    // rules TREEPATH: the filter rules as text, changed
    Reset,    // reset TREEPATH: the data of the project's runs forgotten
    Delete,   // delete TREEPATH
    Mkdir,    // mkdir TREEPATH
    Move,     // move FROM TO
    Help,
    Version,
};

// One project option given on the command line, ready to apply.
struct TProjectChange {
    std::string Option; // its name in the table, without "--"
    TProjectEdit Apply;
};

struct TCliOptions {
    TCommand Command = TCommand::Download;
    std::string Target; // the URL to download (without fragment), or the project's tree path
    std::string URL;    // create, new: the new project's start address
    std::string To;     // move: where to
    // The project's options in the order given; applied after the project is found or made.
    std::vector<TProjectChange> ProjectChanges;
    std::optional<std::string> Template; // new, download: the template a new project starts from
    // The plug-ins switched on or off for the project, by name, in the order given.
    std::vector<std::pair<std::string, bool>> PluginChoices;
    // The run's own settings; the settings file stays as it is.
    std::optional<int> Clients;
    std::optional<std::string> ProxyHost;
    std::optional<std::string> ProxyPort;
    std::optional<int> TimeoutSeconds;
    std::optional<int> Tries;
    std::optional<std::string> SelectMask;
    std::optional<std::string> UserAgent;
    bool Quiet = false;   // only errors and the closing line
    bool Verbose = false; // a line per file also on a terminal
    // The other commands' switches.
    bool WithFiles = false; // delete: also the downloaded files
    bool PathsOnly = false; // list: one tree path per line, for scripts and completion
    std::optional<std::string> AddRule;
    std::optional<int> RemoveRule; // 1-based, as `rules` numbers them
    std::optional<std::string> ExportRules;
    std::optional<std::string> ImportRules;

    // Whether the command line gives the project option.
    bool Changes(const std::string& option) const;
};

// Applies the command line's project options to a project, in their order.
void ApplyProjectChanges(const TCliOptions& options, TDownloadProject& project);

// Raises TUsageError.
TCliOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The short form of the usage, for --help and usage errors.
std::string UsageText();

} // namespace glimar::cli
