/*
 * Exercises the stream layer: a growable memory stream, a file stream with several open modes,
 * length-prefixed strings, path text conversion, and the helpers that write or append files for
 * the user alone. The private-file tests run under a umask of 022, so a plain create would yield
 * 0644. They check the mode, the content, and that the folder holds no leftover file. Failure
 * cases provoke real system errors (a file size limit, a file used as a folder, /dev/full) and
 * check the message and number carried by EStreamError.
 */
#include "platform/Stream.h"

#include "platform/Paths.h"
#include "support/FileModes.h"
#include "support/TempHome.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace glimar;

TEST(MemoryStream, WritesPastTheEndGrowAndReadsStopAtTheEnd) {
    TMemoryStream stream;
    stream.WriteString("hello");
    stream.SetPosition(3);
    // Writing four bytes at position 3 overwrites "lo" and extends the data from 5 to 7 bytes:
    // "hel" + "p me".
    stream.WriteString("p me");
    EXPECT_EQ(stream.Data(), "help me");
    stream.SetPosition(5);
    char buffer[8] = {};
    // From position 5 only two of the eight requested bytes remain; the zeroed buffer keeps the
    // result terminated for EXPECT_STREQ.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "me");
    EXPECT_TRUE(stream.AtEnd());
    // Unlike Read, which returns a short count, ReadBuffer throws when it cannot fill the request.
    EXPECT_THROW(stream.ReadBuffer(buffer, 1), EStreamError);
}

TEST(FileStream, RoundTripsThroughTheFileSystemAndResizes) {
    test::TempHome home;
    const auto path = home.Path() / "data.bin";
    {
        TFileStream file(path, TFileStream::Mode::Create);
        file.WriteString("0123456789");
        // Shrinking to 4 keeps "0123" of the ten bytes written.
        file.SetSize(4);
        EXPECT_EQ(file.Size(), 4);
    }
    TMemoryStream copy;
    copy.LoadFromFile(path);
    EXPECT_EQ(copy.Data(), "0123");

    TFileStream file(path, TFileStream::Mode::OpenReadWrite);
    file.Seek(0, SeekOrigin::End);
    // Copying at the end with a count of 0 appended all four bytes of the memory stream here,
    // giving "01230123".
    file.CopyFrom(copy, 0);
    EXPECT_EQ(test::TempHome::ReadFile(path), "01230123");
    EXPECT_THROW(TFileStream(home.Path() / "missing", TFileStream::Mode::OpenRead), EStreamError);
}

TEST(Paths, MapsTheProgramsSeparatorAndHonoursTheDataHomeVariable) {
    // NativePath turns the program's backslashes into slashes, and SystemPathText does the
    // reverse.
    EXPECT_EQ(NativePath("site\\www.host.com\\a\\b.html"), "site/www.host.com/a/b.html");
    EXPECT_EQ(SystemPathText("a/b/c"), "a\\b\\c");
    test::TempHome home;
    // Creating the TempHome makes DataHome report its folder, which is what lets FindBundled find
    // the file written there.
    EXPECT_EQ(DataHome(), home.Path());
    home.WriteFile("languages/English.lng", "0=x\n");
    EXPECT_EQ(FindBundled("languages/English.lng"), home.Path() / "languages/English.lng");
}

TEST(LString, RoundTripsAndRejectsLengthsBeyondTheStream) {
    TMemoryStream stream;
    WriteLString(stream, std::string(256, 'x'));
    WriteLString(stream, "");
    // The prefix is a four-byte little-endian length: 256 is 0x00000100, stored low byte first as
    // 00 01 00 00.
    EXPECT_EQ(stream.Data().substr(0, 4), std::string("\x00\x01\x00\x00", 4));
    stream.SetPosition(0);
    EXPECT_EQ(ReadLString(stream), std::string(256, 'x'));
    EXPECT_EQ(ReadLString(stream), "");

    // The prefix claims 0x7FFFFFFF bytes while only three follow, so ReadLString must throw.
    TMemoryStream hostile(std::string("\xff\xff\xff\x7f"
                                      "abc",
                                      7));
    EXPECT_THROW(ReadLString(hostile), EStreamError);
    // Two bytes cannot hold the four-byte length, so this read throws too.
    TMemoryStream shortPrefix(std::string("\x01\x00", 2));
    EXPECT_THROW(ReadLString(shortPrefix), EStreamError);
}

namespace {

// The names in a folder, to see that no temporary file is left behind.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes comparisons independent of the order in which the directory lists its entries.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PrivateFile, IsWrittenWholeForTheUserAloneWhateverTheUmask) {
    struct Case {
        const char* what;
        mode_t before; // 0: no file yet
        const char* after;
    };
    // Every looser mode is tightened to 0600, while a file already stricter than that (0400) keeps
    // its mode.
    const Case cases[] = {{"a new file", 0, "0600"},
                          {"a file every user could read", 0644, "0600"},
                          {"a file every user could write", 0666, "0600"},
                          {"a file of the user's group", 0640, "0600"},
                          {"a stricter file", 0400, "0400"}};
    // With umask 022 a plain new file would get 0644, so a 0600 result shows that the save sets
    // the mode itself.
    const test::ScopedUmask umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const auto path = home.Path() / "passwords.lst";
        if (c.before != 0) {
            home.WriteFile("passwords.lst", "the old list");
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        SavePrivateFile(path, "the new list");
        EXPECT_EQ(test::TempHome::ReadFile(path), "the new list");
        EXPECT_EQ(test::ModeText(path), c.after);
        // Only the target remains, so nothing the save writes along the way is left in the folder.
        EXPECT_EQ(Names(home.Path()), std::vector<std::string>{"passwords.lst"});
    }
}

TEST(PrivateFile, AFailedWriteSaysWhichFileAndWhyAndLeavesTheOldFileWhole) {
    test::TempHome home;
    home.WriteFile("plain", "a file, not a folder");
    struct Case {
        std::filesystem::path file;
        const char* why;
        std::function<void()> block, unblock;
    };
    // The current limit is kept so that the unblock step can restore it exactly.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*signal)(int) = SIG_DFL;
    const Case cases[] = {
        // Even the superuser cannot write past the file size limit, where a read-only
        // folder would not stop it.
        {home.Path() / "passwords.lst", "File too large",
         [&] {
             // Ignoring SIGXFSZ turns an over-limit write into a failing call reporting "File too
             // large", instead of a signal that would end the test process. The previous handler
             // is kept for restoring.
             signal = std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = before;
             // A 16-byte limit against a 100-byte save makes the write fail part-way.
             small.rlim_cur = 16;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &before);
             std::signal(SIGXFSZ, signal);
         }},
        {home.Path() / "plain" / "passwords.lst", "Not a directory", [] {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An old file can be placed only where the parent is a folder; in the "plain" case there
        // is none to keep.
        if (std::filesystem::is_directory(c.file.parent_path()))
            home.WriteFile(c.file.filename().string(), "old!");
        // The listing is taken before blocking, so it holds the old file and nothing written by
        // the save.
        const auto names = Names(home.Path());
        c.block();
        std::string said;
        try {
            SavePrivateFile(c.file, std::string(100, 'x'));
        } catch (const EStreamError& error) {
            said = error.Message();
        }
        // Limits are lifted before the checks, so a failed expectation does not leave the process
        // limited.
        c.unblock();
        EXPECT_EQ(said, "cannot write " + c.file.string() + ": " + c.why);
        if (std::filesystem::is_directory(c.file.parent_path())) {
            EXPECT_EQ(test::TempHome::ReadFile(c.file), "old!");
        }
        EXPECT_EQ(Names(home.Path()), names); // no temporary file left
    }
}

TEST(PrivateFile, APieceWiseSaveKeepsEveryPieceOrOnFailureTheOldFile) {
    test::TempHome home;
    const auto path = home.Path() / "links.dat";
    home.WriteFile("links.dat", "the old data");
    // A maker that fails half-way (a link that cannot be written) keeps the old file.
    EXPECT_THROW(SavePrivateFile(path,
                                 [](const TByteSink& append) {
                                     // The maker receives an append callback. Throwing after one
                                     // piece must drop that piece and keep the old bytes.
                                     append("the new ");
                                     throw EStreamError("Stream write error");
                                 }),
                 EStreamError);
    EXPECT_EQ(test::TempHome::ReadFile(path), "the old data");
    EXPECT_EQ(Names(home.Path()), std::vector<std::string>{"links.dat"});

    SavePrivateFile(path, [](const TByteSink& append) {
        append("the new ");
        // An empty piece and a 70000-byte piece are appended as given, so the file equals their
        // concatenation.
        append("");
        append(std::string(70000, 'x'));
    });
    EXPECT_EQ(test::TempHome::ReadFile(path), "the new " + std::string(70000, 'x'));
    EXPECT_EQ(test::ModeText(path), "0600");
    EXPECT_EQ(Names(home.Path()), std::vector<std::string>{"links.dat"});
}

TEST(PrivateFile, AppendingMakesTheFileTheUsersAlone) {
    const test::ScopedUmask umask(022);
    test::TempHome home;
    const auto fresh = home.Path() / "diagnostic.log";
    // The first call creates the file with 0600 despite umask 022; the second appends to it.
    AppendPrivateFile(fresh, "one\n");
    AppendPrivateFile(fresh, "two\n");
    EXPECT_EQ(test::TempHome::ReadFile(fresh), "one\ntwo\n");
    EXPECT_EQ(test::ModeText(fresh), "0600");

    const auto loose = home.WriteFile("old.log", "kept\n");
    ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
    // Appending to an existing 0644 file keeps its content and tightens the mode to 0600.
    AppendPrivateFile(loose, "added\n");
    EXPECT_EQ(test::TempHome::ReadFile(loose), "kept\nadded\n");
    EXPECT_EQ(test::ModeText(loose), "0600");

    try {
        // The folder does not exist, so the call must throw; reaching the next line is a failure.
        AppendPrivateFile(home.Path() / "missing" / "x.log", "lost");
        ADD_FAILURE() << "appending in a missing folder succeeded";
    } catch (const EStreamError& error) {
        EXPECT_EQ(error.Message(), "cannot write " + (home.Path() / "missing" / "x.log").string() +
                                       ": No such file or directory");
    }
}

TEST(PrivateFile, PrivateFileStreamsAreTheUsersAlone) {
    const test::ScopedUmask umask(022);
    test::TempHome home;
    const auto created = home.Path() / "a.prj.plugins";
    // A private create gives 0600, where the plain create below gives 0644 under the same umask.
    TFileStream(created, TFileStream::Mode::CreatePrivate).WriteString("pak");
    EXPECT_EQ(test::ModeText(created), "0600");

    const auto loose = home.WriteFile("b.dat.plugins", "pak");
    ASSERT_EQ(::chmod(loose.c_str(), 0664), 0);
    {
        // Opening an existing 0664 file in the private read-write mode tightens it to 0600 and
        // keeps its bytes.
        TFileStream file(loose, TFileStream::Mode::OpenReadWritePrivate);
        file.Seek(0, SeekOrigin::End);
        file.WriteString("+");
    }
    EXPECT_EQ(test::TempHome::ReadFile(loose), "pak+");
    EXPECT_EQ(test::ModeText(loose), "0600");

    // The plain modes stay as they were: downloaded files are not the program's secrets.
    const auto plain = home.Path() / "index.html";
    TFileStream(plain, TFileStream::Mode::Create).WriteString("<p>");
    EXPECT_EQ(test::ModeText(plain), "0644");
}

TEST(FileStream, AFailedWriteSaysTheSystemsReasonAndCarriesItsNumber) {
    // /dev/full refuses every write as a full disk does.
    TFileStream full("/dev/full", TFileStream::Mode::OpenReadWrite);
    std::string said;
    int number = 0;
    try {
        full.WriteString("data");
    } catch (const EStreamError& error) {
        // Message holds the system's text and Errno the raw number, so callers can test the cause
        // without parsing text.
        said = error.Message();
        number = error.Errno();
    }
    EXPECT_EQ(said, "No space left on device");
    EXPECT_EQ(number, ENOSPC);
}
