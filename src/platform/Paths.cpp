#include "platform/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace glimar {

namespace fs = std::filesystem;

fs::path DataHome() {
    if (const char* home = std::getenv("HTTPGLIMAR_HOME"); home && *home) return fs::path(home);
    const char* user = std::getenv("HOME");
    return fs::path(user && *user ? user : "/tmp") / ".local" / "share" / "httpglimar";
}

fs::path InstallDir() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : executable.parent_path();
}

namespace {

std::vector<fs::path> BundledCandidates(std::string_view relative) {
    return {DataHome() / relative, InstallDir() / relative,
#ifdef GLIMAR_SOURCE_DIR
            fs::path(GLIMAR_SOURCE_DIR) / relative
#endif
    };
}

} // namespace

std::vector<fs::path> FindAllBundled(std::string_view relative) {
    std::vector<fs::path> found;
    for (const auto& candidate : BundledCandidates(relative)) {
        std::error_code error;
        if (fs::exists(candidate, error) &&
            std::find(found.begin(), found.end(), candidate) == found.end())
            found.push_back(candidate);
    }
    return found;
}

fs::path FindBundled(std::string_view relative) {
    const std::vector<fs::path> found = FindAllBundled(relative);
    return found.empty() ? BundledCandidates(relative).front() : found.front();
}

fs::path NativePath(std::string_view systemText) {
    std::string text(systemText);
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text);
}

std::string SystemPathText(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

} // namespace glimar
