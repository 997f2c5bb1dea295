#pragma once
// The shell's "open" verb: hands a file or URL to the desktop's default program
// (xdg-open). Tests and front ends may replace the opener, e.g. by a recorder.
#include <functional>
#include <string>
#include <vector>

namespace glimar {

using TShellOpener = std::function<void(const std::string& target)>;

// How a started program stands to this one: a child that ends with it, or one in a session
// of its own that outlives it (the updater, which replaces this program).
enum class TStartMode { Child, OwnSession };

// Starts a program with its arguments (argv[0] names it: a path, or a name found on PATH)
// and does not wait for it; it is reaped on a thread of its own. False when it cannot be
// started, with the system's reason in `why` when given.
bool StartProgram(const std::vector<std::string>& argv, TStartMode mode = TStartMode::Child,
                  std::string* why = nullptr);

// Installs the opener; an empty one restores the default (xdg-open, not waited for).
void SetShellOpener(TShellOpener opener);
// False when nothing could be started to open it (no xdg-open on this system).
bool ShellOpen(const std::string& target);
// Why ShellOpen can fail, for the user's error line.
inline constexpr const char* ShellOpenFailure =
    "no program to open it was found (xdg-open is not installed)";

} // namespace glimar
