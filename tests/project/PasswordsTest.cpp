/*
 * Tests how TPassWordList chooses the login for a link, how it adds or updates an entry, and how
 * it saves and loads its file. The fixture owns one project and one link bound to it. Find points
 * that link at a server and a path and asks the list which entry it would use. Lookup must pick
 * the longest stored prefix, ignore the query, and require the same scheme, host and port. The
 * file tests cover an empty list, a password that does not appear as given, loading that appends,
 * and a damaged file whose earlier entries stay.
 */
#include "project/Passwords.h"

#include "platform/Stream.h"
#include "project/Types.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

struct PasswordFixture : ::testing::Test {
    TDownloadProject project;
    TDownloadLink link{&project};
    TPassWordList list;
    // The one link is reused, so each call overwrites the server and path left by the call before.
    // The result is null when no entry fits.
    const TPassWordEntry* Find(const std::string& server, const std::string& path) {
        link.SetServer(server);
        link.Path = path;
        return list.FindForLink(link);
    }
};

} // namespace

TEST_F(PasswordFixture, FindsTheExactEntryOrTheClosestFolder) {
    list.Add("http://h/", "root", "r");
    list.Add("http://h/a/", "a", "x");
    list.Add("http://h/a/page.html", "page", "p");
    list.Add("http://other/", "other", "o");
    struct Case {
        std::string path;
        const char* user; // null: none
    };
    const Case cases[] = {
        {"a/page.html?x=1", "page"}, // the query does not count
        {"a/b/", "a"},
        {"a/", "a"},
        {"c/", "root"},
        {"index.html", "root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TPassWordEntry* entry = Find("http://h/", c.path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->UserName, c.user);
    }
    // A server with no entry gives null. It does not fall back to the login of another host.
    EXPECT_EQ(Find("http://third/", "x.html"), nullptr);
}

TEST_F(PasswordFixture, MatchingIsByCharactersNotSegments) {
    list.Add("http://h/a/x.html", "a", "x");
    // The entry for a file in folder a is returned for a page in folder ab, so the comparison does
    // not stop at "/" boundaries.
    const TPassWordEntry* entry = Find("http://h/", "ab/y.html");
    ASSERT_NE(entry, nullptr) << "the folder a matches its sibling ab";
    EXPECT_EQ(entry->UserName, "a");
}

TEST_F(PasswordFixture, ALoginGoesOnlyToTheSchemeHostAndPortItWasGivenFor) {
    // Entries as older lists hold them: an address without a port is the scheme's default.
    list.Add("https://h/a/", "secure", "s");
    list.Add("http://h/", "plain", "p");
    list.Add("http://h:8080/a/", "eighty", "e");
    struct Case {
        std::string server, path;
        const char* user; // null: none
    };
    const Case cases[] = {
        {"https://h/", "a/x.html", "secure"},
        {"https://h:443/", "a/x.html", "secure"},
        {"http://h/", "a/x.html", "plain"}, // the https login never goes over http
        {"http://h:80/", "a/x.html", "plain"},
        {"https://h/", "b/x.html", nullptr}, // nor the http one over https
        {"http://h:8080/", "a/x.html", "eighty"},
        {"http://h:8081/", "a/x.html", nullptr}, // another port is another server
        {"https://h:8080/", "a/x.html", nullptr},
        {"http://hh/", "a/x.html", nullptr}, // a host that merely starts alike
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + c.path);
        const TPassWordEntry* entry = Find(c.server, c.path);
        if (!c.user) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->UserName, c.user);
    }
}

TEST_F(PasswordFixture, AddOrUpdateReplacesInPlaceOrInsertsAtTheFront) {
    list.Add("http://h/other", "o", "o");
    link.SetServer("http://h/");
    link.Path = "a/?q=1";
    EXPECT_EQ(list.AddOrUpdate(link, "first", "1"), 0u);
    list.Add("http://h/more", "m", "m");
    // Add appends "more" at the end, so the entry made above is still at index 0. It is
    // overwritten in place, leaving three entries, not four.
    EXPECT_EQ(list.AddOrUpdate(link, "second", "2"), 0u);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].URL, "http://h/a/");
    EXPECT_EQ(list[0].UserName, "second");
    EXPECT_EQ(list[0].Password, "2");
}

TEST_F(PasswordFixture, FileRoundTripAndErrors) {
    test::TempHome home;
    const std::string path = (home.Path() / "passwords.lst").string();
    list.SaveToFile(path);
    // An empty list saves as four zero bytes, an entry count of zero.
    EXPECT_EQ(test::TempHome::ReadFile(path), std::string(4, '\0'));

    list.Add("http://h/", "user", "päss");
    list.Add("http://g/", "", "");
    list.SaveToFile(path);
    // The password with a non-ASCII letter must not appear in the file as it was given.
    EXPECT_EQ(test::TempHome::ReadFile(path).find("päss"), std::string::npos);
    TPassWordList loaded;
    loaded.Add("http://kept/", "k", "k");
    // Loading appends after the entry already held, so the file's entries start at index 1. The
    // entry with an empty user and password keeps its URL.
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Count(), 3u) << "loading appends";
    EXPECT_EQ(loaded[1].Password, "päss");
    EXPECT_EQ(loaded[2].URL, "http://g/");

    // A count of three with one whole entry and a length running past the end.
    TMemoryStream damaged;
    // The count bytes give three, low byte first. One whole entry of URL, user and password
    // follows, then only the length prefix of the next string.
    const char count[] = {3, 0, 0, 0};
    damaged.WriteBuffer(count, 4);
    for (const char* text : {"http://a/", "u", ""})
        WriteLString(damaged, text);
    // This length asks for far more bytes than remain, so reading the second entry fails with the
    // list's fixed message, whatever the cause.
    const char hugeLength[] = {char(0xFF), char(0xFF), char(0xFF), 0x7F};
    damaged.WriteBuffer(hugeLength, 4);
    damaged.SaveToFile(home.Path() / "damaged.lst");
    TPassWordList partial;
    try {
        partial.LoadFromFile((home.Path() / "damaged.lst").string());
        ADD_FAILURE() << "a damaged list loaded";
    } catch (const EPassWordListError& error) {
        EXPECT_STREQ(error.what(), "Cannot open Passwordlist please ensure that no other instance "
                                   "of HTTP Glimar is Saving!");
    }
    ASSERT_EQ(partial.Count(), 1u) << "entries read before the error stay";
    EXPECT_EQ(partial[0].URL, "http://a/");
    // Saving into a folder that does not exist raises the same error type.
    EXPECT_THROW(partial.SaveToFile((home.Path() / "no/such/folder/p.lst").string()),
                 EPassWordListError);
}
