// Odd names in a real run: every file is fetched by the address the page means, saved under
// its decoded name, and the saved copy's links lead a browser on file:// to that file.
#include "base/TextUtils.h"
#include "engine/DownloadThread.h"
#include "parsing/CssParser.h"
#include "support/EngineRun.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace glimar {
namespace {

using namespace test;

struct NameCase {
    std::string written; // the link as the page writes it, valid in every quoting
    std::string request; // what the server must be asked for
    std::string saved;   // the local file below the host's folder
};

const NameCase kNames[] = {
    {"it%27s.html", "/it%27s.html", "it's.html"},
    {"un%20q.html", "/un%20q.html", "un q.html"},
    {"h%23ash.html#part", "/h%23ash.html", "h#ash.html"},
    {"pct%25.html", "/pct%25.html", "pct%.html"},
    {"q.cgi?x=1&amp;y=2", "/q.cgi?x=1&y=2", "q.cgi,x=1&y=2"},
    {"%C3%A9t%C3%A9.html", "/%C3%A9t%C3%A9.html", "\xC3\xA9t\xC3\xA9.html"},
    {"caf&#233;.html", "/caf%C3%A9.html", "caf\xC3\xA9.html"},
    {"a%22b.html", "/a%22b.html", "a,b.html"},
    {"d%20ir/x%27y.html", "/d%20ir/x%27y.html", "d ir/x'y.html"},
};

// The content of a saved file, or a note that there is none.
std::string Saved(const EngineRun& run, const std::string& relative) {
    return run.Exists(relative) ? run.File(relative) : "(no file " + relative + ")";
}

// The character references the saved page may use, read as a browser reads them.
std::string DecodeReferences(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t end = text.find(';', i);
        EXPECT_NE(end, std::string_view::npos) << "a bare & in " << text;
        if (end == std::string_view::npos) return out;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name == "amp") {
            out += '&';
        } else {
            EXPECT_TRUE(name.size() > 1 && name[0] == '#') << "reference &" << name << ";";
            out += static_cast<char>(std::stoi(std::string(name.substr(1))));
        }
        i = end;
    }
    return out;
}

// A reference on a page at `folder` (relative to the destination) as file:// opens it: the
// fragment and a query fall away, each escape is decoded once.
std::string FileOf(const std::string& folder, std::string_view url) {
    url = url.substr(0, url.find_first_of("#?"));
    std::string decoded;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && IsHexDigit(url[i + 1]) &&
            IsHexDigit(url[i + 2])) {
            decoded += static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += url[i];
        }
    }
    return (std::filesystem::path(folder) / decoded).lexically_normal().generic_string();
}

// The value of the attribute `name` in the tag at `open` (the "<"), read by the rules of a
// browser: quoted up to the same quote, unquoted up to a blank or ">". `end` gets the
// position after the tag.
std::string AttributeOf(const std::string& page, size_t open, const std::string& name,
                        size_t& end) {
    const size_t close = page.find('>', open);
    size_t at = page.find(" " + name + "=", open);
    end = close + 1;
    if (at == std::string::npos || at > close) return {};
    at += name.size() + 2;
    if (page[at] == '"' || page[at] == '\'') {
        const size_t quote = page.find(page[at], at + 1);
        end = page.find('>', quote) + 1;
        return DecodeReferences(page.substr(at + 1, quote - at - 1));
    }
    const size_t stop = page.find_first_of(" \t\r\n>", at);
    end = page.find('>', stop) + 1;
    return DecodeReferences(page.substr(at, stop - at));
}

TEST(DownloadThreadLinkNames, EverySavedLinkLeadsToItsFileWhateverItsNameAndQuoting) {
    StaticSite site;
    const std::string quotes[] = {"\"", "'", ""};
    std::string page = "<html><body>\n";
    for (const std::string& quote : quotes)
        for (size_t i = 0; i < std::size(kNames); ++i)
            page +=
                "<a href=" + quote + kNames[i].written + quote + ">" + std::to_string(i) + "</a>\n";
    page += "</body></html>";
    site.Add("/", {.Body = page});
    for (size_t i = 0; i < std::size(kNames); ++i)
        site.Add(kNames[i].request, {.Body = "page " + std::to_string(i)});
    EngineRun run(site.Url("/"));
    run.Project.Scope = scServer;
    ASSERT_TRUE(run.Run());

    for (size_t i = 0; i < std::size(kNames); ++i) {
        EXPECT_EQ(site.Count(kNames[i].request), 1) << kNames[i].request;
        EXPECT_EQ(Saved(run, "127.0.0.1/" + kNames[i].saved), "page " + std::to_string(i))
            << kNames[i].saved;
    }
    const std::string saved = run.File("127.0.0.1/index.html");
    SCOPED_TRACE(saved);
    size_t links = 0;
    for (size_t open = saved.find("<a "); open != std::string::npos;
         open = saved.find("<a ", open + 1)) {
        size_t end = 0;
        const std::string href = AttributeOf(saved, open, "href", end);
        const size_t label = std::stoul(saved.substr(end, saved.find('<', end) - end));
        ASSERT_LT(label, std::size(kNames)) << saved;
        SCOPED_TRACE(saved.substr(open, saved.find('\n', open) - open));
        EXPECT_EQ(Saved(run, FileOf("127.0.0.1", href)), "page " + std::to_string(label)) << href;
        if (label == 2) {
            EXPECT_TRUE(href.ends_with("#part")) << href;
        }
        ++links;
    }
    EXPECT_EQ(links, std::size(quotes) * std::size(kNames));
}

TEST(DownloadThreadLinkNames, StyleSheetLinksLeadToTheirFilesToo) {
    StaticSite site;
    site.Add("/", {.Body = "<link rel=stylesheet href=\"s%20t.css\">"
                           "<p style='background: url(q.cgi?x=1&amp;y=3)'>p</p>"});
    site.Add("/s%20t.css", {.ContentType = "text/css",
                            .Body = "a { background: url(h%23ash.png) }\n"
                                    "b { background: url('it%27s.png') }\n"
                                    "i { background: url(\"pct%25.png\") }\n"
                                    "u { background: url(un%20q.png) }\n"});
    const std::pair<std::string, std::string> images[] = {{"/h%23ash.png", "h#ash.png"},
                                                          {"/it%27s.png", "it's.png"},
                                                          {"/pct%25.png", "pct%.png"},
                                                          {"/un%20q.png", "un q.png"},
                                                          {"/q.cgi?x=1&y=3", "q.cgi,x=1&y=3"}};
    for (const auto& [request, name] : images)
        site.Add(request, {.ContentType = "image/png", .Body = "PNG " + name});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());

    std::set<std::string> reached;
    const auto follow = [&](std::string_view css) {
        for (const TCssLink& link : FindCssLinks(css)) {
            const std::string file = FileOf("127.0.0.1", link.URL);
            const std::string name = file.substr(std::string("127.0.0.1/").size());
            EXPECT_EQ(Saved(run, file), "PNG " + name) << link.URL;
            reached.insert(name);
        }
    };
    follow(run.File("127.0.0.1/s t.css"));
    const std::string saved = run.File("127.0.0.1/index.html");
    size_t end = 0;
    follow(AttributeOf(saved, saved.find("<p "), "style", end));
    EXPECT_EQ(reached.size(), std::size(images));
}

} // namespace
} // namespace glimar
