#pragma once
// The command line of httpglimar-cli.
#include "project/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace glimar::cli {

enum class TCommand { Download, Run, Create, Help, Version };

struct TCliOptions {
    TCommand Command = TCommand::Download;
    std::string Target; // the URL to download (without fragment), or the project's node path
    std::string URL;    // create: the new project's start address
    std::optional<std::string> Destination;
    std::optional<TProjectMode> Mode;
    std::optional<TScope> Scope;
    std::optional<int> Clients;
    std::optional<int> MaxLevel;
    std::optional<int> MaxFiles;
    std::vector<std::string> Excludes;
    bool External = false;
    std::optional<int> ExternalDepth;
    std::optional<std::string> User;
    std::optional<std::string> Password;
    std::optional<std::string> ProxyHost;
    std::optional<std::string> ProxyPort;
    std::optional<int> TimeoutSeconds;
    std::optional<int> Tries;
    std::optional<std::string> SelectMask;
    bool NoStyleSheets = false;
    bool NoModernLinks = false;
    // Login cookies, the run's rate and the user agent.
    std::optional<std::string> CookiesFile; // absolute
    bool UpdateCookies = false;
    std::optional<int> RateLimit; // bytes per second
    std::optional<std::string> UserAgent;
    // The offline copy's links: a folder's link keeps naming the folder, a link to a file
    // that was not fetched keeps naming a local file.
    bool NoFolderDocuments = false;
    bool NoWebAddresses = false;
    bool Quiet = false;   // only errors and the closing line
    bool Verbose = false; // a line per file also on a terminal
    // robots.txt and the pause between requests to one server
    bool NoRobots = false;
    std::optional<int> WaitMs;
    // https: whether servers' certificates are checked, and the authorities to check them
    // against besides the system's.
    bool NoCheckCertificates = false;
    std::optional<std::string> CaCertificateFile; // absolute
};

// A command line that cannot be used: the message says why.
struct TUsageError {
    std::string Message;
};

// "200k", "1.5M" or "4096" as bytes per second (k and M count 1024); raises TUsageError.
int RateValue(const std::string& option, const std::string& text);

// Raises TUsageError.
TCliOptions ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const UsageText;

} // namespace glimar::cli
