/*
 * Checks TSharedText, which keeps one stored copy for each distinct value. Equal values give the
 * same data pointer, apart from the buffer of the string they came from. The text compares,
 * concatenates, streams and converts to std::string and std::string_view like the value it holds.
 * An empty or cleared text equals a default one. A threaded test checks that values made at the
 * same time still get one copy each.
 */
#include "base/SharedText.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace glimar;

TEST(SharedText, EqualValuesAreOneKeptText) {
    const std::string server = "http://www.shared-text.test/";
    const TSharedText a(server);
    const TSharedText b("http://www.shared-text.test/");
    const TSharedText other("https://www.shared-text.test/");
    EXPECT_EQ(a.data(), b.data());
    // The kept text is a copy of its own, not the caller's buffer.
    EXPECT_NE(a.data(), server.data());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);
    EXPECT_EQ(a, server);
    EXPECT_EQ(a, "http://www.shared-text.test/");
    EXPECT_EQ(a.size(), server.size());
    EXPECT_EQ(a.str(), server);
}

TEST(SharedText, ReadsLikeTheTextItHolds) {
    TSharedText text("www.host.com\\");
    const std::string& asString = text;
    const std::string_view asView = text;
    EXPECT_EQ(asString, "www.host.com\\");
    EXPECT_EQ(asView, "www.host.com\\");
    // Concatenation works with a text, a char and a std::string on the left.
    EXPECT_EQ(text + "index.html", "www.host.com\\index.html");
    EXPECT_EQ(std::string("d:\\") + text, "d:\\www.host.com\\");
    EXPECT_EQ(text + 'x', "www.host.com\\x");
    EXPECT_EQ(text.back(), '\\');
    std::ostringstream out;
    out << text;
    EXPECT_EQ(out.str(), "www.host.com\\");

    const TSharedText none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none, "");
    EXPECT_EQ(none, TSharedText(std::string()));
    text.clear();
    EXPECT_EQ(text, none);
}

TEST(SharedText, ThreadsThatKeepTheSameValuesGetOneTextEach) {
    constexpr int kThreads = 4;
    constexpr int kValues = 2'000;
    std::vector<std::vector<const char*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&kept, t] {
            // The pointer is read after the temporary is gone, and the check below still reads it,
            // so the kept copy outlives each TSharedText.
            for (int i = 0; i < kValues; ++i)
                kept[t].push_back(TSharedText("shared-" + std::to_string(i)).data());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Equal pointer lists across threads show that no thread got a second copy of any value.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(kept[t], kept[0]);
    for (int i = 0; i < kValues; ++i)
        ASSERT_EQ(std::string(kept[0][i]), "shared-" + std::to_string(i));
}
