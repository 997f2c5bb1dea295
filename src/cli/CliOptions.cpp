/*
 * Turns the program's argument words into a TCliOptions and builds the usage text from the same
 * tables. ParseCommandLine first splits bundled switches, then reads each word as a project option
 * (looked up with FindProjectOption), a command option (from CommandOptions()) or a positional
 * word. A value comes after "=" or a short letter, or from the next word. Each option is recorded
 * with the commands that accept it and checked only once the first positional word has named the
 * command, so options may come before or after it. Argument counts, tree paths and rules that join
 * several options are checked last.
 */
#include "cli/CliOptions.h"

#include "base/Url.h"

#include <algorithm>
#include <map>

namespace glimar::cli {

namespace {

using enum TCommand;

// A command as the user types it, with its arguments and one line for --help.
struct TCommandEntry {
    const char* Name;
    TCommand Command;
    // The argument pattern; UsageText prints it after Name in the left column.
    const char* Arguments;
    const char* Help;
};

// Entries are listed in usage order, and ParseCommandLine finds the typed command word by
// comparing it with Name.
const TCommandEntry kCommands[] = {
    {"download", Download, "URL", "copy a site: run the quick project of URL (made at first)"},
    {"run", Run, "TREEPATH", "run a project of the tree, resuming or updating it"},
    {"new", New, "TREEPATH [URL]", "make a project without running it (a template: no URL)"},
    {"create", Create, "TREEPATH URL", "make or change a project without running it"},
    {"set", Set, "TREEPATH OPTION...", "change options of a project"},
    {"list", List, "[TREEPATH]", "the tree: kind, state and last run of every node"},
    {"show", Show, "TREEPATH", "every option, counts, rules and plug-ins of a project"},
    {"rules", Rules, "TREEPATH", "print or change the project's filter rules"},
    {"reset", Reset, "TREEPATH", "forget what the project's runs collected"},
    {"delete", Delete, "TREEPATH", "delete a project or a folder with what it holds"},
    {"mkdir", Mkdir, "TREEPATH", "make a folder in the tree"},
    {"move", Move, "FROM TO", "move or rename a project or folder"},
};

// The commands that take project options.
const std::vector<TCommand> kProjectCommands = {Download, Run, Create, New, Set};

// An option of a command rather than of the project.
struct TCommandOption {
    const char* Name;
    const char* ValueName; // "" for a switch
    // The commands that accept the option, checked after parsing. UsageText also starts a new
    // heading whenever this list differs from the previous entry's, so entries with the same list
    // must stay next to each other.
    std::vector<TCommand> Commands;
    const char* Help;
    // Stores the option in TCliOptions. It gets the option as typed (a short form already turned
    // into its long name) and an empty value for a switch.
    void (*Read)(TCliOptions& options, const std::string& option, const std::string& value);
};

// A function-local static, built on first use. The Commands pointers that ParseCommandLine keeps
// in its given list stay valid for the rest of the program.
const std::vector<TCommandOption>& CommandOptions() {
    static const std::vector<TCommandOption> options = {
        {"clients",
         "N",
         {Download, Run},
         "concurrent HTTP clients, 1 to 32",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             o.Clients = NumberValue(option, value, 1, 32);
         }},
        {"proxy",
         "[USER:PASSWORD@]HOST:PORT",
         {Download, Run},
         "use a proxy for this run",
         [](TCliOptions& o, const std::string&, const std::string& proxy) {
             // The proxy's login, when given, stays out of every message.
             const std::string address = WithoutLogin(proxy);
             // The port's ":" is looked for in the text without the login, so a ":" in the
             // password cannot be taken for it.
             const size_t colon = address.rfind(':');
             // "[::1]" has colons but no port: the port's ":" follows the "]".
             const size_t close = address.rfind(']');
             // A colon at 0 leaves no host, as in ":8080".
             if (colon == std::string::npos || colon == 0 ||
                 (close != std::string::npos && colon < close)) {
                 throw TUsageError{"--proxy takes [USER:PASSWORD@]HOST:PORT, not \"" +
                                   URLForDisplay(proxy) + "\""};
             }
             // When address is the tail of proxy after the login, proxy.size() - address.size() is
             // the login's length, so the cut keeps login and host. Example: "u:p@h:8080" is 10
             // long and "h:8080" is 6 with the colon at 1, so 10 - 6 + 1 = 5 gives "u:p@h".
             o.ProxyHost = proxy.substr(0, proxy.size() - address.size() + colon);
             o.ProxyPort =
                 std::to_string(NumberValue("--proxy", address.substr(colon + 1), 1, 65535));
         }},
        {"timeout",
         "S",
         {Download, Run},
         "seconds of silence before a try is given up",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             o.TimeoutSeconds = NumberValue(option, value, 1, 32000);
         }},
        {"tries",
         "N",
         {Download, Run},
         "number of tries after a time-out",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             o.Tries = NumberValue(option, value, 0, 32000);
         }},
        {"select",
         "MASK",
         {Download, Run},
         "the files to fetch in structure and half-automatic mode",
         [](TCliOptions& o, const std::string&, const std::string& value) {
             o.SelectMask = value;
         }},
        {"user-agent",
         "TEXT",
         {Download, Run},
         "the User-Agent sent for this run",
         [](TCliOptions& o, const std::string&, const std::string& value) {
             // A CR or LF would end the User-Agent header line early.
             if (value.find_first_of("\r\n") != std::string::npos)
                 throw TUsageError{"--user-agent takes one line of text"};
             o.UserAgent = value;
         }},
        {"quiet",
         "",
         {Download, Run},
         "print only errors and the closing line",
         [](TCliOptions& o, const std::string&, const std::string&) { o.Quiet = true; }},
        {"verbose",
         "",
         {Download, Run},
         "print a line for every file, also on a terminal",
         [](TCliOptions& o, const std::string&, const std::string&) { o.Verbose = true; }},
        {"template",
         "NAME",
         {Download, New},
         "a new project starts from this template",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             if (value.empty()) throw TUsageError{option + " needs a template's name"};
             o.Template = value;
         }},
        {"plugin", "NAME", kProjectCommands, "let the plug-in take part in the project's runs",
         [](TCliOptions& o, const std::string&, const std::string& name) {
             // Choices are appended, not merged, so a plug-in named twice keeps both entries in
             // the order given.
             o.PluginChoices.emplace_back(name, true);
         }},
        {"no-plugin", "NAME", kProjectCommands, "keep the plug-in out of the project's runs",
         [](TCliOptions& o, const std::string&, const std::string& name) {
             o.PluginChoices.emplace_back(name, false);
         }},
        {"with-files",
         "",
         {Delete},
         "also the files the runs downloaded",
         [](TCliOptions& o, const std::string&, const std::string&) { o.WithFiles = true; }},
        {"paths",
         "",
         {List},
         "only the tree paths, one per line",
         [](TCliOptions& o, const std::string&, const std::string&) { o.PathsOnly = true; }},
        {"add",
         "RULE",
         {Rules},
         "add a rule written as text",
         [](TCliOptions& o, const std::string&, const std::string& value) { o.AddRule = value; }},
        {"remove",
         "N",
         {Rules},
         "remove the rule numbered N",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             // Rules are numbered from 1, as `rules` prints them.
             o.RemoveRule = NumberValue(option, value, 1, 1'000'000);
         }},
        {"export",
         "FILE",
         {Rules},
         "write the rules as text to FILE",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             if (value.empty()) throw TUsageError{option + " needs a file name"};
             o.ExportRules = value;
         }},
        {"import",
         "FILE",
         {Rules},
         "replace the rules by those of FILE",
         [](TCliOptions& o, const std::string& option, const std::string& value) {
             o.ImportRules = ReadableFile(option, value);
         }},
    };
    return options;
}

// Short options in the manner of well-known tools; "-c8" and "-c 8" alike.
const std::map<char, std::string> kShortOptions = {{'o', "--dest"},
                                                   {'c', "--clients"},
                                                   {'l', "--max-level"},
                                                   {'q', "--quiet"},
                                                   {'v', "--verbose"}};

// "-c, " for "clients", "" for an option without a short form.
std::string ShortFor(const std::string& name) {
    // A linear scan over the map's values, since the map is keyed by letter and here the long name
    // is known.
    for (const auto& [letter, option] : kShortOptions) {
        if (option == "--" + name) return std::string("-") + letter + ", ";
    }
    return "";
}

// The word the user types for a command.
const char* NameOf(TCommand command) {
    // Help and Version have no entry and get "".
    for (const TCommandEntry& entry : kCommands) {
        if (entry.Command == command) return entry.Name;
    }
    return "";
}

// Joins the names as "download, run and set": one name stands alone, two give "a and b".
std::string CommandNames(const std::vector<TCommand>& commands) {
    std::string names;
    for (size_t i = 0; i < commands.size(); ++i) {
        names += (i == 0                     ? ""
                  : i + 1 == commands.size() ? " and "
                                             : ", ") +
                 std::string(NameOf(commands[i]));
    }
    return names;
}

// Only the digits 0 to 9, so a sign or an empty text is not a number.
bool IsNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A tree path names a node below a top-level node: "/Projects/Site".
void CheckTreePath(const std::string& path, const char* what) {
    // Rejects "", "Projects/x", "/" and "/Projects/". It does not check how deep the path reaches.
    if (!path.starts_with("/") || path.size() < 2 || path.back() == '/')
        throw TUsageError{"the " + std::string(what) + " path " + path + " must name a " + what +
                          ", as /Projects/Folder/Name"};
}

// Switches given together ("-qv") as one word each.
std::vector<std::string> SplitShortSwitches(const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    for (const std::string& argument : arguments) {
        // Only words made wholly of q and v letters are split: "-qv" and "-vvq" are, while "-c8"
        // is left for its inline value and "-q" is already one switch.
        const bool switches = argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
                              argument.find_first_not_of("qv", 1) == std::string::npos;
        if (!switches) {
            words.push_back(argument);
            continue;
        }
        for (size_t i = 1; i < argument.size(); ++i)
            words.push_back(std::string("-") + argument[i]);
    }
    return words;
}

} // namespace

// Compares against the table name stored with each change, not the word as typed.
bool TCliOptions::Changes(const std::string& option) const {
    return std::any_of(ProjectChanges.begin(), ProjectChanges.end(),
                       [&](const TProjectChange& change) { return change.Option == option; });
}

void ApplyProjectChanges(const TCliOptions& options, TDownloadProject& project) {
    // The changes are applied in command-line order.
    for (const TProjectChange& change : options.ProjectChanges)
        change.Apply(project);
}

TCliOptions ParseCommandLine(const std::vector<std::string>& words) {
    // Splitting first lets each switch of "-qv" pass the short-option branch as a word of its own.
    const std::vector<std::string> arguments = SplitShortSwitches(words);
    TCliOptions options;
    std::vector<std::string> positional;
    // The options given, with the commands that take them, checked once the command is known.
    std::vector<std::pair<std::string, const std::vector<TCommand>*>> given;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inlineValue;
        // Help and version stop parsing at once and ignore the words after them. Errors in earlier
        // words have already been raised.
        if (option == "-h" || option == "--help" || option == "-V" || option == "--version") {
            options.Command = option == "-h" || option == "--help" ? Help : Version;
            return options;
        }
        if (option.starts_with("--")) {
            // "--clients=8" carries its value inline. "--clients=" gives an empty inline value,
            // which differs from having none.
            if (const size_t equals = option.find('='); equals != std::string::npos) {
                inlineValue = option.substr(equals + 1);
                option.resize(equals);
            }
        } else if (option.size() >= 2 && option[0] == '-') {
            const auto found = kShortOptions.find(option[1]);
            if (found == kShortOptions.end()) throw TUsageError{"unknown option " + option};
            // The rest of the word is the value: "-c8" gives "8". "-qx" gives --quiet the value
            // "x", which noValue then rejects.
            if (option.size() > 2) inlineValue = option.substr(2);
            option = found->second;
        } else {
            positional.push_back(option);
            continue;
        }
        // Takes the next word by moving i past it, so that word is never read as an option, even
        // when it starts with "-".
        const auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw TUsageError{option + " needs a value"};
            return arguments[++i];
        };
        const auto noValue = [&] {
            if (inlineValue) throw TUsageError{option + " takes no value"};
        };
        // FindProjectOption may change on. The switch below reads it to decide whether a value is
        // needed.
        bool on = true;
        if (const TProjectOption* project = FindProjectOption(option, on)) {
            std::optional<std::string> text;
            switch (project->Form) {
            case TProjectOption::Value:
            case TProjectOption::List:
                text = value();
                break;
            case TProjectOption::Switch:
                noValue();
                break;
            case TProjectOption::ValueOrOff:
                if (on)
                    text = value();
                else
                    noValue();
                break;
            case TProjectOption::OptionalValue:
                // "--external 3": the next word is the value only when it is a number, as no
                // URL or tree path is.
                if (!on)
                    noValue();
                else if (inlineValue)
                    text = inlineValue;
                else if (i + 1 < arguments.size() && IsNumber(arguments[i + 1]))
                    text = arguments[++i];
                break;
            }
            // Read gets the word as typed, while the change is stored under the table name that
            // Changes looks for.
            options.ProjectChanges.push_back({project->Name, project->Read(option, on, text)});
            // Every project option is accepted by the same five commands.
            given.emplace_back(option, &kProjectCommands);
            continue;
        }
        const auto& commandOptions = CommandOptions();
        const auto found = std::find_if(commandOptions.begin(), commandOptions.end(),
                                        [&](const TCommandOption& candidate) {
                                            // Only long names are compared here, since short forms
                                            // were turned into long names above.
                                            return option == "--" + std::string(candidate.Name);
                                        });
        if (found == commandOptions.end()) throw TUsageError{"unknown option " + option};
        std::string text;
        // A non-empty ValueName marks an option that takes a value.
        if (*found->ValueName)
            text = value();
        else
            noValue();
        found->Read(options, option, text);
        given.emplace_back(option, &found->Commands);
    }

    // Options are classified without knowing the command, which is why this check waits until
    // every word has been read.
    if (positional.empty()) throw TUsageError{"a command and its URL or project are needed"};
    const auto named =
        std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&](const TCommandEntry& c) { return positional[0] == c.Name; });
    if (named == std::end(kCommands)) throw TUsageError{"unknown command " + positional[0]};
    options.Command = named->Command;
    // Example: "list --clients 4" fails with "--clients is not an option of list, only of download
    // and run".
    for (const auto& [option, commands] : given) {
        if (std::find(commands->begin(), commands->end(), options.Command) == commands->end())
            throw TUsageError{option + " is not an option of " + named->Name + ", only of " +
                              CommandNames(*commands)};
    }

    // The words after the command.
    const std::vector<std::string> rest(positional.begin() + 1, positional.end());
    const auto count = [&](size_t low, size_t high, const std::string& message) {
        if (rest.size() < low || rest.size() > high) throw TUsageError{message};
    };
    switch (options.Command) {
    case Download:
    case Run:
        count(1, 1, "a command and its URL or project are needed");
        break;
    case Create:
        count(2, 2, "create needs a project path and a URL");
        break;
    case New:
        count(1, 2, "new needs a project path and a URL");
        break;
    case List:
        count(0, 1, "list takes at most one tree path");
        break;
    case Move:
        count(2, 2, "move needs the tree path of what to move and where to");
        break;
    // Covers set, show, rules, reset, delete and mkdir. Help and Version cannot be named as
    // commands and returned earlier.
    default:
        count(1, 1, std::string(named->Name) + " needs one tree path");
        break;
    }
    // The "/" stands only for list without a tree path, the one command that allows no word here.
    options.Target = rest.empty() ? "/" : rest[0];
    if (options.Command == Download) {
        options.Target = StartAddressValue(options.Target);
    } else if (options.Command == Create || options.Command == New) {
        CheckTreePath(options.Target, "project");
        // A path under /Templates/ lets new go without a URL. Create already needs two words from
        // the count above.
        const bool isTemplate = options.Target.starts_with("/Templates/");
        if (rest.size() == 2)
            options.URL = StartAddressValue(rest[1]);
        else if (!isTemplate)
            throw TUsageError{"new needs a project path and a URL"};
    } else if (options.Command == Move) {
        // Move has exactly two words here, so rest[1] exists. Its path is not checked here.
        options.To = rest[1];
    }

    const bool user = options.Changes("user");
    const bool password = options.Changes("password") || options.Changes("password-file");
    // Set may change the user or the password alone. Every other command needs both or neither.
    if (options.Command != Set && user != password)
        throw TUsageError{"--user and --password go together; --password-file may stand for "
                          "--password"};
    // The has_value() results add up as 0 or 1 each, so a sum above 1 means more than one action
    // was given.
    if (options.Command == Rules && options.AddRule.has_value() + options.RemoveRule.has_value() +
                                            options.ExportRules.has_value() +
                                            options.ImportRules.has_value() >
                                        1)
        throw TUsageError{"rules takes one of --add, --remove, --export and --import at a time"};
    return options;
}

std::string UsageText() {
    std::string text = "usage: httpglimar-cli download URL [OPTION...]\n"
                       "       httpglimar-cli run TREEPATH [OPTION...]\n"
                       "       httpglimar-cli COMMAND ARGUMENTS [OPTION...]\n\ncommands:\n";
    // Rows of two columns, the second wrapped at 80 characters.
    const auto row = [&text](const std::string& left, const std::string& help) {
        // The help column starts at 27. A left part that reaches it pushes the help onto the next
        // line, indented to the column.
        constexpr size_t column = 27;
        std::string line = "  " + left;
        line += line.size() < column ? std::string(column - line.size(), ' ')
                                     : "\n" + std::string(column, ' ');
        size_t width = column;
        for (size_t start = 0; start < help.size();) {
            size_t end = help.find(' ', start);
            if (end == std::string::npos) end = help.size();
            const std::string word = help.substr(start, end - start);
            // Wraps before a word that would pass column 79, but only when the line already holds
            // a word, so an overlong word stands alone rather than leaving an empty line.
            if (width + word.size() > 79 && width > column) {
                line += "\n" + std::string(column, ' ');
                width = column;
            }
            line += (width > column ? " " : "") + word;
            // Adds one for the space that separates the word from the one before it.
            width += word.size() + (width > column ? 1 : 0);
            start = end + 1;
        }
        text += line + "\n";
    };
    for (const TCommandEntry& command : kCommands)
        row(std::string(command.Name) + " " + command.Arguments, command.Help);
    text += "\nproject options (download, run, new, create, set; \"no-\" switches one off):\n";
    for (const TProjectOption& option : ProjectOptions()) {
        // Every form but Value is shown with "[no-]", as all of them can be switched off.
        const bool negated = option.Form != TProjectOption::Value;
        std::string left = ShortFor(option.Name) + (negated ? "--[no-]" : "--") + option.Name;
        // An optional value is shown as "[=NAME]", as it can be given inline or, when it is a
        // number, as the next word.
        if (option.Form == TProjectOption::OptionalValue)
            left += "[=" + option.ValueName + "]";
        else if (option.Form != TProjectOption::Switch)
            left += " " + option.ValueName;
        row(left, option.Help);
    }
    // The commands' own options, under a heading for each group of commands.
    const std::vector<TCommand>* heading = nullptr;
    for (const TCommandOption& option : CommandOptions()) {
        // Compares the lists by content, not by address. Example: clients through verbose share
        // {Download, Run} and print one heading, then template starts "options of download and
        // new".
        if (!heading || *heading != option.Commands) {
            heading = &option.Commands;
            text += "\noptions of " + CommandNames(option.Commands) + ":\n";
        }
        // A switch has an empty ValueName and so gets no trailing space.
        row(ShortFor(option.Name) + "--" + option.Name + (*option.ValueName ? " " : "") +
                option.ValueName,
            option.Help);
    }
    text += "\n";
    row("-h, --help", "show this text and exit");
    row("-V, --version", "show the program's version and exit");
    text += "\nTREEPATH names a node of the project tree as `list` shows it: /Projects/Name.\n"
            "SIZE counts kilobytes, or takes a unit: 500, 10M, 2G.\n"
            "\nexit status: 0 done (a run ended and its start address arrived; other links\n"
            "may have failed: the closing line counts them), 1 the start was aborted, the\n"
            "start address could not be fetched or the command failed, 2 the command line\n"
            "cannot be used, 3 the run stopped because the destination cannot be written\n"
            "(disk full, not writable), 130 the run was cancelled with Ctrl-C and 143 with\n"
            "SIGTERM (its data is saved: the next run resumes). The manual: man httpglimar-cli\n";
    return text;
}

} // namespace glimar::cli
