#pragma once
// The rights of the files a test made: a umask set for a test's lifetime, and a walk that
// lists every file and folder whose mode is not the one wanted.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace glimar::test {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits of a path, as "0600"; "missing" when it cannot be examined.
std::string ModeText(const std::filesystem::path& path);

// One line "<mode> <path>" for the folder itself and every folder below it that is not
// folderMode, and for every file below it that is not fileMode; empty when all are as
// wanted. Symbolic links are not followed.
std::string ModesOtherThan(const std::filesystem::path& folder, mode_t folderMode, mode_t fileMode);

} // namespace glimar::test
