// The main window driven as a user drives it: by the accessible names of its controls, with
// a real site on 127.0.0.1, a temporary data home and the files on disk.
#include "gui/MainWindow.h"

#include "Named.h"
#include "ProgramWindow.h"
#include "app/MainController.h"
#include "app/SchedulerLink.h"
#include "gui/LogView.h"
#include "gui/Translation.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "project/ProjectManagement.h"
#include "services/LangLoader.h"
#include "support/FileModes.h"
#include "support/FileTree.h"
#include "support/ScriptedDialogs.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <map>
#include <memory>
#include <optional>

using namespace glimar;
using glimar::test::ActionNamed;
using glimar::test::MakeProject;
using glimar::test::Named;
using glimar::test::Program;

namespace {

// The limit for polled waits, which cover a real local site, disk writes and worker threads.
constexpr int kDeadlineMs = 20000;

// A missing label yields a "<no name>" text, so comparisons fail with a readable value instead of
// dereferencing null.
QString TextOf(QWidget* window, const QString& name) {
    auto* label = Named<QLabel>(window, name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Created in init and destroyed in cleanup, so each test starts with an empty data home.
    std::unique_ptr<test::TempHome> home_;

private slots:
    // A language file's number names one command: two commands on one number would show
    // each other's captions in every language but the built-in one.
    void EveryCommandHasALanguageNumberOfItsOwn() {
        Program program;
        QVERIFY(program.WaitStarted());
        std::map<int, QString> captions;
        for (const QAction* action : program.window.findChildren<QAction*>()) {
            // Actions without the "glimarTag" property are not counted.
            const QVariant tag = action->property("glimarTag");
            if (!tag.isValid()) continue;
            // emplace does not insert a key that is already present and returns the existing
            // entry, whose caption goes into the failure message.
            const auto [at, added] = captions.emplace(tag.toInt(), action->text());
            QVERIFY2(added, qPrintable(QString("%1 and %2 share %3")
                                           .arg(at->second, action->text())
                                           .arg(tag.toInt())));
        }
        // A lower bound, so that the test cannot pass with no tagged actions at all.
        QVERIFY(captions.size() > 40);
    }

    void AddressTypedIntoTheUrlBoxIsDownloadedWithATemplate() {
        test::StaticSite site;
        site.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
        site.Add("/a.html", {.Body = "page a"});
        {
            // The project is saved to disk before Program starts, so the program loads it as a
            // template; the tree is gone before then.
            TProjectTree tree;
            LoadProjectTree(tree);
            TProjectNode* node = tree.TopLevelNode(2)->AddChild("Plain", nkProject);
            node->Project = std::make_unique<TDownloadProject>();
            node->Project->SaveToFile(tree.DiskBase(node) + ".prj");
        }
        const auto copy = home_->Path() / "copy";

        Program program;
        QVERIFY(program.WaitStarted());
        // The scripted template choice is the first child of top-level node 2, the "Plain" project
        // saved above.
        program.dialogs.OnTemplate = [](TProjectTree& tree, int) {
            return app::TTemplateChoice{.Template = tree.TopLevelNode(2)->Children.front().get()};
        };
        // The destination is the copy folder with a trailing slash.
        program.dialogs.OnDestination = [&](const std::string&, bool&) {
            return std::optional<std::string>(copy.string() + "/");
        };
        // The one text prompt gets "Typed", the name under which the project later appears in
        // "/Quick Projects".
        program.dialogs.Inputs = {std::string("Typed")};
        auto* box = Named<QLineEdit>(&program.window, "URL");
        QVERIFY(box);
        box->setFocus();
        QTest::keyClicks(box, QString::fromStdString(site.Root()));
        QTest::keyClick(box, Qt::Key_Return);
        // Return takes the address, and the box is empty again.
        QCOMPARE(box->text(), QString());
        // The address stays in the box's list for the rest of the program's run.
        auto* list = Named<QComboBox>(&program.window, "URL");
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->itemText(0), QString::fromStdString(site.Root()));

        const test::FileTree expected{{"127.0.0.1/index.html", "<a href=\"a.html\">a</a>"},
                                      {"127.0.0.1/a.html", "page a"}};
        // The files can exist before the run ends, so both conditions are polled together.
        QTRY_VERIFY_WITH_TIMEOUT(!program.controller.Running() && test::TreeIs(copy, expected),
                                 kDeadlineMs);
        QVERIFY(program.window.SelectPath("/Quick Projects/Typed"));
    }

    // Runs before each test.
    void init() { home_ = std::make_unique<test::TempHome>(); }
    void cleanup() {
        // Resets the shell opener in case a test replaced it.
        SetShellOpener({});
        home_.reset();
    }

    void DownloadsASiteFromTheStartButton() {
        test::StaticSite site;
        site.Add("/", {.Body = "<a href=\"a.html\">a</a> <img src=\"p.gif\">"});
        // The 300 ms delay keeps the run alive long enough to see its rows and counters.
        site.Add("/a.html", {.Body = "<a href=\"/\">home</a>", .DelayMs = 300});
        site.Add("/p.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
        const auto copy = home_->Path() / "copy";
        MakeProject("Site", site.Root(), copy.string());

        Program program;
        QVERIFY(program.WaitStarted());
        // The keyboard starts in the URL box.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget*>(Named<QComboBox>(&program.window, "URL")),
                                  kDeadlineMs);
        QVERIFY(program.window.SelectPath("/Projects/Site"));
        auto* start = Named<QToolButton>(&program.window, "Start download");
        QVERIFY(start);
        // The start button is enabled only after the selection is drawn, so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kDeadlineMs);
        QTest::mouseClick(start, Qt::LeftButton);

        // While the slow page is fetched the run shows its rows and counters.
        QTRY_VERIFY_WITH_TIMEOUT(!TextOf(&program.window, "Links found").isEmpty(), kDeadlineMs);
        auto* clients = Named<QTreeWidget>(&program.window, "HTTP clients");
        QVERIFY(clients);
        // One row per HTTP client; 5 is the client count that the damaged-settings test also
        // expects.
        QCOMPARE(clients->topLevelItemCount(), 5);
        QVERIFY(!Named<QToolButton>(&program.window, "Start download")->isEnabled());
        QVERIFY(Named<QToolButton>(&program.window, "Cancel download")->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!program.controller.Running(), kDeadlineMs);
        // Draws the run end at once instead of waiting for the next scheduled drawing.
        program.window.RedrawNow();
        QVERIFY(test::TreeIs(
            copy, {{"127.0.0.1/index.html", "<a href=\"a.html\">a</a> <img src=\"p.gif\">"},
                   {"127.0.0.1/a.html", "<a href=\"index.html\">home</a>"},
                   {"127.0.0.1/p.gif", "GIF89a"}}));
        // The run end empties the rows, the counters and the queue.
        QCOMPARE(clients->topLevelItemCount(), 0);
        QCOMPARE(TextOf(&program.window, "Links found"), QString());
        QCOMPARE(Named<QTreeWidget>(&program.window, "Queue")->topLevelItemCount(), 0);
        // The log names every file with its size.
        const QString log = Named<gui::TLogView>(&program.window, "Log")->toPlainText();
        QVERIFY2(log.contains(QString::fromStdString(site.Url("/a.html"))), qPrintable(log));
        // Either spelling is accepted; 6 bytes is the length of "GIF89a".
        QVERIFY2(log.contains("(6 bytes)") || log.contains("6 Bytes"), qPrintable(log));
        // A plain run asks no questions.
        QVERIFY(program.dialogs.Asked.empty());
    }

    void ClosingDuringARunAsksAndOnNoKeepsEverything() {
        test::StaticSite site;
        site.Add("/", {.Body = "<a href=\"slow.html\">s</a>"});
        // The 60 s delay keeps the run going while the close is tried.
        site.Add("/slow.html", {.Body = "s", .DelayMs = 60000});
        MakeProject("Site", site.Root(), (home_->Path() / "copy").string());
        // The settings file is written only when a close goes through, so its absence shows
        // nothing was saved.
        const auto settingsFile = home_->Path() / "HttpGlimar.ini";

        Program program;
        QVERIFY(program.WaitStarted());
        QVERIFY(program.window.SelectPath("/Projects/Site"));
        QAction* start = ActionNamed(&program.window, "Start download");
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kDeadlineMs);
        start->trigger();
        // Closing asks only during a run, so the test waits for dsRunning first.
        QTRY_VERIFY_WITH_TIMEOUT(program.controller.State() == dsRunning, kDeadlineMs);

        // Confirmations scripts the replies in order; false answers No.
        program.dialogs.Confirmations = {false};
        // close() returns false when the close is refused, and the window stays open.
        QVERIFY(!program.window.close());
        QVERIFY(program.window.isVisible());
        QVERIFY(!std::filesystem::exists(settingsFile));
        // Asked records each question with its kind as a prefix.
        QCOMPARE(program.dialogs.Asked.back(), "Confirm: " + Msg(msgDownloadRunningCancel));

        // Yes: the run is cancelled through its shutdown and everything is written.
        program.dialogs.Confirmations = {true};
        QVERIFY(program.window.close());
        QVERIFY(!program.controller.Running());
        QVERIFY(std::filesystem::exists(settingsFile));
        QVERIFY(std::filesystem::exists(home_->Path() / "settings.cfg"));
    }

    // Entries are reordered and removed from the queue's own commands, then the stopped
    // queue is let go and runs what is left, one after another.
    void QueuedProjectsAreReorderedRemovedAndRunOneAfterAnother() {
        test::StaticSite site;
        site.Add("/a/", {.Body = "page a"});
        site.Add("/c/", {.Body = "page c"});
        for (const char* name : {"A", "B", "C"}) {
            // Each name maps to its lower-case letter: A fetches "/a/" into copy-a, and so on.
            const std::string lower(1, char(name[0] - 'A' + 'a'));
            MakeProject(name, site.Url("/" + lower + "/"),
                        (home_->Path() / ("copy-" + lower)).string() + "/");
        }
        Program program;
        QVERIFY(program.WaitStarted());
        QAction* stopQueue = ActionNamed(&program.window, "Stop queue");
        QVERIFY(stopQueue);
        // While the queue is stopped, the entries can be added without any of them starting.
        stopQueue->trigger();
        for (const char* name : {"A", "B", "C"})
            program.controller.PutInQueue(
                FindNode(program.controller.Tree(), std::string("/Projects/") + name));
        // Draws the queue now so the three rows exist before they are inspected.
        program.window.RedrawNow();
        auto* queue = Named<QTreeWidget>(&program.window, "Queue");
        QVERIFY(queue);
        QCOMPARE(queue->topLevelItemCount(), 3);
        QAction* up = ActionNamed(&program.window, "Move up one place");
        QAction* down = ActionNamed(&program.window, "Move down one place");
        QAction* remove = ActionNamed(&program.window, "Remove from queue");
        QVERIFY(up && down && remove);

        queue->setCurrentItem(queue->topLevelItem(1));
        QVERIFY(!up->isEnabled()); // nothing moves above the first entry
        QVERIFY(down->isEnabled());
        queue->setCurrentItem(queue->topLevelItem(2));
        QVERIFY(up->isEnabled());
        QVERIFY(!down->isEnabled());
        up->trigger(); // C before B, and C stays selected
        QCOMPARE(queue->topLevelItem(1)->text(0), QString("C"));
        QCOMPARE(queue->currentItem(), queue->topLevelItem(1));
        queue->setCurrentItem(queue->topLevelItem(2));
        // After the move the order is A, C, B, so entry 2 is B.
        remove->trigger();
        // The removal appears in the list only at a later drawing, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(queue->topLevelItemCount(), 2, kDeadlineMs);
        QCOMPARE(queue->topLevelItem(1)->text(0), QString("C"));

        // The second trigger lets the stopped queue run again.
        stopQueue->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            program.controller.Queue().Empty() && !program.controller.Running(), kDeadlineMs);
        QVERIFY(test::TreeIs(home_->Path() / "copy-a", {{"127.0.0.1/a/index.html", "page a"}}));
        QVERIFY(test::TreeIs(home_->Path() / "copy-c", {{"127.0.0.1/c/index.html", "page c"}}));
        // B was removed before the queue ran, so nothing was written for it.
        QVERIFY(!std::filesystem::exists(home_->Path() / "copy-b"));
        QTRY_COMPARE_WITH_TIMEOUT(queue->topLevelItemCount(), 0, kDeadlineMs);
    }

    void EveryCaptionHasItsTextInEveryShippedLanguage() {
        Program program;
        QVERIFY(program.WaitStarted());
        int tagged = 0;
        for (const char* file : {"English.lng", "Deutsch.lng"}) {
            TLanguage language((FindBundled("languages") / file).string());
            language.Load();
            for (QObject* object : program.window.findChildren<QObject*>()) {
                // A tag of 0 marks an object without a language number.
                const int tag = gui::Tag(object);
                if (tag == 0) continue;
                QVERIFY2(!language.GetString(tag).empty(),
                         qPrintable(QString("%1 lacks %2").arg(file).arg(tag)));
                ++tagged;
            }
        }
        // tagged sums over both language files.
        QVERIFY(tagged > 40);

        // Switching the language changes the captions and the accessible names with them.
        QVERIFY(program.controller.SwitchLanguage("Deutsch"));
        program.window.RedrawNow();
        // The accessible name follows the caption into the new language.
        QVERIFY(Named<QToolButton>(&program.window, "Download starten"));
        QVERIFY(ActionNamed(&program.window, "Download starten"));
        // The top-level nodes follow the language; their folders on disk keep their names.
        QCOMPARE(Named<QTreeWidget>(&program.window, "Projekte")->topLevelItem(0)->text(0),
                 QString::fromStdString(program.controller.Language()->GetString(msgProjects)));
    }

    void EveryControlHasAnAccessibleName() {
        Program program;
        QVERIFY(program.WaitStarted());
        for (QWidget* widget : program.window.findChildren<QWidget*>()) {
            // These kinds of widget must carry a name; tool buttons are checked separately below.
            const bool control =
                qobject_cast<QLineEdit*>(widget) || qobject_cast<QSlider*>(widget) ||
                qobject_cast<QProgressBar*>(widget) || qobject_cast<QTreeWidget*>(widget) ||
                qobject_cast<QDockWidget*>(widget);
            if (!control) continue;
            QVERIFY2(!widget->accessibleName().isEmpty(),
                     qPrintable(QString(widget->metaObject()->className()) + " " +
                                widget->objectName()));
        }
        // A button of an action reads its caption; one without (a bar's overflow) its name.
        for (QToolButton* button : program.window.findChildren<QToolButton*>()) {
            QVERIFY2(button->defaultAction() ? !button->defaultAction()->text().isEmpty()
                                             : !button->accessibleName().isEmpty(),
                     qPrintable("the tool button " + button->objectName()));
        }
    }

    void DamagedLayoutFilesGiveTheDefaults() {
        home_->WriteFile("settings.cfg", "\x01\x02junk");
        home_->WriteFile("docking.cfg", std::string(300, '\xff'));
        // Each damaged value cannot be read, so the program falls back to its defaults, such as 5
        // clients.
        home_->WriteFile("HttpGlimar.ini", "[Settings\nNumberOfThreads=lots\n\x00\x01=2\n");
        Program program({.Docking = true});
        QVERIFY(program.WaitStarted());
        QCOMPARE(program.controller.ClientCount(), 5);
        QCOMPARE(Named<QSlider>(&program.window, "HTTP clients")->value(), 5);
        for (const auto& [name, panel] : program.window.Panels())
            QVERIFY2(!panel->isFloating(), qPrintable(name));
    }

    void DockingLayoutIsKeptAndAllFloatingDeletesIt() {
        // A umask of 022 would leave new files readable by others, so the 0600 checked below comes
        // from the program itself.
        const test::ScopedUmask umask(022);
        {
            Program program({.Docking = true});
            QVERIFY(program.WaitStarted());
            // One floating panel is enough for the layout to be written on close.
            program.window.Panels().at("QueueBox")->setFloating(true);
            QVERIFY(program.window.close());
        }
        const TIniFile ini((home_->Path() / "HttpGlimar.ini").string());
        // QueueBox floats, LogBox is docked, and LogBox appears in LoadOrder.
        QVERIFY(ini.ReadBool("Docking-Settings", "QueueBox.Floating", false));
        QVERIFY(!ini.ReadBool("Docking-Settings", "LogBox.Floating", true));
        QVERIFY(ini.ReadString("Docking-Settings", "LoadOrder", "").find("LogBox") !=
                std::string::npos);
        QVERIFY(std::filesystem::exists(home_->Path() / "docking.cfg"));
        // The settings may hold the proxy's login; the layouts lie beside them.
        for (const char* file : {"HttpGlimar.ini", "settings.cfg", "docking.cfg"})
            QCOMPARE(test::ModeText(home_->Path() / file), std::string("0600"));
        {
            Program program({.Docking = true});
            QVERIFY(program.WaitStarted());
            QVERIFY(program.window.Panels().at("QueueBox")->isFloating());
            for (const auto& [name, panel] : program.window.Panels())
                panel->setFloating(true);
            QVERIFY(program.window.close());
        }
        QVERIFY(!std::filesystem::exists(home_->Path() / "docking.cfg"));
    }

    void ProjectsAreRenamedInPlaceAndDeletedWithTheDeleteKey() {
        // Port 1 is never fetched here; the project only needs to exist.
        MakeProject("Site", "http://127.0.0.1:1/", (home_->Path() / "copy").string());
        // Project files lie under Projects/Projects in the data home.
        const auto projects = home_->Path() / "Projects" / "Projects";
        Program program;
        QVERIFY(program.WaitStarted());
        QVERIFY(program.window.SelectPath("/Projects/Site"));
        auto* tree = Named<QTreeWidget>(&program.window, "Projects");
        QVERIFY(tree);
        tree->setFocus();
        // F2 opens the in-place editor, a QLineEdit child of the tree.
        QTest::keyClick(tree, Qt::Key_F2);
        auto* editor = tree->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "Renamed");
        QTest::keyClick(editor, Qt::Key_Return);
        // Renaming moves the .prj file on disk.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(projects / "Renamed.prj"), kDeadlineMs);
        QVERIFY(!std::filesystem::exists(projects / "Site.prj"));
        QTRY_COMPARE_WITH_TIMEOUT(tree->currentItem()->text(0), QString("Renamed"), kDeadlineMs);

        // No answers the question about the downloaded files; the project file is still removed,
        // as checked below.
        program.dialogs.Answers = {TAnswer::No};
        tree->setFocus();
        // The commands follow the selection at the next drawing.
        QTRY_VERIFY_WITH_TIMEOUT(ActionNamed(&program.window, "Delete")->isEnabled(), kDeadlineMs);
        QTest::keyClick(tree, Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(projects / "Renamed.prj"), kDeadlineMs);
        QCOMPARE(program.dialogs.Asked.back(), "Ask: " + Msg(msgDeleteDownloadedFiles));
        // The projects folder has no child node left.
        QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
    }

    void MonitorClipboardShowsAndTogglesTheSetting() {
        Program program;
        QVERIFY(program.WaitStarted());
        QAction* monitor = ActionNamed(&program.window, "Monitor Clipboard");
        QVERIFY(monitor);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isChecked(), kDeadlineMs); // on by default
        monitor->trigger();
        // Triggering the action turns the setting off at once.
        QVERIFY(!program.controller.Settings().ClipboardEnabled);
        // The settings dialog changes the same setting; the check mark follows.
        program.dialogs.OnSettings = [](TProgramSettings& settings) {
            settings.ClipboardEnabled = true;
            return true;
        };
        // EditSettings runs the scripted dialog, which turns the setting back on, and the check
        // mark must follow.
        program.controller.EditSettings();
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isChecked(), kDeadlineMs);
    }

    // A copied address brings the hidden window forward for the new project's options,
    // then the window goes back out of the way.
    void CopiedAddressComesForwardAndStepsBack() {
        Program program;
        QVERIFY(program.WaitStarted());
        program.dialogs.OnSettings = [](TProgramSettings& settings) {
            settings.ClipboardType = 2; // a new project with the options dialog
            return true;
        };
        program.controller.EditSettings();
        // The window is hidden before the copy, so it must be brought forward.
        program.window.hide();
        bool shownForOptions = false;
        program.dialogs.OnOptions = [&](TProjectTree&, TProjectNode&, const std::string&) {
            // Records whether the window was visible at the moment the options dialog was asked
            // for.
            shownForOptions = program.window.isVisible();
            return true;
        };
        QApplication::clipboard()->setText("http://example.com/copied/");
        QTRY_VERIFY_WITH_TIMEOUT(program.controller.SelectedNode() &&
                                     program.controller.SelectedNode()->Name ==
                                         "http___example.com_copied_",
                                 kDeadlineMs);
        QVERIFY(shownForOptions);
        QTRY_VERIFY_WITH_TIMEOUT(!program.window.isVisible(), kDeadlineMs);
    }

    void TheLogViewFollowsTheLogAndOpensAddresses() {
        app::TDownloadLog log;
        gui::TLogView view;
        view.resize(600, 300);
        view.show();
        // Every third line is highlighted and the rest carry an address; drawing every seventh
        // line gives uneven batches.
        for (int i = 0; i < 600; ++i) {
            if (i % 3 == 0)
                log.AddHighlighted("error " + std::to_string(i));
            else
                log.Add("line " + std::to_string(i) + " http://h/" + std::to_string(i));
            if (i % 7 == 0) view.Apply(log.TakeChanges());
        }
        view.Apply(log.TakeChanges());
        // The view mirrors the log even when the log has trimmed lines.
        QCOMPARE(view.document()->blockCount(), static_cast<int>(log.Count()));
        QCOMPARE(view.document()->firstBlock().text(), QString::fromStdString(log.Lines()[0].Text));
        QCOMPARE(view.document()->lastBlock().text(),
                 QString::fromStdString(log.Lines().back().Text));

        std::optional<std::string> opened;
        view.OnOpenURL = [&](const std::string& url) { opened = url; };
        const QTextBlock last = view.document()->lastBlock();
        QTextCursor cursor(last);
        // The last line, i = 599, is a plain line, since 599 % 3 is 2; the cursor goes three
        // characters into its address, inside the anchor.
        cursor.setPosition(last.position() + last.text().indexOf("http") + 3);
        view.setTextCursor(cursor);
        view.ensureCursorVisible();
        // A click at the cursor's spot hits the anchor, and OnOpenURL receives its address.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect().center());
        QVERIFY(opened.has_value());
        QCOMPARE(*opened, std::string("http://h/599"));
    }

    // ---- scheduler ----
    void ScheduleHandsTheSelectedProjectToTheScheduler() {
        MakeProject("Site", "http://127.0.0.1:1/", (home_->Path() / "copy").string());
        std::vector<app::TLinkMessage> received;
        // The server on the scheduler socket records each request and answers Ok.
        app::TLinkServer scheduler(
            [&](const app::TLinkMessage& request) {
                received.push_back(request);
                return app::TLinkMessage{app::TLinkCommand::Ok, "planning"};
            },
            nullptr);
        // Listen returns no value when it succeeds.
        QCOMPARE(scheduler.Listen(app::SchedulerSocketPath()), std::nullopt);
        Program program;
        QVERIFY(program.WaitStarted());
        QAction* schedule = ActionNamed(&program.window, "Schedule");
        QVERIFY(schedule);
        QVERIFY(program.window.SelectPath("/Projects"));
        // With a folder selected, Schedule is disabled.
        QTRY_VERIFY_WITH_TIMEOUT(!schedule->isEnabled(), kDeadlineMs);
        QVERIFY(program.window.SelectPath("/Projects/Site"));
        QTRY_VERIFY_WITH_TIMEOUT(schedule->isEnabled(), kDeadlineMs);
        schedule->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), size_t{1}, kDeadlineMs);
        QCOMPARE(received[0].Command, app::TLinkCommand::ScheduleProject);
        // The request's argument is a number that TokenNode maps back to the selected project
        // node.
        QCOMPARE(program.controller.TokenNode(*app::LinkNumber(received[0].Argument)),
                 program.controller.SelectedNode());
        QVERIFY(program.dialogs.Asked.empty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
