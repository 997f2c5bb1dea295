#pragma once
// A project node "p" below "Projects" and a template "t" in a temporary data home, for the
// options dialog's windows.
#include "project/ProjectManagement.h"
#include "support/TempHome.h"

#include <filesystem>
#include <memory>
#include <string>

namespace glimar::test {

struct OptionsTree {
    TempHome home;
    TProjectTree tree{home.Path().string() + "\\"};
    TProjectNode* project = nullptr;
    TProjectNode* templ = nullptr;

    OptionsTree() {
        std::filesystem::create_directories(home.Path() / "Projects");
        std::filesystem::create_directories(home.Path() / "Templates");
        project = Add(*tree.TopLevelNode(0), "p");
        templ = Add(*tree.TopLevelNode(2), "t");
    }
    static TProjectNode* Add(TProjectNode& parent, const std::string& name) {
        TProjectNode* node = parent.AddChild(name, nkProject);
        node->Project = std::make_unique<TDownloadProject>();
        return node;
    }
    std::filesystem::path File(const std::string& extension) const {
        return home.Path() / "Projects" / ("p" + extension);
    }
    TDownloadProject& Project() { return *project->Project; }
};

} // namespace glimar::test
