/*
 * Tests helpers that take the program's own path texts, where "\" and "/" both separate folders,
 * converted to and from system paths with SystemPathText and NativePath. The cases cover
 * CopyFileUnique numbering copies, recursive listing with and without folders, removing empty
 * folders, free space for paths not yet made, and small existence helpers. They also cover the
 * favourites folder variable and folders created private to the user, along with the messages for
 * folders that cannot be made. Each test works in its own TempHome.
 */
#include "platform/FileUtils.h"

#include "base/Exception.h"
#include "platform/Paths.h"
#include "support/FileModes.h"
#include "support/TempHome.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace glimar;
namespace fs = std::filesystem;

namespace {

// The temporary folder as one of the program's own path texts, ending with "\".
std::string HomeText(const test::TempHome& home) {
    // The trailing separator lets tests append names directly.
    return SystemPathText(home.Path()) + "\\";
}

} // namespace

TEST(FileUtils, CopyFileUniqueNumbersTheCopiesBeforeTheExtension) {
    test::TempHome home;
    const std::string source = SystemPathText(home.WriteFile("source.gif", "GIF89a"));
    const std::string target = HomeText(home) + "site\\www.host.com\\img\\a.gif";

    struct Step {
        const char* expectedName;
    };
    // Each copy to the same target takes the next free name: a.gif, then a1.gif, then a2.gif.
    static constexpr Step steps[] = {{"a.gif"}, {"a1.gif"}, {"a2.gif"}};
    for (const Step& step : steps) {
        const std::string expected =
            HomeText(home) + "site\\www.host.com\\img\\" + step.expectedName;
        // The folders on the way to the target are made by the copy.
        EXPECT_EQ(CopyFileUnique(source, target), expected);
        EXPECT_EQ(test::TempHome::ReadFile(NativePath(expected)), "GIF89a");
    }
    EXPECT_FALSE(fs::exists(home.Path() / "site/www.host.com/img/a3.gif"));
}

TEST(FileUtils, CopyFileUniqueLooksForTheExtensionInTheFileNameOnly) {
    test::TempHome home;
    const std::string source = SystemPathText(home.WriteFile("src", "x"));
    home.WriteFile("v1.2/README", "old");
    home.WriteFile("v1.2/.htaccess", "old");
    const std::string folder = HomeText(home) + "v1.2\\";
    // Only the file name is searched for a dot, so the dot in "v1.2" is ignored: README gets its
    // number at the end, and ".htaccess", whose dot is first, gets it in front.
    EXPECT_EQ(CopyFileUnique(source, folder + "README"), folder + "README1");
    EXPECT_EQ(CopyFileUnique(source, folder + ".htaccess"), folder + "1.htaccess");
    EXPECT_EQ(test::TempHome::ReadFile(home.Path() / "v1.2/README"), "old");
    // "/" serves as separator too.
    EXPECT_EQ(CopyFileUnique(source, home.Path().string() + "/v1.2/README"),
              home.Path().string() + "/v1.2/README2");
}

TEST(FileUtils, CopyFileUniqueDoesNotReportAFailedCopy) {
    test::TempHome home;
    const std::string target = HomeText(home) + "out\\a.gif";
    // A missing source throws nothing; the target folder is still made, but no file appears.
    EXPECT_NO_THROW(CopyFileUnique(HomeText(home) + "missing.gif", target));
    EXPECT_TRUE(DirectoryExists(HomeText(home) + "out"));
    EXPECT_FALSE(FileExists(target));
}

TEST(FileUtils, ListFilesRecursiveWithAndWithoutFolders) {
    test::TempHome home;
    home.WriteFile("tree/a.txt", "");
    home.WriteFile("tree/b/c.txt", "");
    home.WriteFile("tree/b/d/e.txt", "");
    fs::create_directories(home.Path() / "tree/empty");
    // A link back up the tree is listed as a file, never followed.
    fs::create_directory_symlink("..", home.Path() / "tree/b/loop");

    const std::string folder = HomeText(home) + "tree\\";
    std::vector<std::string> files{"kept"};
    // Entries are appended after what the vector already holds; with folders off, only files and
    // the link appear.
    ListFilesRecursive(files, folder, false);
    const std::vector<std::string> expectedFiles{"kept", folder + "a.txt", folder + "b\\c.txt",
                                                 folder + "b\\d\\e.txt", folder + "b\\loop"};
    EXPECT_EQ(files, expectedFiles);

    std::vector<std::string> all;
    ListFilesRecursive(all, folder, true);
    // With folders on, each folder is listed ending in "\" before its contents, and the empty
    // folder appears too.
    const std::vector<std::string> expectedAll{
        folder + "a.txt",       folder + "b\\",     folder + "b\\c.txt", folder + "b\\d\\",
        folder + "b\\d\\e.txt", folder + "b\\loop", folder + "empty\\"};
    EXPECT_EQ(all, expectedAll);

    // A folder text without its closing separator gets one.
    std::vector<std::string> again;
    ListFilesRecursive(again, HomeText(home) + "tree", false);
    // Four files: a.txt, c.txt, e.txt and the link.
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(again.front(), folder + "a.txt");
}

TEST(FileUtils, RemoveEmptyFoldersLeavesFoldersThatHoldFiles) {
    test::TempHome home;
    fs::create_directories(home.Path() / "x/empty1/empty2");
    fs::create_directories(home.Path() / "x/keep/emptyInKeep");
    home.WriteFile("x/keep/file.txt", "data");

    // empty1 goes with empty2 inside it, and emptyInKeep goes, but keep holds a file and so x
    // stays.
    RemoveEmptyFolders(HomeText(home) + "x\\");
    EXPECT_FALSE(fs::exists(home.Path() / "x/empty1"));
    EXPECT_FALSE(fs::exists(home.Path() / "x/keep/emptyInKeep"));
    EXPECT_TRUE(fs::exists(home.Path() / "x/keep/file.txt"));
    EXPECT_TRUE(fs::is_directory(home.Path() / "x")); // its sub-folder stayed

    EXPECT_TRUE(DeleteFile(HomeText(home) + "x\\keep\\file.txt"));
    // With the file gone everything is empty, and x itself is removed, even without a closing
    // separator.
    RemoveEmptyFolders(HomeText(home) + "x");
    EXPECT_FALSE(fs::exists(home.Path() / "x"));
}

TEST(FileUtils, DiskFreeBytesMeasuresTheDeepestExistingFolder) {
    test::TempHome home;
    home.WriteFile("file.txt", "");
    const int64_t atHome = DiskFreeBytes(HomeText(home));
    ASSERT_GT(atHome, 0);
    // A folder not yet made, a name below a file and a new name all measure at the home, the
    // deepest folder that exists.
    const std::string notYet[] = {HomeText(home) + "not\\yet\\there\\",
                                  HomeText(home) + "file.txt\\below", HomeText(home) + "new"};
    for (const std::string& path : notYet) {
        const int64_t free = DiskFreeBytes(path);
        // Other programs write to the same disk meanwhile: allow them some room.
        EXPECT_NEAR(static_cast<double>(free), static_cast<double>(atHome), 256.0 * 1024 * 1024)
            << path;
    }
    // A relative path that does not exist still gives a positive figure.
    EXPECT_GT(DiskFreeBytes("relative-folder-that-does-not-exist\\x"), 0);
}

TEST(FileUtils, SmallHelpersTellFilesFromFolders) {
    test::TempHome home;
    home.WriteFile("f.txt", "");
    const std::string base = HomeText(home);
    EXPECT_TRUE(FileExists(base + "f.txt"));
    EXPECT_FALSE(FileExists(base));
    EXPECT_FALSE(FileExists(base + "none"));
    EXPECT_TRUE(DirectoryExists(base));
    EXPECT_FALSE(DirectoryExists(base + "f.txt"));

    // Mixed separators are accepted; an existing folder answers true, a path below a file and an
    // empty text false.
    EXPECT_TRUE(ForceDirectories(base + "a\\b/c\\"));
    EXPECT_TRUE(fs::is_directory(home.Path() / "a/b/c"));
    EXPECT_TRUE(ForceDirectories(base + "a\\b"));
    EXPECT_FALSE(ForceDirectories(base + "f.txt\\sub"));
    EXPECT_FALSE(ForceDirectories(""));

    EXPECT_FALSE(DeleteFile(base + "a")); // a folder is never deleted as a file
    EXPECT_TRUE(DeleteFile(base + "f.txt"));
    EXPECT_FALSE(DeleteFile(base + "f.txt"));

    // The folder part keeps its closing separator; a bare name has none.
    EXPECT_EQ(ExtractFilePath("C:\\x\\a.gif"), "C:\\x\\");
    EXPECT_EQ(ExtractFilePath("/home/u/a"), "/home/u/");
    EXPECT_EQ(ExtractFilePath("a.gif"), "");
}

TEST(FileUtils, FavoritesFolderHonoursItsVariable) {
    const char* old = std::getenv("HTTPGLIMAR_FAVORITES");
    const std::string saved = old ? old : "";
    ::setenv("HTTPGLIMAR_FAVORITES", "/srv/favs", 1);
    EXPECT_EQ(GetFavoritesFolder(), "/srv/favs");
    ::unsetenv("HTTPGLIMAR_FAVORITES");
    const char* user = std::getenv("HOME");
    // Without the variable the folder is Favorites in HOME, or in /tmp when HOME is unset.
    EXPECT_EQ(GetFavoritesFolder(), (fs::path(user ? user : "/tmp") / "Favorites").string());
    // The variable is set again only if it was set before; otherwise it stays unset.
    if (old) ::setenv("HTTPGLIMAR_FAVORITES", saved.c_str(), 1);
}

TEST(FileUtils, ForcePrivateDirectoriesMakesTheFoldersItCreatesTheUsersAlone) {
    // With umask 022 a plain mkdir gives 0755, so 0700 below shows the function sets the mode
    // itself.
    const test::ScopedUmask umask(022);
    test::TempHome home;
    fs::create_directories(home.Path() / "shared");
    fs::permissions(home.Path() / "shared", fs::perms(0755));
    EXPECT_TRUE(ForcePrivateDirectories(HomeText(home) + "shared\\Projects\\Quick Projects\\"));
    EXPECT_EQ(test::ModeText(home.Path() / "shared"), "0755"); // not the program's to change
    EXPECT_EQ(test::ModeText(home.Path() / "shared/Projects"), "0700");
    EXPECT_EQ(test::ModeText(home.Path() / "shared/Projects/Quick Projects"), "0700");
    EXPECT_TRUE(ForcePrivateDirectories(HomeText(home) + "shared\\Projects")); // exists: fine

    home.WriteFile("plain", "a file");
    // errno is cleared so the check reads the value this call left.
    errno = 0;
    EXPECT_FALSE(ForcePrivateDirectories(HomeText(home) + "plain\\below"));
    EXPECT_EQ(errno, ENOTDIR);
    // An existing file as the folder itself fails with ENOTDIR as well.
    EXPECT_FALSE(ForcePrivateDirectories(HomeText(home) + "plain"));
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(FileUtils, FoldersThatCannotBeMadeAreNamedWithTheirCause) {
    const test::TempHome home;
    home.WriteFile("afile", "x");
    const std::string h = home.Path().string();
    // A 300-character name, which the system refuses as too long.
    const std::string tooLong(300, 'n');
    struct Case {
        std::string Folder;
        std::string Said;
    };
    const Case cases[] = {
        {h + "/afile/sub/", "cannot make the folder " + h + "/afile/sub: Not a directory"},
        {h + "/afile", "cannot make the folder " + h + "/afile: Not a directory"},
        {h + "/x/" + tooLong + "/y",
         "cannot make the folder " + h + "/x/" + tooLong + "/y: File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        try {
            MakePrivateDirectories(c.Folder);
            ADD_FAILURE() << "no failure";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.Said);
        }
    }
    // Backslash texts work here too: made/here is created.
    MakePrivateDirectories(h + "\\made\\here\\");
    EXPECT_TRUE(fs::is_directory(home.Path() / "made" / "here"));
}
