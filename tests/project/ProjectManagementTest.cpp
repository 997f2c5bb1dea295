/*
 * Tests building the project tree from folders on disk. LoadProjectTree scans a root and turns
 * subfolders into folder nodes and lowercase ".prj" files into project nodes that carry the URL
 * saved in each file. It reports progress once per node against a total that stays fixed. FindNode
 * looks up slash paths, comparing the top level exactly and lower levels without regard to case,
 * and NodePath returns the stored spelling.
 */
#include "project/ProjectManagement.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

// Renders a node and its subtree as indented text, two spaces per depth level, with the URL in
// brackets for project nodes, so the test can search for fragments of the layout.
std::string Describe(const TProjectNode& node, int depth = 0) {
    std::string text = std::string(depth * 2, ' ') + node.Name +
                       (node.Kind == nkProject ? " [" + node.Project->URL + "]" : "") + "\n";
    for (const auto& child : node.Children)
        text += Describe(*child, depth + 1);
    return text;
}

// Writes a project file that holds only the given URL, creating its folders first.
void SaveProjectFile(const std::filesystem::path& path, const std::string& url) {
    std::filesystem::create_directories(path.parent_path());
    TDownloadProject project;
    project.URL = url;
    project.SaveToFile(path.string());
}

} // namespace

TEST(ProjectFolders, BuildTreeFollowsTheFolderLayout) {
    test::TempHome home;
    const auto root = home.Path() / "Projects";
    SaveProjectFile(root / "Projects/News/Daily.prj", "http://daily/");
    SaveProjectFile(root / "Projects/Sport/Daily.prj", "http://sport/");
    SaveProjectFile(root / "Projects/a.b.prj", "http://ab/");
    SaveProjectFile(root / "Projects/Upper.PRJ", "http://upper/");
    // A data file beside a project must not become a node. A folder holding no projects, like
    // Empty, still appears.
    home.WriteFile("Projects/Projects/News/Daily.dat", "");
    home.WriteFile("Projects/Projects/Empty/readme.txt", "");
    std::filesystem::create_directories(root / "Templates/Blank");

    TProjectTree tree;
    std::vector<int> progress;
    LoadProjectTree(tree, [&](int loaded, int total) {
        progress.push_back(loaded);
        // The total is 7 at every call, because the capital .PRJ file, the .dat file and
        // readme.txt add no nodes.
        EXPECT_EQ(total, 7);
    });

    std::string description;
    for (const auto& top : tree.TopLevel())
        description += Describe(*top);

    EXPECT_NE(description.find("  News\n    Daily [http://daily/]\n"), std::string::npos);
    EXPECT_NE(description.find("  Sport\n    Daily [http://sport/]\n"), std::string::npos);
    EXPECT_NE(description.find("  Empty\n"), std::string::npos);
    EXPECT_NE(description.find("  a.b [http://ab/]\n"), std::string::npos);
    EXPECT_EQ(description.find("Upper"), std::string::npos) << "a capital .PRJ is no project";
    // Quick Projects is listed with no children even though the test never made it; the last check
    // shows the load creates that folder on disk.
    EXPECT_NE(description.find("Quick Projects\nTemplates\n  Blank\n"), std::string::npos);
    EXPECT_EQ(progress.size(), 7u); // News, Daily, Sport, Daily, Empty, a.b, Blank
    EXPECT_EQ(progress.back(), 7);

    TProjectNode* daily = FindNode(tree, "/Projects/news/Daily");
    ASSERT_NE(daily, nullptr) << "children are found regardless of case";
    EXPECT_EQ(NodePath(daily), "/Projects/News/Daily");
    // The data file name joins the tree root and the node's folders with backslashes and a .dat
    // extension, e.g. Projects\News\Daily.dat, whatever separator the host uses.
    EXPECT_EQ(daily->Project->DataFileName, tree.Root() + "Projects\\News\\Daily.dat");
    TProjectNode* sport = FindNode(tree, "/Projects/Sport/Daily");
    // Two projects with the same name in different folders must not share a data file.
    EXPECT_NE(sport->Project->DataFileName, daily->Project->DataFileName);
    EXPECT_EQ(FindNode(tree, "/projects/News/Daily"), nullptr) << "top level compares exactly";
    EXPECT_EQ(FindNode(tree, "/Projects/Nothing"), nullptr);
    EXPECT_EQ(NodePath(nullptr), "");
    EXPECT_TRUE(std::filesystem::is_directory(root / "Quick Projects"));
}
