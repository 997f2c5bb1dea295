/*
 * Tests the HTML parser on a project in a temporary folder. Site builds a project whose start page
 * is stored and ready to parse. Its Parse feeds a page through Open, Parse passes, Finish and
 * Close, and returns the saved file. The tests check how links are rewritten in the saving modes,
 * that mirror mode keeps every byte, and the kind, level, order and references of every link added
 * to the store. They also cover bases, scripts, applets, style sheets, plugins, the attributes of
 * current pages, long pages parsed in pieces, and the relative path from a page to a saved file.
 */
#include "parsing/HTMLParser.h"

#include "base/TextUtils.h"
#include "base/Url.h"
#include "platform/Paths.h"
#include "project/LocalPath.h"
#include "support/TempHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace glimar;

namespace {

using Strings = std::vector<std::string>;

// A project in a temporary folder with its start page http://www.host.com/dir/index.html in
// the store, ready to be parsed.
struct Site {
    explicit Site(TProjectMode mode = pmOffline, const std::string& destination = "site") {
        project.ProjectMode = mode;
        project.DestinationPath = SystemPathText(home.Path() / destination) + "\\";
        project.StartServer = "http://www.host.com/";
        page = AddPage("http://www.host.com/", "dir/index.html");
    }

    // Adds a stored page link, owned by project.Links, and returns a pointer to it that stays
    // valid as long as the project lives.
    TDownloadLink* AddPage(const std::string& server, const std::string& path) {
        auto link = std::make_unique<TDownloadLink>(&project);
        link->SetServer(server);
        link->Path = path;
        // The local name comes from MakeLocalName with "," as the replacement character; the cases
        // show "q.cgi?a=1" saved as "q.cgi,a=1".
        link->LocalFileName = MakeLocalName(path, ",", true).Name;
        // Keeps the path up to and including its last "/": "dir/index.html" gives "dir/". A path
        // with no "/" makes rfind return npos, and npos + 1 wraps to 0, which gives "".
        link->StartDirectory = path.substr(0, path.rfind('/') + 1);
        link->Kind = lkPage;
        // The page's folder must exist before Open, or the parser cannot create its output file.
        std::filesystem::create_directories(LinkLocalPath(*link).parent_path());
        TDownloadLink* added = link.get();
        project.Links.Add(std::move(link));
        return added;
    }

    // Feeds the page in pieces of `piece` bytes (0: whole), a pass after each, then the
    // final pass and Close, as the engine does; returns the saved file.
    // With `largest`, the input forgets what was parsed after each pass (as the engine has
    // it do) and the largest size it reached is noted.
    std::string Parse(const std::string& html, size_t piece = 0, TDownloadLink* which = nullptr,
                      size_t* largest = nullptr) {
        TDownloadLink& target = which ? *which : *page;
        THTMLParser parser(project);
        TMemoryStream input;
        parser.Open(target, input);
        // A step of 0 would never advance, so piece 0 means one step as long as the whole page,
        // and at least 1.
        const size_t step = piece ? piece : std::max<size_t>(html.size(), 1);
        for (size_t fed = 0; fed < html.size(); fed += step) {
            // substr clamps the last piece, so it may be shorter than step.
            input.WriteString(std::string_view(html).substr(fed, step));
            parser.Parse();
            if (largest) {
                *largest = std::max(*largest, input.Data().size());
                parser.DropParsed();
            }
        }
        // A last pass after all data has arrived, then Finish and Close, in the same order the
        // engine uses; Finish and Close flush what is still pending.
        parser.Parse();
        parser.Finish();
        parser.Close();
        // The saved file is read after Close, so it holds everything the parser wrote.
        return test::TempHome::ReadFile(LinkLocalPath(target));
    }

    // URLs in the store's order, which the tests use to check where the parser inserts each new
    // link.
    std::vector<std::string> Order() const {
        std::vector<std::string> urls;
        project.Links.ForEach([&](TDownloadLink* link) { urls.push_back(link->URL()); });
        return urls;
    }

    // Everything the parser decides about the store's links, one line per link.
    std::string Snapshot() const {
        // Covers every field the parser sets on a link, plus both directions of the reference
        // lists, so two runs can be compared link by link.
        std::string text;
        project.Links.ForEach([&](TDownloadLink* link) {
            text += link->URL() + " kind=" + std::to_string(link->Kind) +
                    " url=" + std::to_string(link->URLKind) + " local=" + link->LocalFileName +
                    " anchor=" + link->Anchor + " level=" + std::to_string(link->Level) +
                    " tag=" + link->TagName + " base=" + std::to_string(link->BaseRelative) +
                    " refs=";
            for (TDownloadLink* reference : link->References)
                text += reference->URL() + ",";
            text += " by=";
            for (TDownloadLink* referrer : link->ReferencedBy)
                text += referrer->URL() + ",";
            text += "\n";
        });
        return text;
    }

    // Declared before project, so the home exists when the constructor body uses its path, and it
    // outlives the project when Site is destroyed.
    test::TempHome home;
    TDownloadProject project;
    // Owned by project.Links.
    TDownloadLink* page;
};

} // namespace

// For each tag: the file saved in offline mode, then the single link added, checked for URL, kind,
// scheme kind and anchor. A new link is one level below the page, and the page is its only
// referrer.
TEST(HTMLParser, FindsRewritesAndClassifiesTheLinkOfEachTag) {
    static const struct {
        const char* html;
        const char* saved; // offline mode
        // An empty url means the tag adds nothing; a keyword inside another attribute's value,
        // such as alt="my href", names no link.
        const char* url;   // "" when the tag yields no link
        TLinkKind kind = lkNone;
        TURLScheme urlKind = usRelative;
        const char* anchor = "";
    } cases[] = {
        {"<img src=\"a.gif\" alt=\"my href\">", "<img src=\"a.gif\" alt=\"my href\">", ""},
        {"<a href=\"\">x</a>", "<a href=\"\">x</a>", ""},
        {"<a title=\"href\" name=x>", "<a title=\"href\" name=x>", ""},
        {"<a href=\"sub/b.html\">", "<a href=\"sub/b.html\">", "http://www.host.com/dir/sub/b.html",
         lkPage, usRelative},
        {"<A HREF=../up.html>", "<A HREF=../up.html>", "http://www.host.com/up.html", lkPage,
         usRelative},
        {"<img src=\"http://www.host.com/dir/img/p.gif\">", "<img src=\"img/p.gif\">",
         "http://www.host.com/dir/img/p.gif", lkObject, usHttp},
        {"<img src='http://other.org/p.gif'>", "<img src='../../other.org/p.gif'>",
         "http://other.org/p.gif", lkObject, usHttp},
        {"<frame src=\"f.html\">", "<frame src=\"f.html\">", "http://www.host.com/dir/f.html",
         lkPage, usRelative},
        {"<script src=\"s.js\"></script>", "<script src=\"s.js\"></script>",
         "http://www.host.com/dir/s.js", lkScriptFile, usRelative},
        {"<body background=\"/bg.gif\">", "<body background=\"../bg.gif\">",
         "http://www.host.com/bg.gif", lkBackground, usRelative},
        {"<meta http-equiv=\"Refresh\" content=\"5; URL= http://www.host.com/dir/n.html \">",
         "<meta http-equiv=\"Refresh\" content=\"5; URL= n.html \">",
         "http://www.host.com/dir/n.html", lkPage, usHttp},
        {"<meta http-equiv=\"expires\" content=\"0\">",
         "<meta http-equiv=\"expires\" content=\"0\">", ""},
        {"<a href=\"#top\">", "<a href=\"#top\">", "#top", lkPage, usAnchor},
        {"<a href=\"mailto:me@host.com\">", "<a href=\"mailto:me@host.com\">", "mailto:me@host.com",
         lkPage, usMailto},
        {"<a href=\"b.html#part\">", "<a href=\"b.html#part\">", "http://www.host.com/dir/b.html",
         lkPage, usRelative, "#part"},
        {"<a href=\"a b.html\">", "<a href=\"a%20b.html\">", "http://www.host.com/dir/a%20b.html",
         lkPage, usRelative},
        {"<a href=\"q.cgi?a=1\">", "<a href=\"q.cgi,a=1\">", "http://www.host.com/dir/q.cgi?a=1",
         lkPage, usRelative},
        {"<a href=\"x\\y.html\">", "<a href=\"x/y.html\">", "http://www.host.com/dir/x/y.html",
         lkPage, usRelative},
        {"<a\nhref=\"n.html\">", "<a\nhref=\"n.html\">", "http://www.host.com/dir/n.html", lkPage,
         usRelative},
        {"<img src=\"HTTP://WWW.HOST.COM/dir/p.gif\">", "<img src=\"p.gif\">",
         "HTTP://WWW.HOST.COM/dir/p.gif", lkObject, usHttp},
        {"a < b > c <>", "a < b > c <>", ""},
        {"<!-- <a href=\"c.html\"> -->", "<!-- <a href=\"c.html\"> -->", ""},
    };
    // A fresh Site for each case, so the store starts with the page alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        Site site;
        EXPECT_EQ(site.Parse(c.html), c.saved);
        // With no link expected, the store must still hold only the page.
        if (!*c.url) {
            EXPECT_EQ(site.project.Links.Count(), 1u);
            continue;
        }
        ASSERT_EQ(site.project.Links.Count(), 2u);
        // The ASSERT above guarantees a second link, so at() finds a reference here.
        const TDownloadLink* link = site.page->References.at(0);
        EXPECT_EQ(link->URL(), c.url);
        EXPECT_EQ(link->Kind, c.kind);
        EXPECT_EQ(link->URLKind, c.urlKind);
        EXPECT_EQ(link->Anchor, c.anchor);
        EXPECT_EQ(link->Level, 1);
        EXPECT_EQ(link->ReferencedBy, std::vector<TDownloadLink*>{site.page});
    }
}

// A tag's classic link is named by the first of href, src, background and http-equiv that
// the tag holds anywhere, whatever their order in the tag.
TEST(HTMLParser, TheClassicLinkFollowsTheKeywordsPrecedence) {
    // The attribute that wins is the first in href, src, background, http-equiv order that the tag
    // holds, wherever it stands in the tag. An attribute whose name only contains "source" counts
    // for nothing.
    static const struct {
        const char* html;
        const char* url;
    } cases[] = {
        {"<a src=\"s.gif\" href=\"h.html\">", "http://www.host.com/dir/h.html"},
        {"<td background=\"b.gif\" SRC=\"s.gif\">", "http://www.host.com/dir/s.gif"},
        {"<body BackGround=\"b.gif\">", "http://www.host.com/dir/b.gif"},
        {"<meta content=\"0; url=r.html\" HTTP-EQUIV=\"refresh\">",
         "http://www.host.com/dir/r.html"},
        {"<embed data-source=x background=\"b.gif\">", "http://www.host.com/dir/b.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        Site site;
        site.Parse(c.html);
        EXPECT_EQ(site.Order(), (Strings{"http://www.host.com/dir/index.html", c.url}));
    }
}

// Mirror mode must save the page byte for byte. Every other mode drops the base's href, quotes the
// kept target, and rewrites the same-host link to a relative one. Every mode finds the same links.
TEST(HTMLParser, MirrorModeWritesThePageUnchangedAndOtherModesRewrite) {
    const std::string html = "<html><base href=\"http://www.host.com/dir/\" target=_top>\n"
                             "<a href=\"http://www.host.com/dir/x.html\">x</a>"
                             "<img src=\"../p.gif\"></html>";
    // "../p.gif" is already relative, so it stays; x.html was absolute against the base and
    // becomes "x.html".
    const std::string rewritten = "<html><base target=\"_top\">\n"
                                  "<a href=\"x.html\">x</a><img src=\"../p.gif\"></html>";
    static const struct {
        TProjectMode mode;
        bool rewrites;
    } modes[] = {
        {pmMirror, false}, {pmOffline, true}, {pmStructure, true}, {pmHalfAutomatic, true}};
    for (const auto& m : modes) {
        SCOPED_TRACE(int(m.mode));
        Site site(m.mode);
        EXPECT_EQ(site.Parse(html), m.rewrites ? rewritten : html);
        // p.gif is an embedded object and goes right behind the page; x.html is a page and goes at
        // the end, although it was found first.
        EXPECT_EQ(site.Order(),
                  (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/p.gif",
                           "http://www.host.com/dir/x.html"}));
    }
}

// A link before the base resolves against the page. Links after it resolve against other.org, even
// after "</base>", which does not end the base.
TEST(HTMLParser, ResolvesLinksAfterABaseAgainstIt) {
    Site site;
    const std::string saved = site.Parse("<a href=\"before.html\">"
                                         "<BASE HREF='http://other.org' id=b>"
                                         "<a href=\"after.html\"><img src=\"i/x.gif\"></base>"
                                         "<a href=\"later.html\">");
    // The base tag keeps only its other attributes, with values newly quoted: id=b becomes id="b".
    EXPECT_EQ(saved, "<a href=\"before.html\"><base id=\"b\">"
                     "<a href=\"../../other.org/after.html\">"
                     "<img src=\"../../other.org/i/x.gif\"></base>"
                     "<a href=\"../../other.org/later.html\">");
    EXPECT_EQ(site.Order(),
              (Strings{"http://www.host.com/dir/index.html", "http://other.org/i/x.gif",
                       "http://www.host.com/dir/before.html", "http://other.org/after.html",
                       "http://other.org/later.html"}));
    // A link resolved against a base is marked BaseRelative and has no start directory of its own.
    const TDownloadLink* after = site.project.Links.AlreadyFound("http://other.org/after.html");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->BaseRelative);
    EXPECT_EQ(after->StartDirectory, "");
    EXPECT_FALSE(
        site.project.Links.AlreadyFound("http://www.host.com/dir/before.html")->BaseRelative);
}

// Each page is recorded only once as a link's referrer, and each link only once as a page's
// reference.
TEST(HTMLParser, RecordsEachReferringPageOnce) {
    Site site;
    TDownloadLink* second = site.AddPage("http://www.host.com/", "dir/two.html");
    // Differs from the second page only by a last character: it counts as the same page.
    TDownloadLink* twin = site.AddPage("http://www.host.com/", "dir/two.htm");
    // On the first page, c.html appears twice but is one reference; with c.gif and #x that makes
    // three.
    site.Parse("<a href=\"c.html\"><img src=c.gif><a href=\"c.html\"><a href=\"#x\">");
    // c.html and c.html#y differ only in the anchor, so the second page references one link.
    site.Parse("<a href=\"c.html\"><a href=\"c.html#y\">", 0, second);
    site.Parse("<a href=\"c.html\"><a href=\"d.html\">", 0, twin);

    const TDownloadLink* c = site.project.Links.AlreadyFound("http://www.host.com/dir/c.html");
    ASSERT_NE(c, nullptr);
    // The twin page also names c.html, but it counts as the second page, so it is not added as a
    // further referrer.
    EXPECT_EQ(c->ReferencedBy, (std::vector<TDownloadLink*>{site.page, second}));
    EXPECT_EQ(site.page->References.size(), 3u) << "c.html, c.gif and #x";
    EXPECT_EQ(second->References.size(), 1u);
    const TDownloadLink* d = site.project.Links.AlreadyFound("http://www.host.com/dir/d.html");
    ASSERT_NE(d, nullptr);
    // d.html is new, so the twin is recorded as its referrer in its own right.
    EXPECT_EQ(d->ReferencedBy, std::vector<TDownloadLink*>{twin});
}

// Each embedded object is inserted right behind its page, so i0 to i9 end up in reverse order. A
// page link is appended after the pages already stored.
TEST(HTMLParser, PutsObjectsBehindThePageAndPagesAtTheEnd) {
    Site site;
    site.AddPage("http://www.host.com/", "dir/other.html");
    std::string html;
    for (int i = 0; i < 10; ++i)
        html += "<img src=\"i" + std::to_string(i) + ".gif\">";
    html += "<a href=\"next.html\">";
    site.Parse(html);
    Strings expected{"http://www.host.com/dir/index.html"};
    for (int i = 9; i >= 0; --i)
        expected.push_back("http://www.host.com/dir/i" + std::to_string(i) + ".gif");
    expected.push_back("http://www.host.com/dir/other.html");
    expected.push_back("http://www.host.com/dir/next.html");
    EXPECT_EQ(site.Order(), expected);
}

// A local name that would push the full path past 259 characters is cut and gets a three-digit
// number.
TEST(HTMLParser, CutsLongLocalNamesAndNumbersThem) {
    // A destination long enough that a file name of 120 characters passes 259.
    const std::string folder = std::string(60, 'd') + "/" + std::string(60, 'e');
    Site site(pmOffline, folder);
    const std::string& destination = site.project.DestinationPath;
    const std::string name(150, 'n');
    // name1 is named twice; the second time it must find the link it already made.
    site.Parse("<a href=\"" + name + "1.html\"><a href=\"" + name + "2.html\"><a href=\"" + name +
               "1.html\"><a href=\"short.html\">");

    // The part of the full path fixed before the local name: the destination plus the host folder.
    const size_t fixed = destination.size() + std::string("www.host.com\\").size();
    // The name is cut so that fixed plus its length is 256; the three-digit suffix then brings the
    // total to exactly 259.
    const std::string cut = ("dir\\" + name).substr(0, 256 - fixed);
    const TDownloadLinks& links = site.project.Links;
    ASSERT_EQ(links.Count(), 4u);
    // Names that are equal after the cut get rising numbers, 000 then 001, so the two files do not
    // collide.
    EXPECT_EQ(links[1]->LocalFileName, cut + "000");
    EXPECT_EQ(links[2]->LocalFileName, cut + "001");
    EXPECT_EQ(fixed + links[2]->LocalFileName.size(), 259u);
    EXPECT_EQ(links[3]->LocalFileName, "dir\\short.html");
    EXPECT_EQ(site.page->References.size(), 3u) << "the first name found again is the same link";
    // The saved page points at the cut names.
    const std::string saved = test::TempHome::ReadFile(LinkLocalPath(*site.page));
    // The page sits in dir, so its reference to the cut file drops the first four characters
    // "dir\".
    EXPECT_NE(saved.find("\"" + cut.substr(4) + "001\""), std::string::npos) << saved;
}

// Scripts are read for image addresses. A script with src= is a script file, and its body is not
// read. With jsDelete the inline bodies are removed; in both modes the script file's body stays.
TEST(HTMLParser, ReadsScriptsAndDeletesTheirBodiesWhenAsked) {
    const std::string html =
        "<script language=\"JavaScript\">\n  on = new Image(); on.src = \"on.gif\";\n"
        "</SCRIPT><script><!-- \nx.src='c.gif';\n// --></script>"
        "<script src=\"lib.js\">y.src='not.gif';</script><p>";
    static const struct {
        TJavaScriptMode mode;
        const char* saved;
    } cases[] = {
        {jsInterpret, "<script language=\"JavaScript\">on = new Image(); on.src = \"on.gif\";\n"
                      "</SCRIPT><script><!-- \nx.src='c.gif';\n// --></script>"
                      "<script src=\"lib.js\">y.src='not.gif';</script><p>"},
        {jsDelete, "<script language=\"JavaScript\"></SCRIPT><script></script>"
                   "<script src=\"lib.js\">y.src='not.gif';</script><p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Site site;
        site.project.JavaScriptMode = c.mode;
        EXPECT_EQ(site.Parse(html), c.saved);
        // Objects are inserted behind the page as they are found, so the list reads in reverse:
        // lib.js was found last and comes first.
        EXPECT_EQ(site.Order(),
                  (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/dir/lib.js",
                           "http://www.host.com/dir/c.gif", "http://www.host.com/dir/on.gif"}));
        // References keep the order of finding: on.gif is first, lib.js third.
        const TDownloadLink* on = site.page->References.at(0);
        EXPECT_EQ(on->Kind, lkScriptRef);
        EXPECT_EQ(on->TagName, "SCRIPT");
        EXPECT_EQ(site.page->References.at(2)->Kind, lkScriptFile);
    }
}

// The code gets ".class" added and is resolved against the codebase, as is each name of the
// comma-separated archive. A codebase on another scheme (ftp) gives no link. The codebase on the
// same host is rewritten relative to the page.
TEST(HTMLParser, TakesTheLinksOfAnApplet) {
    Site site;
    const std::string saved =
        site.Parse("<applet codebase=\"http://www.host.com/java/\" code=Main "
                   "archive=\"a.jar,lib/b.jar\" width=10></applet>"
                   "<APPLET CODE=\"x/Other.CLASS\"></APPLET><applet codebase=ftp://h/ code=F>");
    EXPECT_EQ(saved, "<applet codebase=\"../java/\" code=Main archive=\"a.jar,lib/b.jar\" "
                     "width=10></applet><APPLET CODE=\"x/Other.CLASS\"></APPLET>"
                     "<applet codebase=ftp://h/ code=F>");
    // Found in the order Main.class, a.jar, lib/b.jar, Other.CLASS, each inserted behind the page,
    // so the store holds them reversed.
    EXPECT_EQ(
        site.Order(),
        (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/dir/x/Other.CLASS",
                 "http://www.host.com/java/lib/b.jar", "http://www.host.com/java/a.jar",
                 "http://www.host.com/java/Main.class"}));
    EXPECT_EQ(site.project.Links[4]->Kind, lkAppletCode);
    EXPECT_EQ(site.project.Links[3]->Kind, lkAppletArchive);
    EXPECT_EQ(site.project.Links[3]->TagName, "APPLET");
}

// When adding a link fails, the exception is re-raised with the link's address in front of the
// store's message.
TEST(HTMLParser, ReportsTheUrlOfALinkThatCannotBeAdded) {
    Site site;
    // Every change of the store throws, so the first link added makes the parse fail.
    site.project.Links.OnChange = [](TDownloadLinks&) { throw Exception("store full"); };
    try {
        site.Parse("text<a href=\"a.html\">");
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Error while Adding http://www.host.com/dir/a.html(store full)");
    }
    // The page text before the failing tag was already written when the error came.
    EXPECT_EQ(test::TempHome::ReadFile(LinkLocalPath(*site.page)), "text")
        << "what came before the failing tag is saved";
}

// The same Site parses three times, and each Parse rewrites the start page's file. A comment
// closed at the end of the data is kept; an open comment or tag at the end is dropped in offline
// mode.
TEST(HTMLParser, ACommentEndingTheDataIsCompleteAndAnUnfinishedTagIsLost) {
    Site site;
    EXPECT_EQ(site.Parse("a<!-- x -->"), "a<!-- x -->");
    EXPECT_EQ(site.Parse("a<!-- x --"), "a");
    EXPECT_EQ(site.Parse("a<b href=\"x\""), "a");
}

// A relative base resolves against the page, and a base with a file name uses its folder. Quotes
// inside a refresh's URL are not part of the address, and blanks and empty entries around archive
// commas are skipped.
TEST(HTMLParser, FindsTheLinksOfRelativeBasesQuotedRefreshesAndSpacedArchives) {
    static const struct {
        const char* html;
        Strings links;     // besides the page, sorted
        const char* saved; // offline mode
    } cases[] = {
        {"<base href=\"sub/\"><a href=\"a.html\">",
         {"http://www.host.com/dir/sub/a.html"},
         "<base><a href=\"sub/a.html\">"},
        {"<base href='/top/' target=t><img src=\"i.gif\">",
         {"http://www.host.com/top/i.gif"},
         "<base target=\"t\"><img src=\"../top/i.gif\">"},
        {"<a href=\"b.html\"><base href=\"../up/x.html\"><a href=\"b.html\">",
         {"http://www.host.com/dir/b.html", "http://www.host.com/up/b.html"},
         "<a href=\"b.html\"><base><a href=\"../up/b.html\">"},
        {"<base href=\"http://other.org/k/\"><a href=\"a.html\">",
         {"http://other.org/k/a.html"},
         "<base><a href=\"../../other.org/k/a.html\">"},
        {"<meta http-equiv=\"refresh\" content=\"0; URL='r2.html'\">",
         {"http://www.host.com/dir/r2.html"},
         "<meta http-equiv=\"refresh\" content=\"0; URL='r2.html'\">"},
        {"<meta http-equiv='Refresh' content='0; url=\"http://www.host.com/r3.html\"'>",
         {"http://www.host.com/r3.html"},
         "<meta http-equiv='Refresh' content='0; url=\"../r3.html\"'>"},
        {"<meta http-equiv=refresh content=\"5;URL= 'r4.html' \">",
         {"http://www.host.com/dir/r4.html"},
         "<meta http-equiv=refresh content=\"5;URL= 'r4.html' \">"},
        {"<applet code=M archive=\"a.jar, b.jar ,  lib/c.jar\">",
         {"http://www.host.com/dir/M.class", "http://www.host.com/dir/a.jar",
          "http://www.host.com/dir/b.jar", "http://www.host.com/dir/lib/c.jar"},
         "<applet code=M archive=\"a.jar, b.jar ,  lib/c.jar\">"},
        {"<applet code=M archive=\" one.jar \">",
         {"http://www.host.com/dir/M.class", "http://www.host.com/dir/one.jar"},
         "<applet code=M archive=\" one.jar \">"},
        {"<applet code=M archive=\"a.jar,,b.jar\">",
         {"http://www.host.com/dir/M.class", "http://www.host.com/dir/a.jar",
          "http://www.host.com/dir/b.jar"},
         "<applet code=M archive=\"a.jar,,b.jar\">"},
        // Character references are part of the page's text, not of the address.
        {"<base href=\"s&amp;t/\" title='say \"hi\" &amp; go'><a href=\"a.html\">",
         {"http://www.host.com/dir/s&t/a.html"},
         "<base title=\"say &#34;hi&#34; &amp; go\"><a href=\"s&amp;t/a.html\">"},
        {"<applet code=\"M&#46;class\" archive=\"x&amp;y.jar\">",
         {"http://www.host.com/dir/M.class", "http://www.host.com/dir/x&y.jar"},
         "<applet code=\"M&#46;class\" archive=\"x&amp;y.jar\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        Site site;
        EXPECT_EQ(site.Parse(c.html), c.saved);
        Strings links = site.Order();
        // The page itself is removed and the rest sorted, so the cases do not depend on the order
        // of insertion.
        links.erase(std::remove(links.begin(), links.end(), site.page->URL()), links.end());
        std::sort(links.begin(), links.end());
        EXPECT_EQ(links, c.links);
    }
}

// Mirror mode must give back exactly the bytes that arrived, in every script mode and piece size.
// That includes carriage returns and pages ending inside a script, a comment or a tag, which
// offline mode drops.
TEST(HTMLParser, MirrorModeSavesEveryByteThePageArrivedWith) {
    static const std::string pages[] = {
        "<script>\r\n\t  a.src='s1.gif';\r\n</script>\r\n<SCRIPT language=js>\n\n<!--\n"
        "b.src='s2.gif';//--></SCRIPT><script src=f.js>  x</script><script>   </script>",
        "  <html >\r\n<!-- note -->\r\n< p>a < b > c <>  <a  href = 'x.html' >\t</a>  \r\n",
        "<p>ends in a script<script>\n  var a = 1;",
        "<p>ends in a comment<!-- not closed",
        "<p>ends in a tag<a href=\"y.html\"",
    };
    static const size_t pieces[] = {0, 1, 2, 5, 64};
    for (TJavaScriptMode mode : {jsInterpret, jsDelete}) {
        for (const std::string& html : pages) {
            for (size_t piece : pieces) {
                SCOPED_TRACE(html.substr(0, 30) + " in pieces of " + std::to_string(piece));
                Site site(pmMirror);
                site.project.JavaScriptMode = mode;
                EXPECT_EQ(site.Parse(html, piece), html);
            }
        }
    }
}

// Removing the folder makes Open fail to create the output file. The parser must then stay
// inactive, and a later Parse must add no links.
TEST(HTMLParser, StaysInactiveWhenThePageFileCannotBeCreated) {
    Site site;
    TDownloadLink* lost = site.AddPage("http://www.host.com/", "gone/x.html");
    std::filesystem::remove_all(LinkLocalPath(*lost).parent_path());
    THTMLParser parser(site.project);
    TMemoryStream input("<a href=\"b.html\">");
    EXPECT_THROW(parser.Open(*lost, input), EStreamError);
    EXPECT_FALSE(parser.Active);
    parser.Parse();
    // Only the start page and the lost page are in the store.
    EXPECT_EQ(site.project.Links.Count(), 2u);
}

namespace {

// Records what the parser offers and claims every tag named "CLAIM".
class ScriptedHTMLPlugins : public IHTMLParserPlugins {
public:
    // Records every non-empty text the parser offers and checks that the page passed is the
    // parser's own page link.
    void HandleText(THTMLParser& parser, TDownloadProject&, TDownloadLink& page,
                    const std::string& text) override {
        EXPECT_EQ(&page, parser.PageLink);
        if (!text.empty()) Offers.push_back("text:" + text);
    }
    // Tag names arrive upper-cased, and the tag text comes without its angle brackets. Returning
    // true claims the tag, so the parser skips its own links for it.
    bool HandleTag(THTMLParser& parser, TDownloadProject&, TDownloadLink&,
                   const std::string& tagName, const std::string& tagText) override {
        Offers.push_back("tag:" + tagName + "|" + tagText);
        if (tagName == "CLAIM") {
            TDownloadLink* added = nullptr;
            // AddPluginLink returns 0 on success and sets the pointer to the added link;
            // plugin.html resolves against the page's folder.
            EXPECT_EQ(parser.AddPluginLink("plugin.html", lkPage, &added), 0);
            EXPECT_NE(added, nullptr);
            return true;
        }
        return false;
    }
    Strings Offers;
};

// Installs the plugins for the lifetime of this object and removes them again, so the global
// plugin setting does not leak into later tests.
class PluginsInstalled {
public:
    explicit PluginsInstalled(IHTMLParserPlugins* plugins) { SetHTMLParserPlugins(plugins); }
    ~PluginsInstalled() { SetHTMLParserPlugins(nullptr); }
};

class ScriptedParserPlugin : public IParserPlugin {
public:
    // The parser hands itself over through this call before Parse; Parse uses the pointer to add
    // links.
    void SetAddLinkCallback(THTMLParser& parser) override { Parser = &parser; }
    void Parse(TDownloadProject&, TDownloadLink&, TStream& document,
               const std::string& localFile) override {
        // Records the local file name the parser passes, so the test can compare it with the
        // document's path.
        LocalFile = localFile;
        // Reads the whole document from the start, whatever its position, and adds one object per
        // blank-separated word.
        std::string text(static_cast<size_t>(document.Size()), '\0');
        document.SetPosition(0);
        document.ReadBuffer(text.data(), text.size());
        for (const std::string& url : SplitAtChar(text, ' '))
            Results.push_back(Parser->AddPluginLink(url, lkObject, nullptr));
    }
    THTMLParser* Parser = nullptr;
    std::string LocalFile;
    std::vector<int32_t> Results;
};

} // namespace

// The claimed tag's href x.html is never added, but its text is saved unchanged. "< b >" is no tag
// and reaches the plugins as text of its own, after the blank before it.
TEST(HTMLParser, OffersTextAndTagsToHtmlPlugins) {
    Site site;
    ScriptedHTMLPlugins plugins;
    PluginsInstalled installed(&plugins);
    const std::string saved = site.Parse("hi<claim href=\"x.html\"> < b ><a href=y.html>");
    EXPECT_EQ(saved, "hi<claim href=\"x.html\"> < b ><a href=y.html>") << "a claimed tag stays";
    EXPECT_EQ(plugins.Offers, (Strings{"text:hi", "tag:CLAIM|claim href=\"x.html\"",
                                       "text: ", "text:< b >", "tag:A|a href=y.html"}));
    EXPECT_EQ(site.Order(),
              (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/dir/plugin.html",
                       "http://www.host.com/dir/y.html"}));
}

// A plugin adds links through the parser. They resolve against the document's own folder, "doc/",
// and go in behind the document. When the store throws, the result is kAddPluginLinkFailed and no
// exception comes out.
TEST(HTMLParser, ParserPluginsAddLinksThroughTheCallback) {
    Site site;
    TDownloadLink* document = site.AddPage("http://www.host.com/", "doc/file.pdf");
    ScriptedParserPlugin plugin;
    THTMLParser parser(site.project);
    TMemoryStream stream("a.gif http://other.org/b.gif");
    parser.ParseWithPlugin(plugin, *document, stream);
    // Both links were added, so both results are 0.
    EXPECT_EQ(plugin.Results, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(plugin.LocalFile, LinkLocalPath(*document).string());
    EXPECT_EQ(site.Order(),
              (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/doc/file.pdf",
                       "http://other.org/b.gif", "http://www.host.com/doc/a.gif"}));

    // From now on every change of the store fails, which the next plugin call must report through
    // its result.
    site.project.Links.OnChange = [](TDownloadLinks&) { throw Exception("no"); };
    TMemoryStream more("c.gif");
    parser.ParseWithPlugin(plugin, *document, more);
    EXPECT_EQ(plugin.Results.back(), kAddPluginLinkFailed);
}

// A script file is read for image addresses resolved against its own folder, js/; "/b.gif" goes to
// the host's root.
TEST(HTMLParser, ParsesScriptFilesAgainstTheirOwnAddress) {
    Site site;
    TDownloadLink* script = site.AddPage("http://www.host.com/", "js/menu.js");
    THTMLParser parser(site.project);
    TMemoryStream stream("a.src = 'img/a.gif';\nb.src = '/b.gif';\n");
    // The stream is left at its end, as after writing, and the parser must still read it from the
    // start.
    stream.Seek(0, SeekOrigin::End);
    parser.ParseScriptFile(*script, stream);
    EXPECT_EQ(site.Order(),
              (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/js/menu.js",
                       "http://www.host.com/b.gif", "http://www.host.com/js/img/a.gif"}));
    EXPECT_EQ(script->References.at(0)->Kind, lkScriptRef);
    EXPECT_EQ(script->References.at(0)->TagName, "SCRIPT");
}

// Each page is parsed whole, then in pieces of sizes up to 8192, in both script modes, and must
// save the same file and give the same links. The 300 links inside the long comment must never be
// found, wherever the piece boundaries fall in it.
TEST(HTMLParser, PiecesOfAnySizeGiveTheSameFileAndLinks) {
    std::string longComment = "<!--";
    for (int i = 0; i < 300; ++i)
        longComment += " <a href=\"no" + std::to_string(i) + ".html\">";
    longComment += "-->";
    static const std::string pages[] = {
        "<html><head><title>T</title><base href=\"http://www.host.com/b/\" target=x></head>\n"
        "<body background=bg.gif><a href=\"one.html#a\">1</a> <img src=\"p.gif\" alt=x>"
        "<a href=\"http://other.org/\">o</a> a < b > c <> <a\nhref='two.html'></body></html>",
        "<script>\n\n  a.src='s1.gif';\n</script><script>b.src='s2.gif';</SCRIPT>"
        "<script language=js><!--\nc.src='s3.gif';//--></script><script src=f.js>x</script>"
        "<script>  </script><script>",
        "<meta http-equiv=refresh content=\"1;URL=n.html\"><applet code=A archive=\"a.jar,b.jar\">"
        "</applet><frame src=f.html><a href=\"#top\"><a href=mailto:x@y>" +
            longComment + "<a href=\"after.html\"><p",
        "<!- not a comment -><!--><a href=x.html><!---->text<!-- a --><a href=y.html>"};
    static const size_t pieces[] = {1, 2, 3, 7, 64, 8192};
    for (TJavaScriptMode mode : {jsInterpret, jsDelete}) {
        for (const std::string& html : pages) {
            Site whole;
            whole.project.JavaScriptMode = mode;
            const std::string expected = whole.Parse(html);
            const std::string expectedLinks = whole.Snapshot();
            // At least two links besides the page, so the comparison cannot pass on an empty
            // store.
            EXPECT_GT(whole.project.Links.Count(), 2u);
            for (size_t piece : pieces) {
                SCOPED_TRACE(html.substr(0, 40) + " in pieces of " + std::to_string(piece));
                Site site;
                site.project.JavaScriptMode = mode;
                EXPECT_EQ(site.Parse(html, piece), expected);
                EXPECT_EQ(site.Snapshot(), expectedLinks);
            }
        }
    }
}

// A long page costs the memory of its unread tail only, and gives the same file and links as
// one parsed with everything kept.
TEST(HTMLParser, ALongPageIsForgottenAsItIsParsed) {
    // A page of about 1.5 MB. It opens with a 100000-character comment and repeats links modulo
    // 40, 30 and 20, so the store stays small while the text grows.
    std::string html = "<html><body><!--" + std::string(100000, 'c') + "-->";
    for (int i = 0; html.size() < 1500000; ++i)
        html += "<p>text " + std::to_string(i) + " <a href=\"p" + std::to_string(i % 40) +
                ".html\">n</a><script>a.src='s" + std::to_string(i % 30) + ".gif';</script><!-- " +
                std::string(300, 'x') + " --><style>b{background:url(" + std::to_string(i % 20) +
                ".png)}</style></p>\n";
    html += "</body></html>";
    for (TProjectMode mode : {pmOffline, pmMirror}) {
        SCOPED_TRACE(mode);
        Site kept(mode);
        // A parse in 8192-byte pieces that keeps all input is the reference.
        const std::string expected = kept.Parse(html, 8192);
        Site forgetting(mode);
        size_t largest = 0;
        // The same parse, but the input drops what was parsed after each pass and its peak size is
        // recorded.
        EXPECT_EQ(forgetting.Parse(html, 8192, nullptr, &largest), expected);
        EXPECT_EQ(forgetting.Snapshot(), kept.Snapshot());
        EXPECT_GT(forgetting.project.Links.Count(), 80u);
        // The long comment must be held whole once; nothing else grows with the page.
        EXPECT_LT(largest, 256u * 1024) << "of a page of " << html.size();
        // Parsed in one pass, the file is written in many blocks: the same bytes in order.
        Site whole(mode);
        EXPECT_EQ(whole.Parse(html), expected);
        EXPECT_EQ(whole.Snapshot(), kept.Snapshot());
        if (mode == pmMirror) {
            EXPECT_EQ(expected, html);
        }
    }
}

// Addresses are read from style elements and style attributes. In offline mode they are rewritten
// in place; data: values and commented addresses are left alone. Mirror mode keeps the page and
// finds the same links.
TEST(HTMLParser, ReadsStyleElementsAndAttributesAndRewritesTheirAddresses) {
    const std::string html =
        "<html><head><STYLE type=\"text/css\">\n"
        "@import \"http://www.host.com/dir/print.css\";\n"
        "body { background: url( '/img/bg.png' ) } /* url(no.png) */\n"
        "h1 { background: url(data:image/gif;base64,R0) }\n"
        "</style></head>"
        "<body><p STYLE=\"background: url(http://www.host.com/dir/pics/a%20b.gif)\">x</p>"
        "<a href=\"a.html\" style='list-style: url(\"q.png?v=1\")'>a</a>"
        "<img src=\"i.gif\" style=\"cursor:url(http://other.org/c.cur),auto\">"
        "<style></style></body></html>";
    const std::string rewritten =
        "<html><head><STYLE type=\"text/css\">\n"
        "@import \"print.css\";\n"
        "body { background: url( '../img/bg.png' ) } /* url(no.png) */\n"
        "h1 { background: url(data:image/gif;base64,R0) }\n"
        "</style></head>"
        "<body><p STYLE=\"background: url(pics/a%20b.gif)\">x</p>"
        "<a href=\"a.html\" style='list-style: url(\"q.png,v=1\")'>a</a>"
        "<img src=\"i.gif\" style=\"cursor:url(../../other.org/c.cur),auto\">"
        "<style></style></body></html>";
    for (TProjectMode mode : {pmOffline, pmMirror}) {
        SCOPED_TRACE(int(mode));
        Site site(mode);
        EXPECT_EQ(site.Parse(html), mode == pmMirror ? html : rewritten);
        // Embedded objects of the page: inserted behind it, one level below it.
        EXPECT_EQ(
            site.Order(),
            (Strings{"http://www.host.com/dir/index.html", "http://other.org/c.cur",
                     "http://www.host.com/dir/i.gif", "http://www.host.com/dir/q.png?v=1",
                     "http://www.host.com/dir/pics/a%20b.gif", "http://www.host.com/img/bg.png",
                     "http://www.host.com/dir/print.css", "http://www.host.com/dir/a.html"}));
        for (const char* url :
             {"http://www.host.com/dir/print.css", "http://www.host.com/img/bg.png",
              "http://www.host.com/dir/q.png?v=1", "http://other.org/c.cur"}) {
            const TDownloadLink* link = site.project.Links.AlreadyFound(url);
            ASSERT_NE(link, nullptr) << url;
            EXPECT_EQ(link->Kind, lkObject) << url;
            EXPECT_EQ(link->Level, site.page->Level + 1) << url;
            EXPECT_EQ(link->ReferencedBy, std::vector<TDownloadLink*>{site.page}) << url;
        }
        EXPECT_EQ(site.project.Links.AlreadyFound("http://www.host.com/img/bg.png")->TagName,
                  "STYLE");
        // The cursor file on other.org is one step away from the start host.
        EXPECT_EQ(site.project.Links.AlreadyFound("http://other.org/c.cur")->ExternalLevel, 1);
        // In pieces of any size the page and its links come out the same.
        const std::string links = site.Snapshot();
        // The page's own snapshot, taken above, is the reference for every piece size.
        for (size_t piece : {1, 2, 3, 7, 64}) {
            Site pieces(mode);
            EXPECT_EQ(pieces.Parse(html, piece), mode == pmMirror ? html : rewritten) << piece;
            EXPECT_EQ(pieces.Snapshot(), links) << piece;
        }
    }
}

// With ParseStyleSheets off, style text is copied unchanged and yields no links; the ordinary href
// is still rewritten.
TEST(HTMLParser, LeavesStylesAloneWhenStyleSheetsAreNotRead) {
    const std::string html = "<style>p { background: url(http://www.host.com/dir/bg.png) } "
                             "a > b { color: red }</style>"
                             "<p style=\"background:url(http://www.host.com/dir/p.png)\">"
                             "<a href=\"http://www.host.com/dir/a.html\">a</a>";
    Site site;
    site.project.ParseStyleSheets = false;
    EXPECT_EQ(site.Parse(html), "<style>p { background: url(http://www.host.com/dir/bg.png) } "
                                "a > b { color: red }</style>"
                                "<p style=\"background:url(http://www.host.com/dir/p.png)\">"
                                "<a href=\"a.html\">a</a>");
    EXPECT_EQ(site.Order(),
              (Strings{"http://www.host.com/dir/index.html", "http://www.host.com/dir/a.html"}));
}

// A link of kind lkObject with type text/css is parsed as a style sheet. Its addresses resolve
// against css/, its own folder, and become objects one level below it. In offline mode only the
// absolute and root-relative addresses change; "?" becomes "," and the "#a" is kept. The unclosed
// tail.png is no link, which leaves five references.
TEST(HTMLParser, ReadsAStyleSheetAgainstItsOwnAddressAndFolder) {
    const std::string css = "@import \"more.css\";\n"
                            "body { background: url(../img/bg.png) }\n"
                            "@font-face { src: url(\"fonts/f.woff2\") format(\"woff2\") }\n"
                            "h1 { background: url(http://www.host.com/img/h1.png) } /* url(x) */\n"
                            "i { background: url(\"/img/q.png?x=1#a\") }\n"
                            "b { background: url(tail.png";
    const std::string rewritten = "@import \"more.css\";\n"
                                  "body { background: url(../img/bg.png) }\n"
                                  "@font-face { src: url(\"fonts/f.woff2\") format(\"woff2\") }\n"
                                  "h1 { background: url(../img/h1.png) } /* url(x) */\n"
                                  "i { background: url(\"../img/q.png,x=1#a\") }\n"
                                  "b { background: url(tail.png";
    const Strings order = {
        "http://www.host.com/dir/index.html",    "http://www.host.com/css/site.css?v=1",
        "http://www.host.com/img/q.png?x=1",     "http://www.host.com/img/h1.png",
        "http://www.host.com/css/fonts/f.woff2", "http://www.host.com/img/bg.png",
        "http://www.host.com/css/more.css"};
    for (TProjectMode mode : {pmOffline, pmMirror}) {
        for (size_t piece : {0, 1, 2, 3, 7, 64}) {
            SCOPED_TRACE(std::to_string(mode) + " in pieces of " + std::to_string(piece));
            Site site(mode);
            TDownloadLink* sheet = site.AddPage("http://www.host.com/", "css/site.css?v=1");
            // These three fields make the parser treat the link as a style sheet one level below
            // the start page.
            sheet->Kind = lkObject;
            sheet->Level = 1;
            sheet->ContentType = "text/css";
            EXPECT_EQ(site.Parse(css, piece, sheet), mode == pmMirror ? css : rewritten);
            EXPECT_EQ(site.Order(), order);
            for (TDownloadLink* link : sheet->References) {
                EXPECT_EQ(link->Kind, lkObject) << link->URL();
                EXPECT_EQ(link->Level, 2) << link->URL();
                EXPECT_EQ(link->ReferencedBy, std::vector<TDownloadLink*>{sheet}) << link->URL();
            }
            EXPECT_EQ(sheet->References.size(), 5u);
        }
    }
}

namespace {

// The store's links other than the page, as "URL kind", sorted.
Strings FoundLinks(const Site& site) {
    // Each line is "URL kind", with the kind as a number, sorted so the cases can list links in
    // any order.
    Strings found;
    site.project.Links.ForEach([&](TDownloadLink* link) {
        if (link != site.page) found.push_back(link->URL() + " " + std::to_string(link->Kind));
    });
    std::sort(found.begin(), found.end());
    return found;
}

struct ModernCase {
    const char* html;
    const char* saved; // offline mode
    Strings links;     // "URL kind", sorted
    // False runs the case with ModernLinks off.
    bool modern = true;
};

// Kind suffixes in the same " number" form FoundLinks writes.
const std::string kObject = " " + std::to_string(lkObject);
const std::string kPage = " " + std::to_string(lkPage);
const std::string kHost = "http://www.host.com/";

// Cases for the attributes and tags of current pages. With ModernLinks on they add links for
// srcset candidates, lazy-loading data- attributes, media sources, frames, link rel kinds, social
// pictures in meta, SVG references and form actions, each rewritten where it stands. The last case
// turns the option off: only the classic link of each tag remains, and an iframe then counts as an
// object, an icon as a page.
const ModernCase kModernCases[] = {
    // Every candidate of a srcset, descriptors and commas kept; sizes holds no address.
    {"<img srcset=\"/i/a.jpg 480w, /i/b.jpg 800w,/i/c.jpg 2x\" sizes=\"(max-width: 6px) 4px\">",
     "<img srcset=\"../i/a.jpg 480w, ../i/b.jpg 800w,../i/c.jpg 2x\" "
     "sizes=\"(max-width: 6px) 4px\">",
     {kHost + "i/a.jpg" + kObject, kHost + "i/b.jpg" + kObject, kHost + "i/c.jpg" + kObject}},
    // A URL runs to a blank: its commas are its own, commas after it part the candidates.
    {"<img srcset=\"/i/a,b.jpg 1x,/i/c.jpg 2x\">",
     "<img srcset=\"../i/a,b.jpg 1x,../i/c.jpg 2x\">",
     {kHost + "i/a%2Cb.jpg" + kObject, kHost + "i/c.jpg" + kObject}},
    {"<img srcset='/i/x.jpg,  /i/y.jpg 2x,'>",
     "<img srcset='../i/x.jpg,  ../i/y.jpg 2x,'>",
     {kHost + "i/x.jpg" + kObject, kHost + "i/y.jpg" + kObject}},
    {"<img srcset=\"\"><img srcset=\" , \" sizes=\"50vw\">",
     "<img srcset=\"\"><img srcset=\" , \" sizes=\"50vw\">",
     {}},
    // A comma inside a descriptor's parentheses parts nothing; "&amp;" is an address's "&".
    {"<img srcset=\"/i/a.jpg 1x (a, b), /i/b.jpg 2x\" data-src=\"/i/q.jpg?x=1&amp;y=2\">",
     "<img srcset=\"../i/a.jpg 1x (a, b), ../i/b.jpg 2x\" data-src=\"../i/q.jpg,x=1&amp;y=2\">",
     {kHost + "i/a.jpg" + kObject, kHost + "i/b.jpg" + kObject,
      kHost + "i/q.jpg?x=1&y=2" + kObject}},
    {"<img\nsrcset=\"/i/n.jpg 1x\">",
     "<img\nsrcset=\"../i/n.jpg 1x\">",
     {kHost + "i/n.jpg" + kObject}},
    // One tag, several links, each rewritten where it stands.
    {"<img src=\"/i/s.jpg\" srcset=\"/i/s.jpg 1x, /i/t.jpg 2x\" data-src=\"/i/u.jpg\">",
     "<img src=\"../i/s.jpg\" srcset=\"../i/s.jpg 1x, ../i/t.jpg 2x\" data-src=\"../i/u.jpg\">",
     {kHost + "i/s.jpg" + kObject, kHost + "i/t.jpg" + kObject, kHost + "i/u.jpg" + kObject}},
    {"<IMG DATA-SRCSET=\"/i/l1.jpg 1x, /i/l2.jpg 2x\" data-original=/i/o.jpg class=lazy>",
     "<IMG DATA-SRCSET=\"../i/l1.jpg 1x, ../i/l2.jpg 2x\" data-original=../i/o.jpg class=lazy>",
     {kHost + "i/l1.jpg" + kObject, kHost + "i/l2.jpg" + kObject, kHost + "i/o.jpg" + kObject}},
    {"<picture><source srcset=\"/i/p.webp\" type=\"image/webp\" data-srcset=\"/i/q.webp 2x\">"
     "<source data-src=\"/i/r.avif\"></picture>",
     "<picture><source srcset=\"../i/p.webp\" type=\"image/webp\" data-srcset=\"../i/q.webp 2x\">"
     "<source data-src=\"../i/r.avif\"></picture>",
     {kHost + "i/p.webp" + kObject, kHost + "i/q.webp" + kObject, kHost + "i/r.avif" + kObject}},
    {"<video src=\"/m/v.webm\" poster=\"/i/poster.jpg\" controls>"
     "<source src=\"/m/v.mp4\" type=video/mp4><track src=\"/m/v.vtt\" kind=captions></video>",
     "<video src=\"../m/v.webm\" poster=\"../i/poster.jpg\" controls>"
     "<source src=\"../m/v.mp4\" type=video/mp4><track src=\"../m/v.vtt\" kind=captions></video>",
     {kHost + "i/poster.jpg" + kObject, kHost + "m/v.mp4" + kObject, kHost + "m/v.vtt" + kObject,
      kHost + "m/v.webm" + kObject}},
    {"<audio src=\"/m/a.ogg\"></audio>",
     "<audio src=\"../m/a.ogg\"></audio>",
     {kHost + "m/a.ogg" + kObject}},
    // A frame is a page; an object's data and an embed are embedded files.
    {"<iframe src=\"/f/frame.html\" width=3></iframe>",
     "<iframe src=\"../f/frame.html\" width=3></iframe>",
     {kHost + "f/frame.html" + kPage}},
    {"<object data=\"/o/film.swf\" type=\"application/x-shockwave-flash\"></object>",
     "<object data=\"../o/film.swf\" type=\"application/x-shockwave-flash\"></object>",
     {kHost + "o/film.swf" + kObject}},
    {"<embed src=\"/o/e.svg\">", "<embed src=\"../o/e.svg\">", {kHost + "o/e.svg" + kObject}},
    // Icons, preloads and manifests are embedded files; alternates and style sheets pages.
    {"<link rel=\"shortcut icon\" href=\"/favicon.ico\">"
     "<link href=\"/i/touch.png\" REL=apple-touch-icon sizes=\"180x180\">"
     "<link rel=preload href=\"/f/font.woff2\" as=font>"
     "<link rel=\"modulepreload\" href=\"/js/m.js\">"
     "<link rel=\"manifest\" href=\"/site.webmanifest\">",
     "<link rel=\"shortcut icon\" href=\"../favicon.ico\">"
     "<link href=\"../i/touch.png\" REL=apple-touch-icon sizes=\"180x180\">"
     "<link rel=preload href=\"../f/font.woff2\" as=font>"
     "<link rel=\"modulepreload\" href=\"../js/m.js\">"
     "<link rel=\"manifest\" href=\"../site.webmanifest\">",
     {kHost + "f/font.woff2" + kObject, kHost + "favicon.ico" + kObject,
      kHost + "i/touch.png" + kObject, kHost + "js/m.js" + kObject,
      kHost + "site.webmanifest" + kObject}},
    {"<link rel=\"alternate\" hreflang=\"de\" href=\"/de/index.html\">"
     "<link rel=\"stylesheet\" href=\"/css/s.css\">",
     "<link rel=\"alternate\" hreflang=\"de\" href=\"../de/index.html\">"
     "<link rel=\"stylesheet\" href=\"../css/s.css\">",
     {kHost + "css/s.css" + kPage, kHost + "de/index.html" + kPage}},
    // The picture of a page for the social sites, whichever attribute comes first.
    {"<meta property=\"og:image\" content=\"http://www.host.com/i/og.png\">"
     "<meta content=\" http://www.host.com/i/tw.png\" name=\"twitter:image\">"
     "<meta name=\"description\" content=\"/i/no.png\">",
     "<meta property=\"og:image\" content=\"../i/og.png\">"
     "<meta content=\" ../i/tw.png\" name=\"twitter:image\">"
     "<meta name=\"description\" content=\"/i/no.png\">",
     {kHost + "i/og.png" + kObject, kHost + "i/tw.png" + kObject}},
    {"<svg><image href=\"/i/s.svg\" /><use xlink:href=\"/i/sprite.svg#icon\"></use></svg>",
     "<svg><image href=\"../i/s.svg\" /><use xlink:href=\"../i/sprite.svg#icon\"></use></svg>",
     {kHost + "i/s.svg" + kObject, kHost + "i/sprite.svg" + kObject}},
    {"<svg><use href=\"/i/u.svg#x\"/><image xlink:href=\"/i/x.png\"></svg>",
     "<svg><use href=\"../i/u.svg#x\"/><image xlink:href=\"../i/x.png\"></svg>",
     {kHost + "i/u.svg" + kObject, kHost + "i/x.png" + kObject}},
    // A form's action is a page it names; nothing is ever sent to it.
    {"<form method=post action=\"/cgi/find.cgi\"><input name=q></form>",
     "<form method=post action=\"../cgi/find.cgi\"><input name=q></form>",
     {kHost + "cgi/find.cgi" + kPage}},
    // Without the option a tag gives the one link it always gave.
    {"<img srcset=\"/i/a.jpg 1x\" data-src=\"/i/b.jpg\"><iframe src=\"/f/x.html\">"
     "<link rel=icon href=\"/favicon.ico\"><form action=\"/cgi/f.cgi\">",
     "<img srcset=\"/i/a.jpg 1x\" data-src=\"/i/b.jpg\"><iframe src=\"../f/x.html\">"
     "<link rel=icon href=\"../favicon.ico\"><form action=\"/cgi/f.cgi\">",
     {kHost + "f/x.html" + kObject, kHost + "favicon.ico" + kPage},
     false},
};

} // namespace

// Every case in pieces of sizes 0 (whole) to 4096, so candidate lists and attribute values get
// split across passes.
TEST(HTMLParser, FindsAndRewritesTheLinksOfTodaysPages) {
    static const size_t pieces[] = {0, 1, 2, 3, 7, 4096};
    for (const ModernCase& c : kModernCases) {
        for (size_t piece : pieces) {
            SCOPED_TRACE(std::string(c.html) + " in pieces of " + std::to_string(piece));
            Site site;
            site.project.ModernLinks = c.modern;
            EXPECT_EQ(site.Parse(c.html, piece), c.saved);
            EXPECT_EQ(FoundLinks(site), c.links);
            // Each link is recorded once as the page's reference, however often the tag names it.
            EXPECT_EQ(site.page->References.size(), c.links.size());
        }
    }
}

// 300 srcset candidates make the tag longer than 8192 bytes, so in pieces the attribute spans many
// passes.
TEST(HTMLParser, ALongSrcsetSplitAcrossReadsGivesEveryCandidate) {
    std::string srcset;
    std::string saved;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        srcset +=
            (i ? ", /i/long-name-of-picture-" : "/i/long-name-of-picture-") + n + ".jpg " + n + "w";
        saved += (i ? ", ../i/long-name-of-picture-" : "../i/long-name-of-picture-") + n + ".jpg " +
                 n + "w";
    }
    const std::string html = "<p>x</p><img alt=\"\" srcset=\"" + srcset + "\" sizes=\"100vw\">";
    // Makes sure the tag really exceeds 8192 bytes.
    ASSERT_GT(html.size(), 8192u);
    Site whole;
    EXPECT_EQ(whole.Parse(html), "<p>x</p><img alt=\"\" srcset=\"" + saved + "\" sizes=\"100vw\">");
    EXPECT_EQ(whole.project.Links.Count(), 301u);
    // Passing largest makes the input drop what was parsed after each pass, so the parser must
    // keep the unfinished tag itself.
    for (size_t piece : {size_t{1}, size_t{4096}, size_t{5000}}) {
        SCOPED_TRACE(piece);
        Site site;
        size_t largest = 0;
        EXPECT_EQ(site.Parse(html, piece, nullptr, &largest),
                  test::TempHome::ReadFile(LinkLocalPath(*whole.page)));
        EXPECT_EQ(site.Snapshot(), whole.Snapshot());
    }
}

TEST(HTMLParser, RelativeLocalPathNamesTheSavedFileFromThePagesFolder) {
    struct Case {
        std::string hostDir;
        std::string localName;
        bool folderDocuments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"www.host.com\\", "dir\\a.html", false, "a.html"},
        {"www.host.com\\", "dir\\sub\\b.gif", false, "sub/b.gif"},
        {"www.host.com\\", "img\\x.gif", false, "../img/x.gif"},
        {"other.org\\", "x\\y.html", false, "../../other.org/x/y.html"},
        // Folders match without regard to case; the link's own spelling is kept.
        {"WWW.Host.com\\", "DIR\\Sub\\c.html", false, "Sub/c.html"},
        {"www.host.com\\", "dir/sub\\d.html", false, "sub/d.html"},
        // Names of dots only are saved as underscores.
        {"www.host.com\\", "..\\.\\e.html", false, "../__/_/e.html"},
        {"www.host.com\\", "dir\\sub\\", false, "sub/"},
        {"www.host.com\\", "dir\\sub\\", true, "sub/index.html"},
        {"www.host.com\\", "dir\\", false, ""},
        {"www.host.com\\", "dir\\", true, "index.html"},
        // A link without a part of its own names the destination folder.
        {"", "", false, "../..//"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostDir + c.localName);
        Site site;
        site.project.LinkFolderDocuments = c.folderDocuments;
        TDownloadLink link(&site.project);
        link.HostDir = c.hostDir;
        link.LocalFileName = c.localName;
        // The local name is passed again as the third argument, so the path names exactly the file
        // set on the link.
        EXPECT_EQ(RelativeLocalPath(*site.page, link, c.localName), c.expected);
    }
}
