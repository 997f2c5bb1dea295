// The bookmark and favourite menus of the main window, driven by the accessible names of
// their entries over a bookmark export and a Favorites folder on disk.
#include "Named.h"
#include "ProgramWindow.h"
#include "platform/Shell.h"
#include "project/ProjectManagement.h"
#include "support/TempHome.h"

#include <QAction>
#include <QMenu>
#include <QtTest>
#include <memory>

using namespace glimar;
using glimar::test::ActionNamed;
using glimar::test::Named;
using glimar::test::Program;

namespace {

// Upper bound for the QTRY waits on the menus, which fill in only after the import that starts
// with the program.
constexpr int kDeadlineMs = 20000;

// Wraps entries in a Netscape bookmark export whose top list holds one folder, "Bookmarks bar", so
// each entry ends up one menu below the Bookmarks menu.
std::string ChromeExport(const std::string& entries) {
    return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
           "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
           "    <DT><H3 ADD_DATE=\"1700000000\" PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks "
           "bar</H3>\n"
           "    <DL><p>\n" +
           entries + "    </DL><p>\n</DL><p>\n";
}

// The title goes in as written, so HTML entities such as &amp; reach the importer undecoded.
std::string Mark(const std::string& url, const std::string& title) {
    return "        <DT><A HREF=\"" + url + "\" ADD_DATE=\"1700000000\">" + title + "</A>\n";
}

// Captions pass through gui::AccessibleCaption and separators are left out, so expectations are
// written as the plain names the other lookups use.
QStringList Captions(QMenu* menu) {
    QStringList captions;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) captions << gui::AccessibleCaption(action->text());
    }
    return captions;
}

} // namespace

class BookmarkMenuTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempHome> home_; // also the Favorites folder

    // Bookmarks from a file and favourites from a folder at start, and a template to make
    // projects from, chosen with a destination.
    void Prepare(Program& program) {
        // Picks the first child of top-level node 2, the node init adds "Plain" under, so that
        // node's Children must not be empty.
        program.dialogs.OnTemplate = [](TProjectTree& tree, int) {
            return app::TTemplateChoice{.Template = tree.TopLevelNode(2)->Children.front().get()};
        };
        // Destinations go to a copy folder inside the temporary home, with a trailing slash.
        program.dialogs.OnDestination = [this](const std::string&, bool&) {
            return std::optional<std::string>((home_->Path() / "copy").string() + "/");
        };
    }

private slots:
    // Each test gets a fresh home: an export with two marks and a "Deep" folder holding "Bottom",
    // a favourite with CRLF line ends, and settings that load bookmarks from that export file and
    // favourites at start.
    void init() {
        home_ = std::make_unique<test::TempHome>();
        const auto file = home_->WriteFile(
            "export.html",
            ChromeExport(Mark("http://acdc.example/", "AC/DC / Live") +
                         Mark("http://fish.example/", "Fish &amp; Chips") +
                         "        <DT><H3>Deep</H3>\n        <DL><p>\n" +
                         Mark("http://bottom.example/", "Bottom") + "        </DL><p>\n"));
        home_->WriteFile("Favorites/Sites/Site.url",
                         "[InternetShortcut]\r\nURL=http://site.example/\r\n");
        home_->WriteFile("HttpGlimar.ini",
                         "[Settings]\nbLoadBookmOnStartUp=1\nbBookmUserSelect=0\n"
                         "bBookmNetscpDir=0\nbLoadFavOnStartUp=1\nstrBookmOther=" +
                             file.string() + "\n");
        // A saved project under top-level node 2 gives the template choice something to pick.
        TProjectTree tree;
        LoadProjectTree(tree);
        TProjectNode* node = tree.TopLevelNode(2)->AddChild("Plain", nkProject);
        node->Project = std::make_unique<TDownloadProject>();
        node->Project->SaveToFile(tree.DiskBase(node) + ".prj");
    }
    void cleanup() { home_.reset(); }

    void MenusShowTheImportedEntriesByName() {
        Program program;
        QVERIFY(program.WaitStarted());
        // "Bottom" sits in the nested folder, so its action appearing is the sign the import has
        // filled the menus.
        QTRY_VERIFY_WITH_TIMEOUT(ActionNamed(&program.window, "Bottom"), kDeadlineMs);

        auto* bookmarks = Named<QMenu>(&program.window, "Bookmarks");
        QVERIFY(bookmarks);
        QCOMPARE(Captions(bookmarks), QStringList({"Update Bookmarks", "Bookmarks bar"}));
        auto* bar = Named<QMenu>(bookmarks, "Bookmarks bar");
        QVERIFY(bar);
        QCOMPARE(Captions(bar), QStringList({"Deep", "AC/DC / Live", "Fish & Chips"}));
        // An "&" in a title is shown as written, not taken for a mnemonic.
        QCOMPARE(ActionNamed(bar, "Fish & Chips")->text(), QString("Fish && Chips"));
        QCOMPARE(ActionNamed(bar, "AC/DC / Live")->toolTip(), QString("http://acdc.example/"));

        auto* favorites = Named<QMenu>(&program.window, "Favorites");
        QVERIFY(favorites);
        QCOMPARE(Captions(favorites), QStringList({"Update Favorites", "Sites"}));
        QCOMPARE(Captions(Named<QMenu>(favorites, "Sites")), QStringList({"Site"}));
    }

    void ChoosingAnEntryMakesAProject() {
        Program program;
        QVERIFY(program.WaitStarted());
        Prepare(program);
        QTRY_VERIFY_WITH_TIMEOUT(ActionNamed(&program.window, "AC/DC / Live"), kDeadlineMs);
        ActionNamed(&program.window, "AC/DC / Live")->trigger();
        ActionNamed(&program.window, "Site")->trigger();
        TProjectTree& tree = program.controller.Tree();
        // The slashes of the bookmark title become underscores in the node name, so "AC/DC / Live"
        // is found as "AC_DC _ Live" under Quick Projects; the node made last, from the favourite,
        // ends up selected.
        TProjectNode* fromBookmark = FindNode(tree, "/Quick Projects/AC_DC _ Live");
        QVERIFY(fromBookmark);
        QCOMPARE(fromBookmark->Project->URL, std::string("http://acdc.example/"));
        TProjectNode* fromFavorite = FindNode(tree, "/Quick Projects/Site");
        QVERIFY(fromFavorite);
        QCOMPARE(fromFavorite->Project->URL, std::string("http://site.example/"));
        QCOMPARE(program.controller.SelectedNode(), fromFavorite);
    }

    void UpdateCommandsImportAnew() {
        Program program;
        QVERIFY(program.WaitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ActionNamed(&program.window, "Bottom"), kDeadlineMs);
        // The files are rewritten after start; the update commands must read them again, and the
        // new .url uses bare LF line ends.
        home_->WriteFile("export.html", ChromeExport(Mark("http://new.example/", "Newer")));
        home_->WriteFile("Favorites/Sites/Other.url",
                         "[InternetShortcut]\nURL=http://other.example/\n");
        ActionNamed(&program.window, "Update Bookmarks")->trigger();
        ActionNamed(&program.window, "Update Favorites")->trigger();
        QVERIFY(ActionNamed(&program.window, "Newer"));
        // "Bottom" is absent from the new export, so its disappearance shows the menu is rebuilt
        // rather than added to.
        QVERIFY(!ActionNamed(&program.window, "Bottom"));
        QCOMPARE(Captions(Named<QMenu>(&program.window, "Sites")), QStringList({"Other", "Site"}));
    }
};

// QTEST_MAIN provides main with a Qt application object for the test.
QTEST_MAIN(BookmarkMenuTest)
#include "BookmarkMenuTest.moc"
