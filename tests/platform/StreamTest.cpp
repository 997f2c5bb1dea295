#include "platform/Stream.h"

#include "platform/Paths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;

TEST(MemoryStream, WritesPastTheEndGrowAndReadsStopAtTheEnd) {
    TMemoryStream stream;
    stream.WriteString("hello");
    stream.SetPosition(3);
    stream.WriteString("p me");
    EXPECT_EQ(stream.Data(), "help me");
    stream.SetPosition(5);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "me");
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_THROW(stream.ReadBuffer(buffer, 1), EStreamError);
}

TEST(FileStream, RoundTripsThroughTheFileSystemAndResizes) {
    test::TempHome home;
    const auto path = home.Path() / "data.bin";
    {
        TFileStream file(path, TFileStream::Mode::Create);
        file.WriteString("0123456789");
        file.SetSize(4);
        EXPECT_EQ(file.Size(), 4);
    }
    TMemoryStream copy;
    copy.LoadFromFile(path);
    EXPECT_EQ(copy.Data(), "0123");

    TFileStream file(path, TFileStream::Mode::OpenReadWrite);
    file.Seek(0, SeekOrigin::End);
    file.CopyFrom(copy, 0);
    EXPECT_EQ(test::TempHome::ReadFile(path), "01230123");
    EXPECT_THROW(TFileStream(home.Path() / "missing", TFileStream::Mode::OpenRead), EStreamError);
}

TEST(Paths, MapsTheProgramsSeparatorAndHonoursTheDataHomeVariable) {
    EXPECT_EQ(NativePath("site\\www.host.com\\a\\b.html"), "site/www.host.com/a/b.html");
    EXPECT_EQ(SystemPathText("a/b/c"), "a\\b\\c");
    test::TempHome home;
    EXPECT_EQ(DataHome(), home.Path());
    home.WriteFile("languages/English.lng", "0=x\n");
    EXPECT_EQ(FindBundled("languages/English.lng"), home.Path() / "languages/English.lng");
}

TEST(LString, RoundTripsAndRejectsLengthsBeyondTheStream) {
    TMemoryStream stream;
    WriteLString(stream, std::string(256, 'x'));
    WriteLString(stream, "");
    EXPECT_EQ(stream.Data().substr(0, 4), std::string("\x00\x01\x00\x00", 4));
    stream.SetPosition(0);
    EXPECT_EQ(ReadLString(stream), std::string(256, 'x'));
    EXPECT_EQ(ReadLString(stream), "");

    TMemoryStream hostile(std::string("\xff\xff\xff\x7f"
                                      "abc",
                                      7));
    EXPECT_THROW(ReadLString(hostile), EStreamError);
    TMemoryStream shortPrefix(std::string("\x01\x00", 2));
    EXPECT_THROW(ReadLString(shortPrefix), EStreamError);
}
