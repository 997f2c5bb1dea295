#pragma once
// The shell's "open" verb: hands a file or URL to the desktop's default program
// (xdg-open). Tests and front ends may replace the opener, e.g. by a recorder.
#include <functional>
#include <string>

namespace glimar {

using TShellOpener = std::function<void(const std::string& target)>;

// Installs the opener; an empty one restores the default (xdg-open, not waited for).
void SetShellOpener(TShellOpener opener);
// False when nothing could be started to open it (no xdg-open on this system).
bool ShellOpen(const std::string& target);
// Why ShellOpen can fail, for the user's error line.
inline constexpr const char* ShellOpenFailure =
    "no program to open it was found (xdg-open is not installed)";

} // namespace glimar
