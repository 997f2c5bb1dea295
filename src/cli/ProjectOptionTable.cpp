/*
 * Builds the table of project options that the command line reads and the show command prints
 * back. Each entry pairs Read with Shown. Read checks an option's value at once and returns a
 * TProjectEdit that sets the project's fields when applied later. Shown turns the project's
 * current fields back into the words that would set them. Builder functions make the switch,
 * choice, on/off limit and file-name forms from pointers to the TDownloadProject members they
 * edit. ProjectOptions builds the table once in a function-local static, and FindProjectOption
 * looks words up in it.
 */
#include "cli/ProjectOptionTable.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace glimar::cli {

namespace {

using TWords = std::vector<std::string>;
using P = TDownloadProject;

// A missing value is a usage error naming the option. An empty string is a value and passes.
std::string NeededValue(const std::string& option, const std::optional<std::string>& value) {
    if (!value) throw TUsageError{option + " needs a value"};
    return *value;
}

// A path as the project keeps it: absolute, so that later runs from other folders find it.
std::string AbsolutePath(const std::string& text) {
    // Empty text stays empty. Other text is made absolute against the current folder and
    // normalised, so "dl/../x" read in /home/u becomes "/home/u/x".
    return text.empty() ? text : std::filesystem::absolute(text).lexically_normal().string();
}

// `--name` sets the field true and `--no-name` sets it false. Shown always prints one of those two
// words, so the setting is stated either way.
TProjectOption SwitchOption(const std::string& name, const std::string& help, bool P::*field) {
    return {.Name = name,
            .Form = TProjectOption::Switch,
            .Help = help,
            .Read = [field](const std::string&, bool on, const std::optional<std::string>&)
                -> TProjectEdit { return [field, on](P& project) { project.*field = on; }; },
            .Shown =
                [name, field](const P& project) {
                    // For example, "css" with the field false shows as "--no-css".
                    return TWords{(project.*field ? "--" : "--no-") + name};
                }};
}

template <typename T>
TProjectOption ChoiceOption(const std::string& name, const std::string& help, T P::*field,
                            const std::vector<std::pair<std::string, T>>& names) {
    // The words joined by bars, as "skip|replace|neither".
    std::string valueName;
    for (const auto& [word, value] : names)
        valueName += (valueName.empty() ? "" : "|") + word;
    return {.Name = name,
            .ValueName = valueName,
            .Help = help,
            .Read = [field, names](const std::string& option, bool,
                                   const std::optional<std::string>& value) -> TProjectEdit {
                // The pairs are turned into a map on each read, and ChoiceValue maps the word onto
                // its value.
                const T chosen = ChoiceValue(option, NeededValue(option, value),
                                             std::map<std::string, T>(names.begin(), names.end()));
                return [field, chosen](P& project) { project.*field = chosen; };
            },
            .Shown =
                [name, field, names](const P& project) {
                    for (const auto& [word, value] : names) {
                        // The first pair whose value equals the field is shown. A field value that
                        // is not in the list shows nothing at all.
                        if (value == project.*field) return TWords{"--" + name, word};
                    }
                    return TWords{};
                }};
}

// A limit that is on with its value or off: sizes in kilobytes, or counts.
enum class TLimitUnit { Count, Kilobytes };

TProjectOption LimitOption(const std::string& name, const std::string& help, bool P::*use,
                           int32_t P::*field, TLimitUnit unit) {
    // Kilobyte limits print as "SIZE" and are read by KilobytesValue; counts print as "N".
    const bool size = unit == TLimitUnit::Kilobytes;
    return {.Name = name,
            .Form = TProjectOption::ValueOrOff,
            .ValueName = size ? "SIZE" : "N",
            .Help = help,
            .Read = [use, field, size](const std::string& option, bool on,
                                       const std::optional<std::string>& value) -> TProjectEdit {
                // `--no-name` clears only the use flag, so the stored limit stays for a later
                // `--name` to replace.
                if (!on) return [use](P& project) { project.*use = false; };
                const std::string text = NeededValue(option, value);
                // Counts must lie from 0 to 2,000,000,000. Sizes are read by KilobytesValue.
                const int32_t limit = size ? KilobytesValue(option, text)
                                           : NumberValue(option, text, 0, 2'000'000'000);
                return [use, field, limit](P& project) {
                    project.*use = true;
                    project.*field = limit;
                };
            },
            .Shown =
                [name, use, field, size](const P& project) {
                    // Off shows "--no-name". On shows the limit, through KilobytesText for sizes
                    // or as a plain number for counts.
                    if (!(project.*use)) return TWords{"--no-" + name};
                    return TWords{"--" + name, size ? KilobytesText(project.*field)
                                                    : std::to_string(project.*field)};
                }};
}

// A file name that the project keeps, or none: `check` turns the text into the stored path.
TProjectOption FileOption(const std::string& name, const std::string& help, std::string P::*field,
                          std::string (*check)(const std::string& option, const std::string&)) {
    return {.Name = name,
            .Form = TProjectOption::ValueOrOff,
            .ValueName = "FILE",
            .Help = help,
            .Read = [field, check](const std::string& option, bool on,
                                   const std::optional<std::string>& value) -> TProjectEdit {
                // Off stores the empty string, which Shown reads back as "--no-name". On passes
                // the text through `check` before it is stored.
                const std::string file = on ? check(option, NeededValue(option, value)) : "";
                return [field, file](P& project) { project.*field = file; };
            },
            .Shown =
                [name, field](const P& project) {
                    if ((project.*field).empty()) return TWords{"--no-" + name};
                    return TWords{"--" + name, project.*field};
                }};
}

// An empty name is refused; any other name is made absolute. The disk is not consulted here.
std::string WritableFileName(const std::string& option, const std::string& name) {
    if (name.empty()) throw TUsageError{option + " needs a file name"};
    return AbsolutePath(name);
}

// The first line of a file, for a secret that must not show on the command line.
std::string FirstLineOf(const std::string& option, const std::string& name) {
    // ReadableFile checks the name and gives the path that is opened.
    const std::string path = ReadableFile(option, name);
    std::ifstream file(path);
    std::string line;
    // An empty file reaches end of file without a line and gives an empty password. Any other read
    // failure is a usage error.
    if (!std::getline(file, line) && !file.eof())
        throw TUsageError{option + " cannot read " + path};
    // A trailing carriage return is dropped, so a file saved with CRLF lines gives the same text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Exact multiples of 1048576 show in M and exact multiples of 1024 in k; anything else, including
// 0, shows as plain bytes. For example, 2097152 gives "2M", 204800 gives "200k" and 1500 gives
// "1500".
std::string RateText(int bytesPerSecond) {
    if (bytesPerSecond != 0 && bytesPerSecond % (1024 * 1024) == 0)
        return std::to_string(bytesPerSecond / (1024 * 1024)) + "M";
    if (bytesPerSecond != 0 && bytesPerSecond % 1024 == 0)
        return std::to_string(bytesPerSecond / 1024) + "k";
    return std::to_string(bytesPerSecond);
}

std::vector<TProjectOption> MakeTable() {
    std::vector<TProjectOption> table;
    // Start data
    table.push_back({.Name = "url",
                     .ValueName = "URL",
                     .Help = "the start address",
                     .Read = [](const std::string& option, bool,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         // StartAddressValue checks the address while reading. SetProjectURL
                         // stores it only when the edit runs.
                         return [url = StartAddressValue(NeededValue(option, value))](P& project) {
                             SetProjectURL(project, url);
                         };
                     },
                     .Shown =
                         [](const P& project) {
                             // A template has no address.
                             return project.URL.empty() ? TWords{} : TWords{"--url", project.URL};
                         }});
    table.push_back({.Name = "dest",
                     .ValueName = "DIR",
                     .Help = "destination folder (\"\": the default download folder)",
                     .Read = [](const std::string& option, bool,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         // An empty value stays empty, which the help text gives as the default
                         // download folder.
                         return [folder = AbsolutePath(NeededValue(option, value))](P& project) {
                             project.Destination = folder;
                         };
                     },
                     .Shown =
                         [](const P& project) {
                             // Always shown, even when empty; show then prints it through
                             // ShellWord as ''.
                             return TWords{"--dest", project.Destination};
                         }});
    table.push_back({.Name = "user",
                     .Form = TProjectOption::ValueOrOff,
                     .ValueName = "NAME",
                     .Help = "site login (HTTP basic authentication)",
                     .Read = [](const std::string& option, bool on,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         // `--no-user` turns authentication off but keeps UserName, so a later
                         // `--user` replaces it.
                         if (!on) return [](P& project) { project.UseAuthentication = false; };
                         return [name = NeededValue(option, value)](P& project) {
                             project.UseAuthentication = true;
                             project.UserName = name;
                         };
                     },
                     .Shown =
                         [](const P& project) {
                             if (!project.UseAuthentication) return TWords{"--no-user"};
                             return TWords{"--user", project.UserName};
                         }});
    // Both password options build their edit here, so both set the same Password field.
    const auto password = [](const std::string& text) -> TProjectEdit {
        return [text](P& project) { project.Password = text; };
    };
    table.push_back(
        {.Name = "password",
         .ValueName = "TEXT",
         .Help = "the login's password (ps shows it: see --password-file)",
         .Secret = true,
         .Read =
             [password](const std::string& option, bool, const std::optional<std::string>& value) {
                 return password(NeededValue(option, value));
             },
         .Shown =
             [](const P& project) {
                 // The stored password never appears in Shown: it prints asterisks, or nothing
                 // when no password is set.
                 return project.Password.empty() ? TWords{} : TWords{"--password", "********"};
             }});
    table.push_back(
        {.Name = "password-file",
         .ValueName = "FILE",
         .Help = "the login's password: the first line of FILE",
         .Secret = true,
         .Read =
             [password](const std::string& option, bool, const std::optional<std::string>& value) {
                 // The file is read while Read runs, not when the edit is applied. Shown gives no
                 // words, because "--password" already reports the field.
                 return password(FirstLineOf(option, NeededValue(option, value)));
             },
         .Shown = [](const P&) { return TWords{}; }});
    // Project mode
    table.push_back(ChoiceOption<TProjectMode>("mode", "what a run does with the site",
                                               &P::ProjectMode,
                                               {{"offline", pmOffline},
                                                {"mirror", pmMirror},
                                                {"structure", pmStructure},
                                                {"half", pmHalfAutomatic}}));
    // Stored as 0, 1 or 2 in the order skip, replace, neither.
    table.push_back(ChoiceOption<uint8_t>(
        "mirror-invalid", "mirror mode: links with characters files cannot hold", &P::MirroringMode,
        {{"skip", 0}, {"replace", 1}, {"neither", 2}}));
    table.push_back({.Name = "mirror-replacement",
                     .ValueName = "TEXT",
                     .Help = "mirror mode: what replaces them",
                     .Read = [](const std::string& option, bool,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         return [text = NeededValue(option, value)](P& project) {
                             project.MirroringReplacement = text;
                         };
                     },
                     .Shown =
                         [](const P& project) {
                             // Always shown, even when the replacement is empty.
                             return TWords{"--mirror-replacement", project.MirroringReplacement};
                         }});
    // Scope
    table.push_back(ChoiceOption<TScope>(
        "scope", "where links are followed", &P::Scope,
        {{"directory", scDirectory}, {"server", scServer}, {"domain", scDomain}}));
    // `--external` alone follows outside links with no depth limit, `--external=3` limits them to
    // 3 steps, and `--no-external` turns them off.
    table.push_back(
        {.Name = "external",
         .Form = TProjectOption::OptionalValue,
         .ValueName = "DEPTH",
         .Help = "follow links outside the scope (DEPTH steps)",
         .Read = [](const std::string& option, bool on,
                    const std::optional<std::string>& value) -> TProjectEdit {
             if (!on) return [](P& project) { project.FollowExternalLinks = false; };
             // A given depth must lie from 0 to 1,000,000.
             const std::optional<int> depth =
                 value ? std::optional(NumberValue(option, *value, 0, 1'000'000)) : std::nullopt;
             return [depth](P& project) {
                 project.FollowExternalLinks = true;
                 project.UseMaxExternalLevelCount = depth.has_value();
                 // With no depth the limit flag is off and the stored depth is reset to 0.
                 project.MaxExternalLevelCount = depth.value_or(0);
             };
         },
         .Shown =
             [](const P& project) {
                 if (!project.FollowExternalLinks) return TWords{"--no-external"};
                 if (!project.UseMaxExternalLevelCount) return TWords{"--external"};
                 // A depth is shown attached with "=", the same single word the OptionalValue form
                 // takes.
                 return TWords{"--external=" + std::to_string(project.MaxExternalLevelCount)};
             }});
    table.push_back(SwitchOption("external-images", "fetch images outside the scope all the same",
                                 &P::FollowExternalImages));
    // File extensions
    table.push_back({.Name = "exclude",
                     .Form = TProjectOption::List,
                     .ValueName = "EXT",
                     .Help = "skip files with this extension (--no-exclude \"*\": none)",
                     .Read = [](const std::string& option, bool on,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         // Each occurrence adds or removes one extension. `--no-exclude "*"`
                         // removes them all, and an extension already listed is not added twice.
                         // For example, {"zip","exe"} with --no-exclude exe leaves {"zip"}.
                         const std::string extension = NeededValue(option, value);
                         if (extension.empty()) throw TUsageError{option + " needs an extension"};
                         return [on, extension](P& project) {
                             auto& list = project.ExcludeList;
                             if (!on) {
                                 std::erase_if(list, [&](const std::string& entry) {
                                     return extension == "*" || entry == extension;
                                 });
                             } else if (std::find(list.begin(), list.end(), extension) ==
                                        list.end()) {
                                 list.push_back(extension);
                             }
                         };
                     },
                     .Shown =
                         [](const P& project) {
                             // The list as a whole: emptied, then every entry added.
                             TWords words{"--no-exclude", "*"};
                             for (const std::string& extension : project.ExcludeList) {
                                 words.push_back("--exclude");
                                 words.push_back(extension);
                             }
                             return words;
                         }});
    // Limits
    table.push_back(LimitOption("max-file-size", "do not fetch larger files", &P::UseMaxFileSize,
                                &P::MaxFileSize, TLimitUnit::Kilobytes));
    table.push_back(LimitOption("min-file-size", "do not keep smaller files", &P::UseMinFileSize,
                                &P::MinFileSize, TLimitUnit::Kilobytes));
    // max-files and max-level are counts; the other limits are in kilobytes.
    table.push_back(LimitOption("max-files", "most files to download", &P::UseMaxFileCount,
                                &P::MaxFileCount, TLimitUnit::Count));
    table.push_back(LimitOption("min-free-space", "stop when less is free on the disk",
                                &P::UseMinDriveSpace, &P::MinDriveSpace, TLimitUnit::Kilobytes));
    table.push_back(LimitOption("max-level", "deepest link level to follow", &P::UseMaxLevelCount,
                                &P::MaxLevelCount, TLimitUnit::Count));
    table.push_back(LimitOption("max-project-size", "stop when so much was downloaded",
                                &P::UseMaxProjSize, &P::MaxProjSize, TLimitUnit::Kilobytes));
    // Misc
    table.push_back(ChoiceOption<TJavaScriptMode>(
        "javascript", "what becomes of scripts", &P::JavaScriptMode,
        {{"interpret", jsInterpret}, {"ignore", jsIgnore}, {"remove", jsDelete}}));
    table.push_back(
        SwitchOption("backgrounds", "fetch background images", &P::DownloadBackgrounds));
    table.push_back(SwitchOption("reset-on-start", "forget the last run at each start (news sites)",
                                 &P::ResetOnProjectStart));
    // Links
    table.push_back(
        SwitchOption("css", "read style sheets for the files they name", &P::ParseStyleSheets));
    table.push_back(SwitchOption(
        "modern-links", "also srcset, lazy images, posters, icons, iframes", &P::ModernLinks));
    table.push_back(SwitchOption("folder-documents", "links to folders name their index.html",
                                 &P::LinkFolderDocuments));
    table.push_back(SwitchOption("web-addresses", "links to files not fetched name the web",
                                 &P::LinkMissingToWeb));
    // Politeness
    table.push_back(SwitchOption("robots", "honour the servers' robots.txt", &P::HonourRobots));
    table.push_back({.Name = "wait",
                     .ValueName = "SECONDS",
                     .Help = "pause between requests to a server (as 0.5)",
                     .Read = [](const std::string& option, bool,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         // Stored in milliseconds and shown back in seconds by SecondsText, so
                         // "0.5" is kept as the value MillisecondsValue returns.
                         const int ms = MillisecondsValue(option, NeededValue(option, value));
                         return [ms](P& project) { project.RequestWait = ms; };
                     },
                     .Shown =
                         [](const P& project) {
                             return TWords{"--wait", SecondsText(project.RequestWait)};
                         }});
    table.push_back({.Name = "limit-rate",
                     .ValueName = "RATE",
                     .Help = "bytes per second, as 200k or 1.5M (0: no limit)",
                     .Read = [](const std::string& option, bool,
                                const std::optional<std::string>& value) -> TProjectEdit {
                         // Stored in bytes per second, and RateText gives it back in the same k/M
                         // form.
                         const int rate = RateValue(option, NeededValue(option, value));
                         return [rate](P& project) { project.RateLimit = rate; };
                     },
                     .Shown =
                         [](const P& project) {
                             return TWords{"--limit-rate", RateText(project.RateLimit)};
                         }});
    // The cookies name goes through WritableFileName. The CA file below goes through ReadableFile
    // instead, the check FirstLineOf also uses.
    table.push_back(FileOption("cookies", "send the cookies of FILE (\"cookies.txt\")",
                               &P::CookiesFile, WritableFileName));
    table.push_back(
        SwitchOption("update-cookies", "keep the cookies file up to date", &P::UpdateCookies));
    table.push_back(SwitchOption("check-certificate", "check the https servers' certificates",
                                 &P::CheckCertificates));
    table.push_back(FileOption("ca-certificate", "also trust the authorities of FILE (PEM)",
                               &P::CaCertificateFile, ReadableFile));
    return table;
}

} // namespace

const std::vector<TProjectOption>& ProjectOptions() {
    // The table is built on the first call only; static local initialisation runs once. References
    // and pointers into it stay valid for the rest of the program.
    static const std::vector<TProjectOption> table = MakeTable();
    return table;
}

const TProjectOption* FindProjectOption(const std::string& word, bool& on) {
    // A word without "--" finds nothing and leaves `on` unchanged.
    if (!word.starts_with("--")) return nullptr;
    for (const TProjectOption& option : ProjectOptions()) {
        // Only an exact word matches, so a word that still carries "=value" finds no option here.
        if (word == "--" + option.Name) {
            on = true;
            return &option;
        }
        // Options of the plain Value form have no negated word, so for example "--no-url" finds
        // nothing.
        if (option.Form != TProjectOption::Value && word == "--no-" + option.Name) {
            on = false;
            return &option;
        }
    }
    // An unknown word gives null and leaves `on` as the caller set it.
    return nullptr;
}

} // namespace glimar::cli
