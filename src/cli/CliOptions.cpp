#include "cli/CliOptions.h"

#include "base/Url.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <unistd.h>

namespace glimar::cli {

const char* const UsageText =
    "usage: httpglimar-cli download URL [options]\n"
    "       httpglimar-cli run /Projects/Folder/Name [options]\n"
    "       httpglimar-cli create /Projects/Folder/Name URL [options]\n"
    "\n"
    "download  creates a project for URL under \"Quick Projects\" (or takes the one made\n"
    "          earlier for the same URL), runs it and keeps it for later runs\n"
    "run       runs a project of the project tree, resuming or updating it\n"
    "create    makes (or changes) a project of the project tree for URL without running\n"
    "          it, for the main window or a later run\n"
    "\n"
    "options:\n"
    "  --dest DIR             destination folder (default: the default download folder\n"
    "                         of the settings, else the current folder)\n"
    "  --mode MODE            offline | mirror | structure | half\n"
    "  --scope SCOPE          directory | server | domain\n"
    "  --clients N            concurrent HTTP clients, 1 to 32\n"
    "  --max-level N          deepest link level to follow\n"
    "  --max-files N          most files to download\n"
    "  --exclude EXT          do not download files with this extension (repeatable)\n"
    "  --external[=DEPTH]     follow links outside the scope (at most DEPTH steps)\n"
    "  --user U --password P  site login (HTTP basic authentication)\n"
    "  --proxy [USER:PASSWORD@]HOST:PORT\n"
    "                         use a proxy for this run\n"
    "  --timeout S            seconds of silence before a try is given up\n"
    "  --tries N              number of tries after a time-out\n"
    "  --select MASK          the files to fetch in structure and half-automatic modes\n"
    "  --no-css               save style sheets as they are and fetch nothing they name\n"
    "  --no-modern-links      fetch only the one link of each tag that old pages had: no\n"
    "                         srcset, lazy images, video posters, icons or iframes\n"
    "  --no-folder-documents  let links to folders name the folder, not its index.html\n"
    "  --no-web-addresses     let links to files not fetched name local files, not their\n"
    "                         web addresses\n"
    "  --cookies FILE         send the cookies of FILE (the \"cookies.txt\" form that\n"
    "                         browsers export) with the requests they match\n"
    "  --update-cookies       keep FILE up to date with the cookies the servers set\n"
    "  --limit-rate RATE      at most RATE bytes per second for the whole run, as 200k\n"
    "                         or 1.5M (0: no limit)\n"
    "  --user-agent TEXT      the User-Agent sent for this run\n"
    "  --quiet                print only errors and the summary\n"
    "  --no-robots            ignore the servers' robots.txt (honoured by default)\n"
    "  --wait SECONDS         pause between two requests to one server (e.g. 0.5)\n"
    "  --no-check-certificate fetch https addresses without checking the servers'\n"
    "                         certificates (checked by default)\n"
    "  --ca-certificate FILE  also trust the certificate authorities of FILE (PEM)\n"
    "  -h, --help             show this text and exit\n"
    "  --version              show the program's version and exit\n"
    "\n"
    "exit status: 0 the run ended and its start address arrived (other links may have\n"
    "failed: the closing line counts them), 1 the start was aborted or the start address\n"
    "could not be fetched, 2 the command line cannot be used, 3 the run stopped because\n"
    "the destination cannot be written (disk full, not writable), 130 the run was\n"
    "cancelled with Ctrl-C and 143 with SIGTERM (its data is saved: the next run resumes)\n";

namespace {

int Number(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw TUsageError{option + " takes a number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + text + "\""};
    }
    return value;
}

// Seconds with an optional fraction ("2", "0.5") as milliseconds, at most one day.
int Milliseconds(const std::string& option, const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) ||
        whole.size() > 5 || (whole.size() == 5 && whole > "86400") ||
        (whole == "86400" && fraction.find_first_not_of('0') != std::string::npos))
        throw TUsageError{option + " takes seconds from 0 to 86400 (such as 2 or 0.5), not \"" +
                          text + "\""};
    int ms = whole.empty() ? 0 : std::stoi(whole) * 1000;
    const std::string thousandths = (fraction + "000").substr(0, 3);
    return ms + std::stoi(thousandths);
}

template <typename T>
T Choice(const std::string& option, const std::string& text,
         const std::map<std::string, T>& choices) {
    const auto found = choices.find(text);
    if (found != choices.end()) return found->second;
    std::string names;
    for (const auto& [name, value] : choices)
        names += (names.empty() ? "" : ", ") + name;
    throw TUsageError{option + " takes one of " + names + ", not \"" + text + "\""};
}

// A file given on the command line as an absolute path, when it can be read.
std::string ReadableFile(const std::string& option, const std::string& name) {
    if (name.empty()) throw TUsageError{option + " needs a file name"};
    const std::filesystem::path path = std::filesystem::absolute(name).lexically_normal();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string why;
    if (status.type() == std::filesystem::file_type::not_found)
        why = "there is no such file";
    else if (status.type() == std::filesystem::file_type::directory)
        why = "it is a folder, not a file";
    else if (error || ::access(path.c_str(), R_OK) != 0)
        why = "it cannot be read (no permission)";
    if (!why.empty()) throw TUsageError{option + " cannot use " + path.string() + ": " + why};
    return path.string();
}

} // namespace

int RateValue(const std::string& option, const std::string& text) {
    const auto refuse = [&]() -> int {
        throw TUsageError{option + " takes bytes per second, as 200k or 1.5M, not \"" + text +
                          "\""};
    };
    std::string digits = text;
    double unit = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) unit = 1024;
    if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) unit = 1024 * 1024;
    if (unit != 1) digits.pop_back();
    const size_t dot = digits.find('.');
    const std::string whole = digits.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    const auto allDigits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || whole.size() > 10 || !allDigits(whole) || !allDigits(fraction) ||
        (dot != std::string::npos && fraction.empty()))
        return refuse();
    const double value = std::stod(whole + (fraction.empty() ? "" : "." + fraction)) * unit;
    if (value > std::numeric_limits<int32_t>::max()) return refuse();
    return static_cast<int>(std::lround(value));
}

TCliOptions ParseCommandLine(const std::vector<std::string>& arguments) {
    TCliOptions options;
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inlineValue;
        if (option == "-h" || option == "--help" || option == "--version") {
            options.Command = option == "--version" ? TCommand::Version : TCommand::Help;
            return options;
        }
        if (option.starts_with("--")) {
            if (const size_t equals = option.find('='); equals != std::string::npos) {
                inlineValue = option.substr(equals + 1);
                option.resize(equals);
            }
        } else if (option.size() < 2 || option[0] != '-') {
            positional.push_back(option);
            continue;
        }
        const auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw TUsageError{option + " needs a value"};
            return arguments[++i];
        };
        if (option == "--dest") {
            options.Destination = value();
        } else if (option == "--mode") {
            options.Mode = Choice<TProjectMode>(option, value(),
                                                {{"offline", pmOffline},
                                                 {"mirror", pmMirror},
                                                 {"structure", pmStructure},
                                                 {"half", pmHalfAutomatic}});
        } else if (option == "--scope") {
            options.Scope = Choice<TScope>(
                option, value(),
                {{"directory", scDirectory}, {"server", scServer}, {"domain", scDomain}});
        } else if (option == "--clients") {
            options.Clients = Number(option, value(), 1, 32);
        } else if (option == "--max-level") {
            options.MaxLevel = Number(option, value(), 0, 1'000'000);
        } else if (option == "--max-files") {
            options.MaxFiles = Number(option, value(), 0, 2'000'000'000);
        } else if (option == "--exclude") {
            options.Excludes.push_back(value());
        } else if (option == "--external") {
            options.External = true;
            if (inlineValue) options.ExternalDepth = Number(option, *inlineValue, 0, 1'000'000);
        } else if (option == "--user") {
            options.User = value();
        } else if (option == "--password") {
            options.Password = value();
        } else if (option == "--proxy") {
            // The proxy's login, when given, stays out of every message.
            const std::string proxy = value();
            const std::string address = WithoutLogin(proxy);
            const size_t colon = address.rfind(':');
            // "[::1]" has colons but no port: the port's ":" follows the "]".
            const size_t close = address.rfind(']');
            if (colon == std::string::npos || colon == 0 ||
                (close != std::string::npos && colon < close)) {
                throw TUsageError{"--proxy takes [USER:PASSWORD@]HOST:PORT, not \"" +
                                  URLForDisplay(proxy) + "\""};
            }
            options.ProxyHost = proxy.substr(0, proxy.size() - address.size() + colon);
            options.ProxyPort = std::to_string(Number(option, address.substr(colon + 1), 1, 65535));
        } else if (option == "--timeout") {
            options.TimeoutSeconds = Number(option, value(), 1, 32000);
        } else if (option == "--tries") {
            options.Tries = Number(option, value(), 0, 32000);
        } else if (option == "--select") {
            options.SelectMask = value();
        } else if (option == "--no-css") {
            options.NoStyleSheets = true;
        } else if (option == "--no-modern-links") {
            options.NoModernLinks = true;
        } else if (option == "--cookies") {
            const std::string file = value();
            if (file.empty()) throw TUsageError{"--cookies needs a file name"};
            options.CookiesFile = std::filesystem::absolute(file).lexically_normal().string();
        } else if (option == "--update-cookies") {
            options.UpdateCookies = true;
        } else if (option == "--limit-rate") {
            options.RateLimit = RateValue(option, value());
        } else if (option == "--user-agent") {
            options.UserAgent = value();
            if (options.UserAgent->find_first_of("\r\n") != std::string::npos)
                throw TUsageError{"--user-agent takes one line of text"};
        } else if (option == "--no-folder-documents") {
            options.NoFolderDocuments = true;
        } else if (option == "--no-web-addresses") {
            options.NoWebAddresses = true;
        } else if (option == "--quiet" || option == "-q") {
            options.Quiet = true;
        } else if (option == "--verbose" || option == "-v") {
            options.Verbose = true;
        } else if (option == "--no-robots") {
            options.NoRobots = true;
        } else if (option == "--wait") {
            options.WaitMs = Milliseconds(option, value());
        } else if (option == "--no-check-certificate") {
            options.NoCheckCertificates = true;
        } else if (option == "--ca-certificate") {
            options.CaCertificateFile = ReadableFile(option, value());
        } else {
            throw TUsageError{"unknown option " + option};
        }
    }
    if (positional.empty()) throw TUsageError{"a command and its URL or project are needed"};
    if (positional[0] == "download") {
        options.Command = TCommand::Download;
    } else if (positional[0] == "run") {
        options.Command = TCommand::Run;
    } else if (positional[0] == "create") {
        options.Command = TCommand::Create;
    } else {
        throw TUsageError{"unknown command " + positional[0]};
    }
    const size_t needed = options.Command == TCommand::Create ? 3 : 2;
    if (positional.size() != needed) {
        throw TUsageError{options.Command == TCommand::Create
                              ? "create needs a project path and a URL"
                              : "a command and its URL or project are needed"};
    }
    options.Target = positional[1];
    // Checked before anything is created, so a mistyped address leaves no project.
    auto checkedURL = [](const std::string& url) {
        if (const std::string problem = StartURLProblem(url); !problem.empty())
            throw TUsageError{"cannot download \"" + url + "\": " + problem};
        return WithoutFragment(url);
    };
    if (options.Command == TCommand::Download) options.Target = checkedURL(options.Target);
    if (options.Command == TCommand::Create) {
        options.URL = checkedURL(positional[2]);
        if (!options.Target.starts_with("/") || options.Target.size() < 2 ||
            options.Target.back() == '/')
            throw TUsageError{"the project path " + options.Target +
                              " must name a project, as /Projects/Folder/Name"};
    }
    if (options.User.has_value() != options.Password.has_value()) {
        throw TUsageError{"--user and --password go together"};
    }
    return options;
}

} // namespace glimar::cli
