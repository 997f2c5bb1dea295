/*
 * Reads permission bits with lstat, so a symbolic link is examined as itself and not as its
 * target, and prints them as four octal digits. ModesOtherThan checks the folder, then walks
 * everything below it, adding a line for each path that is missing or whose mode differs.
 */
#include "support/FileModes.h"

#include <cstdio>

namespace glimar::test {

namespace fs = std::filesystem;

namespace {

std::string Octal(mode_t mode) {
    char text[8];
    // Masking with 07777 keeps the set-id and sticky bits along with the rights, so a st_mode of
    // 0100644 prints as "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::string ModeText(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "missing";
    return Octal(status.st_mode);
}

std::string ModesOtherThan(const fs::path& folder, mode_t folderMode, mode_t fileMode) {
    std::string odd;
    const auto check = [&](const fs::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            odd += "missing " + path.string() + "\n";
            return;
        }
        const mode_t wanted = S_ISDIR(status.st_mode) ? folderMode : fileMode;
        // Links, sockets and other kinds are passed over, so only folders and regular files can be
        // reported.
        if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return;
        if ((status.st_mode & 07777) != wanted)
            odd += Octal(status.st_mode) + " " + path.string() + "\n";
    };
    check(folder);
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        check(it->path());
    return odd;
}

} // namespace glimar::test
