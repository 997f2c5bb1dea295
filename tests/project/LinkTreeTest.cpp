/*
 * Checks FoundOneLonger, which reports the stored links whose address is a given one plus a single
 * character. The check compares it against a brute-force answer built by asking AlreadyFound for
 * every possible extra byte. The fixture adds links by server and path, and both helpers collect
 * URL() strings into sets, so order and duplicates do not matter.
 */
#include "project/Types.h"

#include <gtest/gtest.h>
#include <set>

using namespace glimar;

namespace {

struct LinkTree : ::testing::Test {
    TDownloadProject project;
    TDownloadLinks& links = project.Links;

    void Add(const std::string& server, const std::string& path) {
        auto link = std::make_unique<TDownloadLink>(&project);
        link->SetServer(server);
        link->Path = path;
        links.Add(std::move(link));
    }

    // The URLs of the links found for an address plus one character, asking for each one.
    std::set<std::string> OneLongerAskingEach(const std::string& address) const {
        std::set<std::string> found;
        // The trailing space is only a slot. The loop overwrites it with each byte value from 0 to
        // 255, including NUL and bytes above 127.
        std::string longer = address + ' ';
        for (int c = 0; c < 256; ++c) {
            longer.back() = static_cast<char>(c);
            if (const TDownloadLink* link = links.AlreadyFound(longer)) found.insert(link->URL());
        }
        return found;
    }

    std::set<std::string> OneLonger(const std::string& address) const {
        std::set<std::string> found;
        // The callback must never receive a null link.
        links.FoundOneLonger(address, [&](TDownloadLink* link) {
            EXPECT_NE(link, nullptr);
            found.insert(link->URL());
        });
        return found;
    }
};

} // namespace

TEST_F(LinkTree, OneLongerFindsWhatAskingForEachCharacterFinds) {
    // Stored entries cover query and fragment characters, folders, ports, an http/https pair, a
    // duplicated 'dup1', a lone non-ASCII byte, a server with an empty path, and a mailto address
    // outside the tree.
    const char* const stored[][2] = {
        {"http://h/", ""},          {"http://h/", "a"},       {"http://h/", "a/"},
        {"http://h/", "ab"},        {"http://h/", "a?"},      {"http://h/", "a#"},
        {"http://h/", "aq"},        {"http://h/", "a/x"},     {"http://h/", "d/"},
        {"http://h/", "d/e"},       {"http://h/", "d/e/"},    {"http://h/", "d/ef"},
        {"https://h/", "q?x=1"},    {"https://h/", "q?x=12"}, {"http://h/", "q?x=1/"},
        {"http://h:8080/", "p"},    {"http://h:8080/", "p1"}, {"http://h/", "x/y/z"},
        {"http://h/", "x/y/z1"},    {"http://h/", "x/y/zz"},  {"http://h/", "x/y/"},
        {"http://h/", "api/r.htm"}, {"http://h/", "api"},     {"http://h/", "api1"},
        {"http://h/", "dup1"},      {"http://h/", "dup1"},    {"http://h/", "caf\xC3"},
        {"http://h/", "m"},         {"http://h/", "ma"},      {"http://h/", "mq"},
        {"http://h/", "a//b"},      {"ftp://h/", "f1"},       {"http://g", ""},
        {"http://h/", "#"},         {"http://h/", "\xFF"},    {"mailto:x@h", ""},
    };
    for (const auto& [server, path] : stored)
        Add(server, path);

    const char* const addresses[] = {
        "http://h/a",
        "http://h/",
        "http://h",
        "http://g:8",
        "http://h:8",
        "https://h:44",
        "https://h:443/a",
        "http://h/d",
        "http://h/d/",
        "http://h/d/e",
        "https://h/q?x=1",
        "http://h/q?x=",
        "http://h:8080/p",
        "http://h/x/y/z",
        "http://h/x/y",
        "http://h/x/y/",
        "http://h/api",
        "http://h/ap",
        "http://h/dup",
        "http://h/caf",
        "http://h/m",
        "ftp://h/f",
        "mailto:x@",
        "",
        "h",
        "http:/",
        "http:",
        "/a",
        "http://h/a#",
        "http://h/none",
        "http://h/a/",
        "http://h/a//",
        "HTTP://h/a",
        "http://h/x",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        EXPECT_EQ(OneLonger(address), OneLongerAskingEach(address));
    }

    // The table reaches the cases it is meant for.
    using Urls = std::set<std::string>;
    EXPECT_EQ(OneLonger("http://h/a"),
              (Urls{"http://h/a/", "http://h/ab", "http://h/a?", "http://h/a#", "http://h/aq"}));
    // ':443' is the default https port, and http and https addresses share one tree, so the http
    // links 'ma' and 'mq' are found.
    EXPECT_EQ(OneLonger("https://h:443/m"), (Urls{"http://h/ma", "http://h/mq"}));
    EXPECT_EQ(OneLonger("http://h/q?x=1"), (Urls{"https://h/q?x=12", "http://h/q?x=1/"}));
    EXPECT_EQ(OneLonger("http://h/api"), (Urls{"http://h/api1"}));
    EXPECT_EQ(OneLonger("http://h"), (Urls{"http://h/"}));
    EXPECT_EQ(OneLonger("http://g:8"), (Urls{"http://g"}));
    EXPECT_EQ(OneLonger("http://h/caf"), (Urls{"http://h/caf\xC3"}));
}

TEST_F(LinkTree, OneLongerStaysRightAsTheIndexGrows) {
    for (int i = 0; i < 3000; ++i)
        Add("http://h/", "big/p" + std::to_string(i));
    for (const char* address : {"http://h/big/p1", "http://h/big/p29", "http://h/big/p2999"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(OneLonger(address), OneLongerAskingEach(address));
    }
    // Among p0 to p2999, 'p1' extends by one digit to p10..p19 and 'p29' to p290..p299, ten each.
    // Nothing is one longer than p2999.
    EXPECT_EQ(OneLonger("http://h/big/p1").size(), 10u);
    EXPECT_EQ(OneLonger("http://h/big/p29").size(), 10u);
    EXPECT_TRUE(OneLonger("http://h/big/p2999").empty());
}
