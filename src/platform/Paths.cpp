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

fs::path FindBundled(std::string_view relative) {
    const fs::path candidates[] = {DataHome() / relative, InstallDir() / relative,
#ifdef GLIMAR_SOURCE_DIR
                                   fs::path(GLIMAR_SOURCE_DIR) / relative
#endif
    };
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate;
    }
    return candidates[0];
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
