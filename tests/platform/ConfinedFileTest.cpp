/*
 * Tests the functions that create, open, inspect, rename and remove entries only below a given
 * root folder. Each test builds a Sandbox: a temporary home whose "dest" folder is the root and
 * whose sibling "outside" folder holds file.txt. Outside() lists that folder before and after an
 * operation, so a test can show nothing there changed. A link below the root makes each operation
 * throw ESymbolicLinkInPath with ELOOP and a fixed line naming the link, while the root itself may
 * be a link. Other failures surface as EStreamError carrying the system's errno and its text.
 */
#include "platform/ConfinedFile.h"

#include "support/TempHome.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace glimar;
namespace fs = std::filesystem;

namespace {

struct Sandbox {
    test::TempHome home;
    // root and outside are built from home, which works only because home is declared above them;
    // members initialise in declaration order.
    fs::path root = home.Path() / "dest";
    fs::path outside = home.Path() / "outside";
    Sandbox() {
        // "host" exists from the start so that a test can place a link directly inside it.
        fs::create_directories(root / "host");
        fs::create_directories(outside);
        // WriteFile takes a path relative to the home; the file gives Outside() content to
        // compare.
        home.WriteFile("outside/file.txt", "theirs");
    }
    // Everything below outside, so that a test sees any change there.
    std::string Outside() const {
        // Each entry adds "relative=content;", with content only for regular files, so the
        // starting state reads "file.txt=theirs;" and any new, changed or removed entry alters the
        // text.
        std::string names;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            names += entry.path().lexically_relative(outside).string() + "=" +
                     (entry.is_regular_file() ? test::TempHome::ReadFile(entry.path()) : "") + ";";
        return names;
    }
};

std::string LinkLine(const fs::path& link) {
    // The exact line the link error must carry, built from the link path as the case made it, root
    // / link.
    return link.string() + " is a symbolic link; nothing is written outside the destination";
}

} // namespace

TEST(ConfinedFile, CreatesFoldersAndFilesBelowTheRootAndReadsThemBack) {
    Sandbox box;
    CreateConfinedFolders(box.root, box.root / "host" / "a" / "b");
    // The handle lives only for this statement; it is gone before ReadFile looks at the disk.
    OpenConfinedFile(box.root, box.root / "host" / "a" / "b" / "f.txt", ConfinedOpen::Create)
        ->WriteString("mine");
    EXPECT_EQ(test::TempHome::ReadFile(box.root / "host/a/b/f.txt"), "mine");
    // ReadWrite keeps the existing text: seeking to the end and writing "!" leaves "mine!".
    auto again = OpenConfinedFile(box.root, box.root / "host/a/b/f.txt", ConfinedOpen::ReadWrite);
    again->Seek(0, SeekOrigin::End);
    again->WriteString("!");
    // Dropping the handle before the Read open puts the appended "!" in place for the read-back.
    again.reset();
    // Five bytes with no terminator, which is why the text is compared through std::string(text,
    // 5).
    char text[5] = {};
    OpenConfinedFile(box.root, box.root / "host/a/b/f.txt", ConfinedOpen::Read)
        ->ReadBuffer(text, 5);
    EXPECT_EQ(std::string(text, 5), "mine!");
    EXPECT_EQ(ConfinedEntryKind(box.root, box.root / "host/a/b/f.txt"), ConfinedKind::File);
    EXPECT_EQ(ConfinedEntryKind(box.root, box.root / "host/a"), ConfinedKind::Folder);
    // An absent name is reported as Missing, not thrown.
    EXPECT_EQ(ConfinedEntryKind(box.root, box.root / "host/none"), ConfinedKind::Missing);

    RenameConfined(box.root, box.root / "host/a/b/f.txt", box.root / "host/g.txt");
    EXPECT_EQ(test::TempHome::ReadFile(box.root / "host/g.txt"), "mine!");
    // Removal answers true when a file went and false when there was none, so the second call on
    // the same name returns false.
    EXPECT_TRUE(RemoveConfinedFile(box.root, box.root / "host/g.txt"));
    EXPECT_FALSE(RemoveConfinedFile(box.root, box.root / "host/g.txt"));
    EXPECT_FALSE(fs::exists(box.root / "host/g.txt"));
}

TEST(ConfinedFile, AnEnteredFolderIsMadeOnceAndServesItsEntries) {
    Sandbox box;
    // With create true the constructor makes host/a/b; Open and EntryKind then take names relative
    // to that folder.
    const TConfinedFolder folder(box.root, box.root / "host/a/b", true);
    EXPECT_EQ(folder.Path(), box.root / "host/a/b");
    EXPECT_EQ(folder.EntryKind("f.txt"), ConfinedKind::Missing);
    const auto file = folder.Open("f.txt", ConfinedOpen::Create);
    file->WriteString("mine");
    EXPECT_EQ(file->Path(), box.root / "host/a/b/f.txt");
    EXPECT_EQ(folder.EntryKind("f.txt"), ConfinedKind::File);
    // A folder made by other means after entering is still reported, so EntryKind looks at the
    // disk on each call.
    fs::create_directory(box.root / "host/a/b/sub");
    EXPECT_EQ(folder.EntryKind("sub"), ConfinedKind::Folder);
    EXPECT_EQ(test::TempHome::ReadFile(box.root / "host/a/b/f.txt"), "mine");
    // Without create, a missing folder is the system's reason.
    try {
        // The temporary is built and destroyed at once; only whether the constructor throws
        // matters.
        TConfinedFolder(box.root, box.root / "host/none", false);
        ADD_FAILURE() << "a missing folder was entered";
    } catch (const EStreamError& error) {
        EXPECT_EQ(error.Errno(), ENOENT);
    }
}

TEST(ConfinedFile, TheRootMayBeALinkTheUserChose) {
    Sandbox box;
    const fs::path chosen = box.home.Path() / "chosen";
    // "chosen" is a link to the real root, so a write through it must land in dest/host.
    fs::create_directory_symlink(box.root, chosen);
    OpenConfinedFile(chosen, chosen / "host" / "f.txt", ConfinedOpen::Create)->WriteString("ok");
    EXPECT_EQ(test::TempHome::ReadFile(box.root / "host/f.txt"), "ok");
}

TEST(ConfinedFile, ALinkBelowTheRootIsNeverFollowed) {
    struct Case {
        const char* name;
        const char* link;   // below the root, made a link to ...
        const char* target; // ... this, below outside
        // The operation expected to meet the link and throw.
        std::function<void(const Sandbox&)> act;
    };
    const Case cases[] = {
        {"a folder on the way, creating", "host/sub", "",
         [](const Sandbox& box) {
             OpenConfinedFile(box.root, box.root / "host/sub/new.txt", ConfinedOpen::Create);
         }},
        {"a folder on the way, deeper", "host/sub", "",
         [](const Sandbox& box) { CreateConfinedFolders(box.root, box.root / "host/sub/x/y"); }},
        {"the file itself, creating", "host/f.txt", "file.txt",
         [](const Sandbox& box) {
             OpenConfinedFile(box.root, box.root / "host/f.txt", ConfinedOpen::Create);
         }},
        {"the file itself, resuming", "host/f.txt", "file.txt",
         [](const Sandbox& box) {
             OpenConfinedFile(box.root, box.root / "host/f.txt", ConfinedOpen::ReadWrite)
                 ->WriteString("x");
         }},
        {"the file itself, read back", "host/f.txt", "file.txt",
         [](const Sandbox& box) {
             OpenConfinedFile(box.root, box.root / "host/f.txt", ConfinedOpen::Read);
         }},
        {"a folder entered once for several steps", "host/sub", "",
         [](const Sandbox& box) { TConfinedFolder(box.root, box.root / "host/sub/x", true); }},
        {"the file itself, through an entered folder", "host/f.txt", "file.txt",
         [](const Sandbox& box) {
             const TConfinedFolder folder(box.root, box.root / "host", false);
             // The entry is reported as a link, not as the file it points at, before Open refuses
             // it.
             EXPECT_EQ(folder.EntryKind("f.txt"), ConfinedKind::SymbolicLink);
             folder.Open("f.txt", ConfinedOpen::Create);
         }},
        {"a folder a rename goes to", "host/sub", "",
         [](const Sandbox& box) {
             // The source is a plain file; only the folder the rename goes to is a link.
             box.home.WriteFile("dest/host/mine.txt", "mine");
             RenameConfined(box.root, box.root / "host/mine.txt", box.root / "host/sub/m.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox for each case, so the link one case made cannot affect the next.
        Sandbox box;
        const fs::path link = box.root / c.link;
        // An empty target makes the link point at the outside folder itself; otherwise it points
        // at that file below outside.
        if (std::string(c.target).empty())
            fs::create_directory_symlink(box.outside, link);
        else
            fs::create_symlink(box.outside / c.target, link);
        const std::string before = box.Outside();
        std::string said;
        int number = 0;
        // Only the link error is caught: any other exception escapes and fails the test, and no
        // throw leaves said empty and number 0, which fail the checks below.
        try {
            c.act(box);
        } catch (const ESymbolicLinkInPath& error) {
            said = error.Message();
            number = error.Errno();
        }
        EXPECT_EQ(said, LinkLine(link));
        EXPECT_EQ(number, ELOOP);
        EXPECT_EQ(box.Outside(), before);
        // The link itself stays; it is neither replaced nor removed.
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST(ConfinedFile, ALinkIsRemovedOrReportedButItsTargetStays) {
    Sandbox box;
    fs::create_symlink(box.outside / "file.txt", box.root / "host/f.txt");
    fs::create_directory_symlink(box.outside, box.root / "host/sub");
    // other.txt sits outside and is reachable from the root only through the linked folder sub.
    fs::create_symlink(box.outside / "file.txt", box.outside / "other.txt");
    const std::string before = box.Outside();
    EXPECT_EQ(ConfinedEntryKind(box.root, box.root / "host/f.txt"), ConfinedKind::SymbolicLink);
    EXPECT_EQ(ConfinedEntryKind(box.root, box.root / "host/sub"), ConfinedKind::SymbolicLink);
    // An entry below a linked folder reports SymbolicLink too, because a link stands on its way.
    EXPECT_EQ(ConfinedEntryKind(box.root, box.root / "host/sub/file.txt"),
              ConfinedKind::SymbolicLink);
    // Removing through the linked folder deletes nothing and answers false; removing the link file
    // itself deletes only the link, which the unchanged listing shows.
    EXPECT_FALSE(RemoveConfinedFile(box.root, box.root / "host/sub/other.txt"));
    EXPECT_TRUE(RemoveConfinedFile(box.root, box.root / "host/f.txt"));
    EXPECT_EQ(box.Outside(), before);
}

TEST(ConfinedFile, OtherFailuresSayTheSystemsReason) {
    Sandbox box;
    box.home.WriteFile("dest/host/plain", "a file");
    std::string said;
    int number = 0;
    try {
        // plain is a file, so making it a folder on the way fails with ENOTDIR and the system's
        // own text.
        OpenConfinedFile(box.root, box.root / "host/plain/f.txt", ConfinedOpen::Create);
    } catch (const EStreamError& error) {
        said = error.Message();
        number = error.Errno();
    }
    EXPECT_EQ(said, "Not a directory");
    EXPECT_EQ(number, ENOTDIR);
}
