// The structure panel during and after a run on a real site: the site's files in the view,
// its columns, the sync bar, and the view's commands found by their captions.
#include "Named.h"
#include "ProgramWindow.h"
#include "app/MainController.h"
#include "gui/MainWindow.h"
#include "gui/Translation.h"
#include "project/ProjectManagement.h"
#include "services/MessageTable.h"
#include "support/ScriptedDialogs.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace glimar;
using glimar::test::ActionNamed;
using glimar::test::MakeProject;
using glimar::test::Named;
using glimar::test::Program;

namespace {

// Upper bound in milliseconds for each QTRY wait on the program, the run and the start button.
constexpr int kDeadlineMs = 20000;

// The row of that name under parent, or an invalid index.
QModelIndex RowNamed(QAbstractItemModel* model, const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name) return index;
    }
    return {};
}

QStringList RowNames(QAbstractItemModel* model, const QModelIndex& parent) {
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

QString Cell(const QModelIndex& index, int column) {
    return index.siblingAtColumn(column).data().toString();
}

} // namespace

class StructureViewTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempHome> home_;

private slots:
    // Each test gets a fresh temporary home, removed again in cleanup.
    void init() { home_ = std::make_unique<test::TempHome>(); }
    void cleanup() { home_.reset(); }

    // The site has a root page linking to a page in docs, a 3000-byte gif, and a link to another
    // server; the project downloads into a folder under the temporary home.
    void ARunShowsTheSitesFilesAndTheCommandsWorkOnThem() {
        test::StaticSite site;
        site.Add("/", {.Body = "<a href=\"docs/a.html\">a</a><img src=\"pic.gif\">"
                               "<a href=\"http://localhost:1/far.html\">far</a>"});
        site.Add("/docs/a.html", {.Body = "<a href=\"../\">up</a>"});
        site.Add("/pic.gif", {.ContentType = "image/gif", .Body = std::string(3000, 'g')});
        MakeProject("Site", site.Root(), (home_->Path() / "copy").string() + "/");

        Program program;
        QTRY_VERIFY_WITH_TIMEOUT(program.controller.Started(), kDeadlineMs);
        auto* tree = Named<QTreeView>(&program.window, "Structure");
        QVERIFY(tree);
        QAbstractItemModel* model = tree->model();
        // Qt's own checks of every row that enters, moves or leaves during the run.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAction* clear = ActionNamed(&program.window, "Clear Structure Window");
        QAction* copy = ActionNamed(&program.window, "Copy URL to Clipboard");
        QVERIFY(clear && copy);
        QVERIFY(tree->actions().contains(clear) && tree->actions().contains(copy));
        QVERIFY(ActionNamed(&program.window, "Show this URL in your Browser"));
        QVERIFY(ActionNamed(&program.window, "Show this File after Download"));
        // Before the run the view is empty and neither command is enabled.
        QVERIFY(!clear->isEnabled());
        QVERIFY(!copy->isEnabled());
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
                 QString::fromStdString(Msg(msgColumnStructure)));

        QVERIFY(program.window.SelectPath("/Projects/Site"));
        auto* start = Named<QToolButton>(&program.window, "Start download");
        QVERIFY(start);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kDeadlineMs);
        QTest::mouseClick(start, Qt::LeftButton);
        // The run is over once the controller stops running; RedrawNow then brings the view up to
        // date before it is read.
        QTRY_VERIFY_WITH_TIMEOUT(!program.controller.Running(), kDeadlineMs);
        program.window.RedrawNow();

        const std::string root = site.Root();
        const QModelIndex server =
            RowNamed(model, {}, QString::fromStdString(root.substr(7, root.size() - 8)));
        QVERIFY(server.isValid());
        // The root page appears as "index.html" beside the gif and the docs folder, in this order.
        QCOMPARE(RowNames(model, server), (QStringList{"pic.gif", "index.html", "docs"}));
        const QModelIndex picture = RowNamed(model, server, "pic.gif");
        // 3000 bytes / 1024 = 2.93 KB, rounded to two places.
        QCOMPARE(Cell(picture, 1), QString("2.93 KB"));
        QCOMPARE(Cell(picture, 2), QString::fromStdString(Msg(msgDownloaded)));
        // A downloaded file is shown bold and with an icon.
        QVERIFY(picture.data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!picture.data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(Cell(server, 2), QString()); // a server has no link
        const QModelIndex docs = RowNamed(model, server, "docs");
        QCOMPARE(RowNames(model, docs), QStringList{"a.html"});
        // The link the scope refused is shown in red.
        const QModelIndex far = RowNamed(model, RowNamed(model, {}, "localhost:1"), "far.html");
        QVERIFY(far.isValid());
        QCOMPARE(Cell(far, 2), QString::fromStdString(Msg(msgFilteredOut)));
        QCOMPARE(far.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
        // It was never fetched, so no size is known.
        QCOMPARE(Cell(far, 1), QString()); // no size yet
        auto* bar = Named<QProgressBar>(&program.window, "Structure sync");
        auto* percent = Named<QLabel>(&program.window, "Structure sync percent");
        QVERIFY(bar && percent);
        // After a finished run the sync bar and its label both read 100.
        QCOMPARE(bar->value(), 100);
        QCOMPARE(percent->text(), QString("100%"));

        tree->setCurrentIndex(picture);
        QVERIFY(copy->isEnabled());
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(site.Url("/pic.gif")));
        // The copy must have finished, leaving the clipboard free for the controller.
        QVERIFY(!program.controller.ClipboardBusy());

        QVERIFY(clear->isEnabled());
        clear->trigger();
        // Clearing removes every row and resets the sync bar to 0, which also disables both
        // commands again.
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(percent->text(), QString("0%"));
        QVERIFY(!clear->isEnabled());
        QVERIFY(!copy->isEnabled());
    }
};

QTEST_MAIN(StructureViewTest)
#include "StructureViewTest.moc"
