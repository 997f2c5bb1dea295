#pragma once
// A project's options as the command line names them: one table that reads them for
// `download`, `run`, `new` and `set`, prints them for `show` and lists them in --help. What
// `show` prints for an option is what the option reads back.
#include "cli/CliValues.h"
#include "project/Types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glimar::cli {

// A change that an option makes to a project.
using TProjectEdit = std::function<void(TDownloadProject&)>;

struct TProjectOption {
    enum TForm {
        Value,         // --NAME VALUE
        Switch,        // --NAME and --no-NAME
        ValueOrOff,    // --NAME VALUE and --no-NAME
        OptionalValue, // --NAME, --NAME=N or --NAME N, and --no-NAME
        List,          // --NAME VALUE adds to the list, --no-NAME VALUE takes out
    };
    std::string Name; // without "--"
    TForm Form = Value;
    std::string ValueName{}; // "SIZE", "N"; empty for a switch
    std::string Help{};      // one line
    bool Secret = false;     // shown without its value
    // Checks the value and returns the change. `on` is false for the "no-" form; `value` is
    // empty for a switch and an optional value left out. Raises TUsageError.
    std::function<TProjectEdit(const std::string& option, bool on,
                               const std::optional<std::string>& value)>
        Read{};
    // The option as command-line words that give the project's value: {"--no-css"},
    // {"--max-level", "3"}; several for a list, none for a secret.
    std::function<std::vector<std::string>(const TDownloadProject&)> Shown{};
};

// Every project option, in the order of the options dialog's pages.
const std::vector<TProjectOption>& ProjectOptions();

// The option that a command-line word ("--max-level", "--no-css") spells, with `on` false
// for a "no-" form; null for none.
const TProjectOption* FindProjectOption(const std::string& word, bool& on);

} // namespace glimar::cli
