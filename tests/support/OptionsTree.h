/*
 * Builds a project tree in a temporary data home, adds a node "p" under top-level node 0 and a
 * template "t" under top-level node 2, and gives each one an empty download project.
 * ChangedOptionValues returns one fixed set of option values for the options dialog.
 */
#pragma once
// A project node "p" below "Projects" and a template "t" in a temporary data home, and a
// set of option values away from every default: for the options dialog's logic and windows.
#include "app/ProjectOptions.h"
#include "project/ProjectManagement.h"
#include "support/TempHome.h"

#include <filesystem>
#include <memory>
#include <string>

namespace glimar::test {

struct OptionsTree {
    TempHome home;
    // Declared after home, so home is constructed first and its path exists when the tree is made
    // from it.
    TProjectTree tree{home.Path().string() + "\\"};
    TProjectNode* project = nullptr;
    TProjectNode* templ = nullptr;

    OptionsTree() {
        // The "Projects" and "Templates" folders exist on disk before any node is added to the
        // tree.
        std::filesystem::create_directories(home.Path() / "Projects");
        std::filesystem::create_directories(home.Path() / "Templates");
        project = Add(*tree.TopLevelNode(0), "p");
        templ = Add(*tree.TopLevelNode(2), "t");
    }
    static TProjectNode* Add(TProjectNode& parent, const std::string& name) {
        TProjectNode* node = parent.AddChild(name, nkProject);
        // Each node gets a fresh project, so Project() can dereference it as soon as the
        // constructor has run.
        node->Project = std::make_unique<TDownloadProject>();
        return node;
    }
    std::filesystem::path File(const std::string& extension) const {
        // The path of "p" with the given extension, directly in the home's "Projects" folder.
        return home.Path() / "Projects" / ("p" + extension);
    }
    TDownloadProject& Project() { return *project->Project; }
};

// Every control away from its default.
inline app::TProjectOptionValues ChangedOptionValues() {
    app::TProjectOptionValues v;
    v.URL = "http://example.org/start/";
    v.Destination = "/data/example";
    v.UseAuthentication = true;
    v.UserName = "anna";
    v.Password = "secret";
    v.ProjectMode = pmMirror;
    v.MirroringMode = 0;
    v.MirroringReplacement = "_";
    v.Scope = scDomain;
    v.FollowExternalLinks = true;
    v.UseMaxExternalLevelCount = true;
    v.MaxExternalLevelCount = 100;
    v.FollowExternalImages = false;
    // Holds a duplicate, an upper-case entry with a leading dot, and an entry with a space.
    v.ExcludeList = {"zip", "zip", ".EXE", "a b"};
    v.UseMaxFileSize = true;
    v.MaxFileSize = 32767;
    v.UseMinFileSize = true;
    v.MinFileSize = 7;
    v.UseMaxFileCount = true;
    v.MaxFileCount = 1234;
    v.UseMinDriveSpace = true;
    v.MinDriveSpace = 2048;
    v.UseMaxLevelCount = true;
    v.MaxLevelCount = 3;
    v.UseMaxProjSize = true;
    v.MaxProjSize = 999;
    v.JavaScriptMode = jsDelete;
    v.DownloadBackgrounds = false;
    v.ResetOnProjectStart = true;
    v.ModernLinks = false;
    v.LinkFolderDocuments = true;
    v.LinkMissingToWeb = true;
    v.HonourRobots = false;
    v.RequestWait = 1500;
    v.RateLimit = 300;
    v.CookiesFile = "/home/anna/cookies.txt";
    v.UpdateCookies = true;
    v.CheckCertificates = false;
    v.CaCertificateFile = "/home/anna/authorities.pem";
    return v;
}

} // namespace glimar::test
