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

std::vector<fs::path> BundledCandidates(std::string_view relative, const fs::path& installDir) {
    std::vector<fs::path> candidates{
        DataHome() / relative, installDir / relative,
        // An install puts the programs in <prefix>/bin and their
        // data in <prefix>/share/httpglimar, wherever the prefix is.
        (installDir / ".." / "share" / "httpglimar" / relative).lexically_normal()};
#if defined(GLIMAR_SOURCE_DIR) && defined(GLIMAR_BUILD_DIR)
    // Only programs in the build tree fall back on the sources: an installed copy uses its
    // own data, even where the tree it was built from is still around.
    const fs::path fromBuild = installDir.lexically_normal().lexically_relative(GLIMAR_BUILD_DIR);
    if (!fromBuild.empty() && *fromBuild.begin() != "..")
        candidates.push_back(fs::path(GLIMAR_SOURCE_DIR) / relative);
#endif
    return candidates;
}

std::vector<fs::path> FindAllBundled(std::string_view relative, const fs::path& installDir) {
    std::vector<fs::path> found;
    for (const auto& candidate : BundledCandidates(relative, installDir)) {
        std::error_code error;
        if (fs::exists(candidate, error) &&
            std::find(found.begin(), found.end(), candidate) == found.end())
            found.push_back(candidate);
    }
    return found;
}

fs::path FindBundled(std::string_view relative, const fs::path& installDir) {
    const std::vector<fs::path> found = FindAllBundled(relative, installDir);
    return found.empty() ? BundledCandidates(relative, installDir).front() : found.front();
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
