#pragma once
// A plug-in folder in a temporary data home, filled with copies of the libraries that the
// build made: the shipped examples ("Plugins/") and the test-only ones ("test-plugins/").
#include "plugins/PluginSystem.h"
#include "support/TempHome.h"

#include <filesystem>
#include <string>
#include <vector>

namespace glimar::test {

// The build tree: the test binary lies in its "tests" folder.
inline std::filesystem::path BuildTree() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}
inline std::filesystem::path ExamplePlugin(const std::string& name) {
    return BuildTree() / "examples" / "plugins" / (name + ".so");
}
inline std::filesystem::path TestPlugin(const std::string& name) {
    return BuildTree() / "test-plugins" / ("test_" + name + ".so");
}

struct PluginFolder {
    TempHome home;
    std::filesystem::path dir = home.Path() / "Plugins";

    PluginFolder() { std::filesystem::create_directories(dir); }
    // Copies a library into the folder, under `as` (a path below it) when given.
    void Add(const std::filesystem::path& library, const std::string& as = {}) const {
        const std::filesystem::path target = dir / (as.empty() ? library.filename().string() : as);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(library, target);
    }
    void AddExamples() const {
        for (const char* name : {"CssLinks", "MailCollector", "PageExtras", "LinkFilter",
                                 "DownloadHistory", "RuleHits"})
            Add(ExamplePlugin(name));
    }
};

// A plug-in system over a folder that keeps the errors it would show.
struct LoadedPlugins {
    std::vector<std::string> errors;
    TPluginSystem system;

    explicit LoadedPlugins(const std::filesystem::path& dir, bool init = true) : system(dir) {
        system.ShowError = [this](const std::string& message) { errors.push_back(message); };
        if (init) system.InitPlugins();
    }
};

} // namespace glimar::test
