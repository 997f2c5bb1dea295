/*
 * Main window of the downloader: it builds the commands, the dock panels (projects, queue, HTTP
 * clients, status, log, structure), the menus, the status bar and the tray icon, and draws what
 * TMainController holds. The controller reports changes through OnChange. A 40 ms single-shot
 * timer gathers them, and Redraw redraws only the vp parts named in the mask from TakeChanges,
 * while RedrawNow draws the common parts at once. Create follows construction; the first showEvent
 * loads placement and dock layout and defers the rest of start-up by a zero timer. Layout is kept
 * in the ini file and two binary files in DataHome.
 */
#include "gui/MainWindow.h"

#include "app/StatusText.h"
#include "gui/BookmarkMenus.h"
#include "gui/LogView.h"
#include "gui/ProjectTreeView.h"
#include "gui/QueueView.h"
#include "gui/ShutdownWindow.h"
#include "gui/StructureView.h"
#include "gui/Translation.h"
#include "gui/UpdateWindow.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/Stream.h"
#include "services/Debug.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDockWidget>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace glimar::gui {

namespace {

using app::TMainController;

// The language file's numbers of the main window's captions; an action's hint is the next
// number.
enum TMainWindowTag : int {
    tagStartDownload = 2002,
    tagPauseDownload = 2004,
    tagStopDownload = 2006,
    tagPutInQueue = 2008,
    tagQueueStopped = 2010,
    tagCopyURL = 2012,
    tagShowURLInBrowser = 2014,
    tagCancelDownload = 2016,
    tagCancelDownloadRetry = 2018,
    tagSettings = 2020,
    tagEditPasswords = 2022,
    tagAutoUpdate = 2024,
    tagEnableDocking = 2026,
    tagResetDockSettings = 2028,
    tagExit = 2030,
    tagDebug = 2032,
    tagHelp = 2034,
    tagHelpProblems = 2036,
    tagAbout = 2038,
    tagMinimize = 2040,
    tagMaximize = 2042,
    tagCopy = 2044,
    tagSaveAs = 2046,
    tagSaveLogToFile = 2048,
    tagNewDirectory = 2050,
    tagRename = 2052,
    tagDeleteProj = 2054,
    tagProjectReset = 2056,
    tagNewProject = 2620,
    tagNewProjFromTemplate = 2622,
    tagNewTemplate = 2624,
    tagProperties = 2090,
    tagOpenInBrowser = 2092,
    tagShowInformation = 2820,
    tagShowStructure = 2822,
    tagMonitorClipboard = 2094,
    tagDeleteFromQueue = 2096,
    tagQueuePosUp = 2098,
    tagQueuePosDown = 2100,
    tagFileMenu = 2060,
    tagDownloadMenu = 2061,
    tagQueueMenu = 2062,
    tagViewMenu = 2063,
    tagOptionsMenu = 2064,
    tagLanguagesMenu = 2065,
    tagHelpMenu = 2066,
    tagProjectsMenu = 2067,
    tagProjectBox = 2070,
    tagLogBox = 2071,
    tagQueueBox = 2072,
    tagStatusBox = 2073,
    tagProgressBox = 2074,
    tagStructureBox = 2075,
    tagDownloadedLabel = 2080,
    tagFilteredOutLabel = 2081,
    tagRemainingLabel = 2082,
    tagFoundLabel = 2083,
    tagClientsLabel = 2084,
    tagSchedule = 2700,
    tagDial = 2710,
    tagHangup = 2712,
    tagHangupWhenDone = 2714,
    tagReconnectIfDisConn = 2716,
    tagCheckForUpdate = 2720,
    tagUpdate = 2722,
    tagStructureClear = 2750,
    tagStructureCopyURL = 2751,
    tagStructureShowURLInBrowser = 2752,
    tagStructureShowAfterDownload = 2753,
    tagUpdateBookMarks = 2860,
    tagUpdateFavorites = 2862,
    tagBookmarksMenu = 2864,
    tagFavoritesMenu = 2865,
};

// Changes coming within 40 ms of the first are drawn together, so timer-driven redraws come at
// most about 25 times a second.
constexpr int kRedrawMs = 40;
// Both files live in DataHome; the window placement itself goes to the settings ini file.
constexpr const char* kColumnsFile = "settings.cfg";
constexpr const char* kDockingFile = "docking.cfg";
constexpr quint32 kColumnsMagic = 0x474c4331; // "GLC1"
constexpr const char* kPlacementSection = "MainForm";
constexpr const char* kDockingSection = "Docking-Settings";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

void Name(QWidget* widget, const QString& caption) {
    widget->setAccessibleName(AccessibleCaption(caption));
}

// The button Qt shows when a bar is too narrow for its entries has no caption of its own.
void NameOverflowButton(QWidget* bar, const char* objectName, const QString& barName) {
    // The names are the toolkit's own for its extension buttons; when no such button exists,
    // findChild returns null and nothing is named.
    if (auto* more = bar->findChild<QToolButton*>(objectName)) Name(more, barName + " overflow");
}

QAction* MakeAction(QObject* parent, const QString& caption, int tag,
                    const QKeySequence& shortcut = {}) {
    auto* action = new QAction(caption, parent);
    // An empty key sequence leaves the action without a shortcut; the tag ties the action to its
    // language file number.
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    SetTag(action, tag);
    return action;
}

// The running entry's icon: a ring that fills step by step.
QIcon AnimationIcon(int frame) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 120, 215), 2));
    // Angles are in sixteenths of a degree. The arc starts at twelve o'clock (90°), and the
    // negative span runs clockwise over (frame + 1) / AnimationFrames of a full turn, so the last
    // frame draws the whole ring.
    painter.drawArc(QRect(2, 2, 12, 12), 90 * 16,
                    -(frame + 1) * 360 * 16 / app::TDownloadQueue::AnimationFrames);
    return QIcon(pixmap);
}

// A client row's progress, drawn as a bar with its percentage.
class TProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(1, 1, -1, -1);
        bar.minimum = 0;
        bar.maximum = 100;
        // The bar's value is the number DrawRows stores under Qt::UserRole; its caption is the
        // displayed text, such as "42 %".
        bar.progress = index.data(Qt::UserRole).toInt();
        bar.text = index.data().toString();
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

QString DataFile(const char* name) {
    return QString::fromStdString((DataHome() / name).string());
}

} // namespace

TMainWindow::TMainWindow(TMainController& controller, QWidget* diagnosticLog)
    : controller_(controller), diagnosticLog_(diagnosticLog) {
    setWindowTitle("HTTP Glimar");
    setObjectName("THttpGetForm");
    resize(1100, 760); // until the stored placement is applied
    Name(this, windowTitle());
    redrawTimer_ = new QTimer(this);
    // Single-shot: ScheduleRedraw starts it only when it is idle, so all changes until it fires
    // are gathered by one TakeChanges.
    redrawTimer_->setSingleShot(true);
    redrawTimer_->setInterval(kRedrawMs);
    connect(redrawTimer_, &QTimer::timeout, this, [this] { Redraw(controller_.TakeChanges()); });
    // The controller calls these hooks; the destructor clears them, so a call after the window is
    // gone finds no hook into it.
    controller_.OnChange = [this] { ScheduleRedraw(); };
    controller_.OnSaveLayout = [this](TIniFile& ini) { SaveLayout(ini); };
    controller_.OnSaveColumns = [this] { SaveColumns(); };
    controller_.OnBusy = [this] { DrawBusy(); };

    // Actions come first, because panels, menus and the tray attach them. BuildPanels also makes
    // the structure actions, and BuildMenus makes the URL box that later handlers read.
    BuildActions();
    BuildPanels();
    BuildMenus();
    BuildStatusBar();
    BuildTray();
    shutdownWindow_ = new TfmDownloadShutdownProgress(this);
}

TMainWindow::~TMainWindow() {
    controller_.OnChange = nullptr;
    controller_.OnSaveLayout = nullptr;
    controller_.OnSaveColumns = nullptr;
    controller_.OnBusy = nullptr;
    controller_.OnCopyText = nullptr;
}

void TMainWindow::Create() {
    // Column states are restored before the controller is created and the first full redraw fills
    // the trees.
    LoadColumns();
    controller_.Create();
    RedrawNow();
}

// ---- building ----

void TMainWindow::BuildActions() {
    acStartDownload_ = MakeAction(this, "Download starten", tagStartDownload);
    acStartDownload_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(acStartDownload_, &QAction::triggered, this, [this] { controller_.StartDownload(); });
    acPauseDownload_ = MakeAction(this, "Download anhalten", tagPauseDownload);
    acPauseDownload_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    connect(acPauseDownload_, &QAction::triggered, this, [this] { controller_.PauseDownload(); });
    acStopDownload_ = MakeAction(this, "Download abbrechen", tagStopDownload);
    acStopDownload_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    connect(acStopDownload_, &QAction::triggered, this, [this] { controller_.StopDownload(); });
    acPutInQueue_ = MakeAction(this, "In Warteschlange stellen", tagPutInQueue);
    connect(acPutInQueue_, &QAction::triggered, this,
            [this] { controller_.PutInQueue(controller_.SelectedNode()); });
    acSchedule_ = MakeAction(this, "Schedule", tagSchedule);
    connect(acSchedule_, &QAction::triggered, this, [this] { controller_.ScheduleSelected(); });
    acDial_ = MakeAction(this, "DFÜ-Verbindung herstellen", tagDial);
    connect(acDial_, &QAction::triggered, this, [this] { controller_.Dial(); });
    acHangup_ = MakeAction(this, "Auflegen", tagHangup);
    connect(acHangup_, &QAction::triggered, this, [this] { controller_.HangUp(); });
    acHangupWhenDone_ = MakeAction(this, "Auflegen wenn fertig", tagHangupWhenDone);
    acHangupWhenDone_->setCheckable(true);
    connect(acHangupWhenDone_, &QAction::toggled, this,
            [this](bool on) { controller_.SetHangUpWhenDone(on); });
    acReconnectIfDisConn_ =
        MakeAction(this, "Neu verbinden bei Verbindungsabbruch", tagReconnectIfDisConn);
    acReconnectIfDisConn_->setCheckable(true);
    connect(acReconnectIfDisConn_, &QAction::toggled, this,
            [this](bool on) { controller_.SetRedialWhenDropped(on); });
    acQueueStopped_ = MakeAction(this, "Warteschlange stoppen", tagQueueStopped);
    acQueueStopped_->setCheckable(true);
    connect(acQueueStopped_, &QAction::toggled, this,
            [this](bool on) { controller_.SetQueueStopped(on); });
    acDeleteFromQueue_ =
        MakeAction(this, "Aus Warteschlange löschen", tagDeleteFromQueue, QKeySequence::Delete);
    // Delete is the shortcut of both this command and project deletion. With a widget context,
    // each works only while a widget it was added to, the queue list or the project tree, has
    // focus.
    acDeleteFromQueue_->setShortcutContext(Qt::WidgetShortcut);
    connect(acDeleteFromQueue_, &QAction::triggered, this,
            [this] { controller_.RemoveFromQueue(queueList_->SelectedPositions()); });
    acQueuePosUp_ = MakeAction(this, "Eine Position nach oben", tagQueuePosUp);
    connect(acQueuePosUp_, &QAction::triggered, this, [this] { MoveSelectedEntry(-1); });
    acQueuePosDown_ = MakeAction(this, "Eine Position nach unten", tagQueuePosDown);
    connect(acQueuePosDown_, &QAction::triggered, this, [this] { MoveSelectedEntry(+1); });

    acNewDirectory_ = MakeAction(this, "Neues Verzeichnis", tagNewDirectory);
    connect(acNewDirectory_, &QAction::triggered, this, [this] {
        // RedrawNow runs before SelectPath, so the tree already holds an item for the new folder.
        TProjectNode* made = controller_.NewFolder();
        RedrawNow();
        // The new folder's caption is edited at once.
        if (made && SelectPath(NodePath(made)))
            projectTree_->editItem(projectTree_->currentItem(), 0);
    });
    acNewProject_ = MakeAction(this, "Neues Projekt", tagNewProject);
    connect(acNewProject_, &QAction::triggered, this, [this] {
        if (!controller_.CanNewProject()) return;
        // Named by the user at once, as a new folder is.
        EditCaptionOf(controller_.NewProject());
    });
    acNewProjFromTemplate_ = MakeAction(this, "Neues Projekt aus Vorlage", tagNewProjFromTemplate);
    connect(acNewProjFromTemplate_, &QAction::triggered, this, [this] {
        // The URL box's text goes to the controller as it stands, untrimmed.
        controller_.NewProjectFromTemplate(urlBox_->text().toStdString());
        ShowSelected();
    });
    acNewTemplate_ = MakeAction(this, "Neue Vorlage", tagNewTemplate);
    connect(acNewTemplate_, &QAction::triggered, this,
            [this] { EditCaptionOf(controller_.NewTemplate()); });
    acRename_ = MakeAction(this, "Umbenennen", tagRename);
    connect(acRename_, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* item = projectTree_->currentItem()) projectTree_->editItem(item, 0);
    });
    acDeleteProj_ = MakeAction(this, "Löschen", tagDeleteProj, QKeySequence::Delete);
    acDeleteProj_->setShortcutContext(Qt::WidgetShortcut);
    connect(acDeleteProj_, &QAction::triggered, this, [this] {
        // Redrawn at once, so the deleted node's item, which holds a raw pointer to it, leaves the
        // tree straight away.
        controller_.DeleteSelected();
        RedrawNow();
    });
    acProjectReset_ = MakeAction(this, "Reset Data", tagProjectReset);
    connect(acProjectReset_, &QAction::triggered, this, [this] { controller_.ResetSelected(); });
    acProperties_ = MakeAction(this, "Eigenschaften", tagProperties);
    connect(acProperties_, &QAction::triggered, this,
            [this] { controller_.PropertiesOfSelected(); });
    acOpenInBrowser_ = MakeAction(this, "In Browser öffnen", tagOpenInBrowser);
    connect(acOpenInBrowser_, &QAction::triggered, this,
            [this] { controller_.OpenSelectedInBrowser(); });
    // ---- file selection and statistics ----
    acShowInformation_ = MakeAction(this, "Projekt-Statistik", tagShowInformation);
    connect(acShowInformation_, &QAction::triggered, this,
            [this] { controller_.ShowInformationOfSelected(); });
    acShowStructure_ = MakeAction(this, "Struktur anzeigen", tagShowStructure);
    connect(acShowStructure_, &QAction::triggered, this,
            [this] { controller_.ShowStructureOfSelected(); });

    acProgrListCopyURL_ = MakeAction(this, "URL in Zwischenablage kopieren", tagCopyURL);
    connect(acProgrListCopyURL_, &QAction::triggered, this, [this] {
        // Our own copy is no address the user wants a project for.
        controller_.SetClipboardBusy(true);
        // SelectedRow gives -1 without a selected row; DrawCommands enables this command only
        // while a download runs and a row is selected.
        QApplication::clipboard()->setText(Q(controller_.RowURL(SelectedRow())));
        controller_.SetClipboardBusy(false);
    });
    acProgrListShowURLInBrowser_ = MakeAction(this, "URL in Browser öffnen", tagShowURLInBrowser);
    connect(acProgrListShowURLInBrowser_, &QAction::triggered, this,
            [this] { controller_.OpenRowURL(SelectedRow()); });
    acProgrListCancelDownload_ = MakeAction(this, "Abbrechen", tagCancelDownload);
    connect(acProgrListCancelDownload_, &QAction::triggered, this,
            [this] { controller_.CancelRow(SelectedRow()); });
    acProgrListCancelDownloadRetry_ =
        MakeAction(this, "Abbrechen und wiederholen", tagCancelDownloadRetry);
    connect(acProgrListCancelDownloadRetry_, &QAction::triggered, this,
            [this] { controller_.RetryRow(SelectedRow()); });

    acSettings_ = MakeAction(this, "Einstellungen...", tagSettings);
    connect(acSettings_, &QAction::triggered, this, [this] { controller_.EditSettings(); });
    acEditPasswords_ = MakeAction(this, "Passwords...", tagEditPasswords);
    connect(acEditPasswords_, &QAction::triggered, this, [this] { controller_.EditPasswords(); });
    acMonitorClipboard_ = MakeAction(this, "Monitor Clipboard", tagMonitorClipboard);
    acMonitorClipboard_->setCheckable(true);
    // triggered, unlike toggled, comes only from the user or trigger(). The check mark
    // DrawCommands sets from the settings therefore does not call back into the controller.
    connect(acMonitorClipboard_, &QAction::triggered, this,
            [this](bool on) { controller_.SetMonitorClipboard(on); });
    acCheckForUpdate_ = MakeAction(this, "Check for Update", tagCheckForUpdate);
    connect(acCheckForUpdate_, &QAction::triggered, this, [this] { controller_.CheckForUpdate(); });
    acUpdate_ = MakeAction(this, "Programm Updaten", tagUpdate);
    connect(acUpdate_, &QAction::triggered, this, [this] { controller_.InstallUpdate(); });
    // The update window is made here with the controller's updater, so it exists before any update
    // command runs.
    updateWindow_ = new TfmUpdateDownload(controller_.Updater(), this);
    // The updater replaces the program's files: the program makes way.
    controller_.OnUpdaterStarted = [this] {
        // Queued, so the window closes from the event loop after the controller call that started
        // the updater has returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    };
    acAutoUpdate_ = MakeAction(this, "Automatic Checking", tagAutoUpdate);
    acAutoUpdate_->setCheckable(true);
    connect(acAutoUpdate_, &QAction::toggled, this,
            [this](bool on) { controller_.SetAutoCheckForUpdates(on); });
    acEnableDocking_ = MakeAction(this, "Enable Docking", tagEnableDocking);
    acEnableDocking_->setCheckable(true);
    connect(acEnableDocking_, &QAction::toggled, this, [this](bool on) {
        controller_.SetDockingEnabled(on);
        // Panels become movable or fixed as soon as the check mark changes.
        ApplyDockingFeatures();
    });
    acResetDockSettings_ = MakeAction(this, "Reset Docking Settings", tagResetDockSettings);
    // Resetting reads the stored docking settings again and applies them over the present layout.
    connect(acResetDockSettings_, &QAction::triggered, this, [this] { LoadDocking(); });
    acUpdateBookMarks_ = MakeAction(this, "Lesezeichen aktualisieren", tagUpdateBookMarks);
    connect(acUpdateBookMarks_, &QAction::triggered, this, [this] {
        controller_.UpdateBookmarks();
        // The menus are filled anew from the tree the controller has just imported.
        DrawBookmarkMenus();
    });
    acUpdateFavorites_ = MakeAction(this, "Favoriten aktualisieren", tagUpdateFavorites);
    connect(acUpdateFavorites_, &QAction::triggered, this, [this] {
        controller_.UpdateFavorites();
        DrawBookmarkMenus();
    });
    acExit_ = MakeAction(this, "Beenden", tagExit);
    connect(acExit_, &QAction::triggered, this, &QWidget::close);
    acDebug_ = MakeAction(this, "Debug", tagDebug, QKeySequence("Ctrl+Alt+D"));
    // An application-wide shortcut, so Ctrl+Alt+D also works while another of the program's
    // windows is active.
    acDebug_->setShortcutContext(Qt::ApplicationShortcut);
    connect(acDebug_, &QAction::triggered, this, [this] {
        // Without a diagnostic log window, the command does nothing.
        if (!diagnosticLog_) return;
        diagnosticLog_->show();
        diagnosticLog_->raise();
        diagnosticLog_->activateWindow();
    });
    acHelp_ = MakeAction(this, "Contents", tagHelp, QKeySequence::HelpContents);
    connect(acHelp_, &QAction::triggered, this, [this] { controller_.OpenHelp(); });
    acHelpProblems_ = MakeAction(this, "Problems ?", tagHelpProblems);
    connect(acHelpProblems_, &QAction::triggered, this, [this] { controller_.OpenHelp(); });
    acAbout_ = MakeAction(this, "About", tagAbout);
    connect(acAbout_, &QAction::triggered, this, [this] { controller_.ShowAbout(); });
    acMinimize_ = MakeAction(this, "Minimize", tagMinimize);
    // Minimize hides the window; the tray's Maximize or a double click on the icon brings it back.
    connect(acMinimize_, &QAction::triggered, this, &QWidget::hide);
    acMaximize_ = MakeAction(this, "Maximize", tagMaximize);
    connect(acMaximize_, &QAction::triggered, this, [this] {
        // showNormal also takes the window out of the minimized state before it is raised.
        showNormal();
        raise();
        activateWindow();
    });
    // Its trigger and enabled state are wired to the log view in BuildPanels.
    acCopy_ = MakeAction(this, "&Copy", tagCopy, QKeySequence::Copy);
    acSaveAs_ = MakeAction(this, "&Save As ...", tagSaveAs);
    connect(acSaveAs_, &QAction::triggered, this, [this] { controller_.SaveLogAs(); });
    acSaveLogToFile_ = MakeAction(this, "Save to File...", tagSaveLogToFile);
    connect(acSaveLogToFile_, &QAction::triggered, this, [this] { controller_.SaveLogToFile(); });
    // Only actions made so far are added; the structure actions made later in BuildStructure are
    // attached to the structure tree alone.
    for (QAction* action : findChildren<QAction*>())
        addAction(action); // shortcuts work wherever the focus is
}

void TMainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto addMenu = [&](const QString& caption, int tag) {
        QMenu* menu = bar->addMenu(caption);
        Caption(menu, tag);
        return menu;
    };
    QMenu* file = addMenu("&Datei", tagFileMenu);
    file->addAction(acSaveAs_);
    file->addSeparator();
    file->addAction(acExit_);
    QMenu* projects = addMenu("&Projekte", tagProjectsMenu);
    projects->addActions({acNewProject_, acNewProjFromTemplate_, acNewTemplate_});
    projects->addSeparator();
    projects->addActions({acNewDirectory_, acRename_, acDeleteProj_, acProjectReset_});
    projects->addSeparator();
    projects->addActions({acProperties_, acOpenInBrowser_});
    projects->addActions({acShowInformation_, acShowStructure_});
    projects->addSeparator();
    projects->addAction(acPutInQueue_);
    // Commands are brought up to date when a menu opens, so their enabled state matches the
    // present selection even between redraws.
    connect(projects, &QMenu::aboutToShow, this, [this] { DrawCommands(); });
    QMenu* download = addMenu("&Download", tagDownloadMenu);
    download->addActions({acStartDownload_, acPauseDownload_, acStopDownload_});
    download->addSeparator();
    download->addActions({acDial_, acHangup_, acHangupWhenDone_, acReconnectIfDisConn_});
    connect(download, &QMenu::aboutToShow, this, [this] { DrawCommands(); });
    QMenu* queue = addMenu("&Warteschlange", tagQueueMenu);
    queue->addActions(
        {acPutInQueue_, acDeleteFromQueue_, acQueuePosUp_, acQueuePosDown_, acQueueStopped_});
    queue->addAction(acSchedule_);
    connect(queue, &QMenu::aboutToShow, this, [this] { DrawCommands(); });
    // The Docking option is read once, here. With it, a View menu lists each panel's show and hide
    // toggle; without it, the Enable Docking command goes into the Options menu instead.
    if (controller_.Options().Docking) {
        viewMenu_ = addMenu("Ansicht", tagViewMenu);
        connect(viewMenu_, &QMenu::aboutToShow, this, [this] {
            // The View menu is rebuilt at each opening from panels_: one toggle per panel, then
            // the docking commands.
            viewMenu_->clear();
            for (const auto& [name, panel] : panels_)
                viewMenu_->addAction(panel->toggleViewAction());
            viewMenu_->addSeparator();
            viewMenu_->addActions({acEnableDocking_, acResetDockSettings_});
        });
    }
    bookmarksMenu_ = addMenu("&Lesezeichen", tagBookmarksMenu);
    // The update command stays each menu's first entry; FillBookmarkMenu replaces only what
    // follows it.
    bookmarksMenu_->addAction(acUpdateBookMarks_);
    favoritesMenu_ = addMenu("Fa&voriten", tagFavoritesMenu);
    favoritesMenu_->addAction(acUpdateFavorites_);
    QMenu* options = addMenu("&Optionen", tagOptionsMenu);
    options->addActions({acSettings_, acEditPasswords_});
    languageMenu_ = options->addMenu("Sprachen");
    Caption(languageMenu_, tagLanguagesMenu);
    options->addSeparator();
    options->addActions({acMonitorClipboard_, acCheckForUpdate_, acUpdate_, acAutoUpdate_});
    if (!controller_.Options().Docking) options->addAction(acEnableDocking_);
    QMenu* help = addMenu("&Hilfe", tagHelpMenu);
    help->addActions({acHelp_, acHelpProblems_, acDebug_});
    help->addSeparator();
    help->addAction(acAbout_);

    QToolBar* tools = addToolBar("Tools");
    tools->setObjectName("ToolBar");
    tools->addActions({acStartDownload_, acPauseDownload_, acStopDownload_});
    tools->addSeparator();
    tools->addAction(acPutInQueue_);
    tools->addAction(acSettings_);
    QToolBar* address = addToolBar("URL");
    address->setObjectName("URLBox");
    urlLabel_ = new QLabel(Q(Msg(msgUrlLabel)));
    // An editable list: what was entered during this run of the program can be picked again.
    urlList_ = new QComboBox;
    urlList_->setEditable(true);
    // NoInsert keeps the combo box from adding entries itself; UrlEntered adds the trimmed text
    // when it is not yet listed.
    urlList_->setInsertPolicy(QComboBox::NoInsert);
    urlList_->setMinimumContentsLength(40);
    urlList_->setToolTip("http://server/directory/document.html");
    // urlBox_ is the combo box's own line edit; the tool tip doubles as its placeholder.
    urlBox_ = urlList_->lineEdit();
    urlBox_->setPlaceholderText(urlList_->toolTip());
    urlLabel_->setBuddy(urlList_);
    NameField(urlList_, urlLabel_->text());
    address->addWidget(urlLabel_);
    address->addWidget(urlList_);
    connect(urlBox_, &QLineEdit::returnPressed, this, &TMainWindow::UrlEntered);
    // Every clipboard change goes to ClipboardChanged, which leaves it to the controller whether
    // to react.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &TMainWindow::ClipboardChanged);
    // Without docking the bars stay where they are.
    for (QToolBar* toolBar : {tools, address}) {
        // Toolbars move only with the Docking option, and then only within the top area.
        toolBar->setMovable(controller_.Options().Docking);
        toolBar->setAllowedAreas(Qt::TopToolBarArea);
        NameOverflowButton(toolBar, "qt_toolbar_ext_button", toolBar->windowTitle());
    }
    NameOverflowButton(menuBar(), "qt_menubar_ext_button", "Menu");
}

void TMainWindow::DrawBookmarkMenus() {
    // One handler serves both menus: the controller gets the caption and URL, then the selected
    // node is shown.
    const TBookmarkChosen chosen = [this](const std::string& caption, const std::string& url) {
        controller_.BookmarkChosen(caption, url);
        ShowSelected();
    };
    FillBookmarkMenu(bookmarksMenu_, controller_.Bookmarks(), chosen);
    FillBookmarkMenu(favoritesMenu_, controller_.Favorites(), chosen);
}

void TMainWindow::ClipboardChanged() {
    const std::string text = QApplication::clipboard()->text().toStdString();
    if (!controller_.ReactsToClipboard(text)) return;
    // The copy was made in another program: its questions come forward, and afterwards
    // the window goes back to where it was, so that program is in front again.
    const bool hidden = !isVisible();
    // The window's state is taken before acMaximize_ shows it, so it can be put back: hidden
    // first, then minimized, then lowered when it was not the active window.
    const bool minimized = isMinimized();
    const bool active = isActiveWindow();
    // Showing the window first brings the controller's questions up over it.
    acMaximize_->trigger();
    controller_.ClipboardChanged(text);
    ShowSelected();
    // The zero timer waits for the current event to finish before the window goes back.
    QTimer::singleShot(0, this, [this, hidden, minimized, active] {
        if (hidden)
            hide();
        else if (minimized)
            showMinimized();
        else if (!active)
            lower();
    });
}

QDockWidget* TMainWindow::AddPanel(const QString& name, const QString& caption, int tag,
                                   QWidget* content, Qt::DockWidgetArea area) {
    auto* panel = new QDockWidget(caption, this);
    panel->setObjectName(name);
    SetTag(panel, tag);
    // The caption given here is kept in a property; DrawTexts uses it as the title when no
    // language is loaded.
    panel->setProperty("glimarCaption", caption);
    panel->setWidget(content);
    Name(panel, caption);
    addDockWidget(area, panel);
    // panels_ is keyed by the object name, which is also the key of the panel's entries in the ini
    // file.
    panels_[name] = panel;
    return panel;
}

void TMainWindow::BuildPanels() {
    // Nesting lets panels be split side by side within one dock area.
    setDockNestingEnabled(true);
    // The log runs along the whole bottom.
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);

    projectTree_ = new TProjectTreeView;
    projectTree_->setColumnCount(2);
    projectTree_->CanDrop = [this](const TProjectNode& dragged, const TProjectNode* target) {
        return controller_.CanDropNode(dragged, target);
    };
    // The tree is redrawn after a move because its items hold raw pointers to the nodes.
    projectTree_->Drop = [this](TProjectNode& dragged, TProjectNode& target) {
        controller_.MoveNode(dragged, target);
        RedrawNow();
    };
    // The redraw is put off until the event loop, so the tree is not cleared while the call that
    // reported the rename is still running.
    projectTree_->Renamed = [this](TProjectNode& node, const std::string& caption) {
        controller_.RenameNode(node, caption);
        // Taken or refused, the tree shows the node's name as it now is.
        QTimer::singleShot(0, this, [this] { RedrawNow(); });
    };
    projectTree_->setContextMenuPolicy(Qt::ActionsContextMenu);
    projectTree_->addActions({acNewDirectory_, acRename_, acDeleteProj_, acProjectReset_,
                              acProperties_, acOpenInBrowser_, acPutInQueue_});
    projectTree_->addActions({acShowInformation_, acShowStructure_});
    // DrawTree blocks the tree's signals while it rebuilds, so clearing and reselecting do not
    // reach SelectNode.
    connect(projectTree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { controller_.SelectNode(NodeOf(item)); });
    // A double click or Enter.
    connect(projectTree_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { controller_.ActivateNode(NodeOf(item)); });
    AddPanel("ProjectBox", "Projekte", tagProjectBox, projectTree_, Qt::LeftDockWidgetArea);

    queueList_ = new TQueueView;
    queueList_->setColumnCount(3);
    // Only a drag from the project tree carries a node: the one under that tree's current item.
    queueList_->DraggedNode = [this](const QObject* source) {
        return source == projectTree_ ? NodeOf(projectTree_->currentItem()) : nullptr;
    };
    queueList_->CanDropNode = [this](const TProjectNode& node) {
        return controller_.CanDropOnQueue(node);
    };
    queueList_->DropNode = [this](TProjectNode& node, int before) {
        controller_.DropOnQueue(node, before);
    };
    queueList_->CanMoveEntry = [this](int from, int before) {
        return controller_.CanMoveQueueEntry(from, before);
    };
    queueList_->MoveEntry = [this](int from, int before) {
        controller_.MoveQueueEntry(from, before);
        const int last = static_cast<int>(controller_.Queue().Count()) - 1;
        // The entry is reselected where it landed. A negative before appends it, so it is last.
        // Moving down lands one place above before, since its old place is gone: from 1 before 4
        // lands at 3. Moving up lands at before: from 3 before 0 lands at 0.
        SelectQueueEntry(before < 0 ? last : before > from ? before - 1 : before);
    };
    queueList_->setContextMenuPolicy(Qt::ActionsContextMenu);
    queueList_->addActions({acDeleteFromQueue_, acQueuePosUp_, acQueuePosDown_, acQueueStopped_});
    connect(queueList_, &QTreeWidget::itemSelectionChanged, this, [this] { DrawCommands(); });
    AddPanel("QueueBox", "Warteschlange", tagQueueBox, queueList_, Qt::RightDockWidgetArea);

    auto* clients = new QWidget;
    auto* clientsLayout = new QVBoxLayout(clients);
    auto* sliderRow = new QHBoxLayout;
    auto* sliderCaption = new QLabel("HTTP-Clients:");
    SetTag(sliderCaption, tagClientsLabel);
    clientSlider_ = new QSlider(Qt::Horizontal);
    // The slider's range is the controller's client limits, and it starts at the present count.
    clientSlider_->setRange(TMainController::MinClients, TMainController::MaxClients);
    clientSlider_->setValue(controller_.ClientCount());
    sliderCaption->setBuddy(clientSlider_);
    clientSliderLabel_ = new QLabel(QString::number(controller_.ClientCount()));
    Name(clientSliderLabel_, "HTTP-Clients count");
    connect(clientSlider_, &QSlider::valueChanged, this, [this](int value) {
        clientSliderLabel_->setText(QString::number(value));
        // The controller is told only when the value differs, so DrawCommands and start-up setting
        // the slider from the controller do not feed the same value back.
        if (value != controller_.ClientCount()) controller_.SetClientCount(value);
    });
    sliderRow->addWidget(sliderCaption);
    sliderRow->addWidget(clientSlider_, 1);
    sliderRow->addWidget(clientSliderLabel_);
    clientsLayout->addLayout(sliderRow);
    clientRows_ = new QTreeWidget;
    clientRows_->setColumnCount(5);
    clientRows_->setHeaderLabels({"#", "Status", "URL", "Size", "%"});
    clientRows_->setRootIsDecorated(false);
    // Only the URL column stretches; the others keep the fixed widths set below.
    clientRows_->header()->setStretchLastSection(false);
    clientRows_->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    clientRows_->setColumnWidth(0, 40);
    clientRows_->setColumnWidth(1, 170);
    clientRows_->setColumnWidth(3, 80);
    clientRows_->setColumnWidth(4, 90);
    // Column 4 is drawn as a progress bar from the number DrawRows stores with it.
    clientRows_->setItemDelegateForColumn(4, new TProgressDelegate(clientRows_));
    clientRows_->setContextMenuPolicy(Qt::ActionsContextMenu);
    clientRows_->addActions({acProgrListCopyURL_, acProgrListShowURLInBrowser_,
                             acProgrListCancelDownload_, acProgrListCancelDownloadRetry_});
    connect(clientRows_, &QTreeWidget::itemSelectionChanged, this, [this] { DrawCommands(); });
    clientsLayout->addWidget(clientRows_);
    AddPanel("ProgressBox", "HTTP-Clients", tagProgressBox, clients, Qt::RightDockWidgetArea);

    auto* status = new QWidget;
    auto* statusLayout = new QGridLayout(status);
    const std::array<std::pair<const char*, int>, 4> counterCaptions{
        {{"Downloaded:", tagDownloadedLabel},
         {"Filtered-out:", tagFilteredOutLabel},
         {"Remaining:", tagRemainingLabel},
         {"Links found:", tagFoundLabel}}};
    // The four captions line up with counters_ by index, in the order DrawCounts fills them:
    // downloaded, filtered out, remaining, found.
    for (size_t i = 0; i < counters_.size(); ++i) {
        auto* caption = new QLabel(counterCaptions[i].first);
        SetTag(caption, counterCaptions[i].second);
        counters_[i] = new QLabel;
        caption->setBuddy(counters_[i]);
        counters_[i]->setAccessibleName(FieldName(caption->text()));
        statusLayout->addWidget(caption, static_cast<int>(i), 0);
        statusLayout->addWidget(counters_[i], static_cast<int>(i), 1);
    }
    statusBar_ = new QProgressBar;
    statusBar_->setRange(0, 100);
    // The progress bar spans both columns under the counters, and the stretch of row 5 keeps the
    // rows at the top.
    statusLayout->addWidget(statusBar_, 4, 0, 1, 2);
    statusLayout->setRowStretch(5, 1);
    statusLayout->setColumnStretch(1, 1);
    AddPanel("StatusBox", "Download-Status", tagStatusBox, status, Qt::LeftDockWidgetArea);

    log_ = new TLogView;
    log_->OnOpenURL = [this](const std::string& url) { controller_.OpenURL(url); };
    log_->setContextMenuPolicy(Qt::ActionsContextMenu);
    log_->addActions({acCopy_, acSaveLogToFile_});
    // Copy is enabled only while the log has a selection.
    connect(log_, &QPlainTextEdit::copyAvailable, acCopy_, &QAction::setEnabled);
    connect(acCopy_, &QAction::triggered, log_, &QPlainTextEdit::copy);
    acCopy_->setEnabled(false);
    AddPanel("LogBox", "Log", tagLogBox, log_, Qt::BottomDockWidgetArea);

    BuildStructure();
    AddPanel("StructureBox", "Struktur", tagStructureBox, structureView_, Qt::RightDockWidgetArea);
    // Progress and structure share one place as tabs, and raising ProgressBox puts it in front.
    tabifyDockWidget(panels_["ProgressBox"], panels_["StructureBox"]);
    panels_["ProgressBox"]->raise();
    // Called before the first show, while shownOnce_ is false: with the Docking option the panels
    // are movable, so the stored layout can place them.
    ApplyDockingFeatures();
}

void TMainWindow::BuildStatusBar() {
    for (size_t i = 0; i < panels_text_.size(); ++i) {
        panels_text_[i] = new QLabel;
        // The first panel takes at least 300 pixels and all spare width; the others take at least
        // 100.
        panels_text_[i]->setMinimumWidth(i == 0 ? 300 : 100);
        Name(panels_text_[i], QString("Status panel %1").arg(i));
        statusBar()->addWidget(panels_text_[i], i == 0 ? 1 : 0);
    }
    mainProgress_ = new QProgressBar;
    mainProgress_->setRange(0, 100);
    mainProgress_->setMaximumWidth(200);
    Name(mainProgress_, "Progress");
    // The permanent progress bar sits at the right end of the status bar.
    statusBar()->addPermanentWidget(mainProgress_);
}

void TMainWindow::BuildTray() {
    // Without a tray there is no icon, and changeEvent then does not hide a minimized window,
    // which could not be brought back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ArrowDown), this);
    tray_->setToolTip(windowTitle());
    auto* menu = new QMenu(this);
    menu->addActions({acMaximize_, acMinimize_, acMonitorClipboard_, acExit_});
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A double click hides a visible window and shows a hidden one; a single click
                // brings the window forward.
                if (reason == QSystemTrayIcon::DoubleClick) {
                    (isVisible() ? acMinimize_ : acMaximize_)->trigger();
                } else if (reason == QSystemTrayIcon::Trigger) {
                    raise();
                    activateWindow();
                }
            });
    tray_->show();
}

// ---- events ----

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show loads the stored placement and layout; later shows, such as from the
    // tray, keep the window as it is.
    if (shownOnce_) return;
    shownOnce_ = true;
    LoadPlacement();
    if (controller_.Options().Docking) LoadDocking();
    urlBox_->setFocus();
    // The rest of start-up runs from the event loop, once the window is on screen. Setting the
    // check marks there fires their toggled handlers, which hand the same values back to the
    // controller.
    QTimer::singleShot(0, this, [this] {
        controller_.DeferredInit();
        DrawBookmarkMenus();
        const TWindowSettings& window = controller_.WindowSettings();
        acAutoUpdate_->setChecked(window.AutoCheckForUpdates);
        acEnableDocking_->setChecked(window.EnableDocking);
        // Setting the slider updates its count label; the controller is not called again for an
        // unchanged value.
        clientSlider_->setValue(controller_.ClientCount());
        ApplyDockingFeatures(); // start-up is over: panels move only while docking is enabled
        urlBox_->setFocus();
        RedrawNow();
    });
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // When the controller refuses, the close is ignored and the window stays open.
    if (!controller_.CloseQuery()) {
        event->ignore();
        return;
    }
    // One last redraw draws the final state before the shutdown window and the tray icon are
    // hidden and the event loop is told to end.
    RedrawNow();
    shutdownWindow_->hide();
    if (tray_) tray_->hide();
    event->accept();
    QApplication::quit();
}

void TMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimizing hides the window; the tray icon brings it back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        tray_) {
        // The hide is put off to the event loop, so the state change finishes before the window
        // goes.
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

// ---- drawing ----

void TMainWindow::ScheduleRedraw() {
    // The first change starts the timer. Later ones before it fires need nothing more, since
    // TakeChanges at the timeout gathers them all.
    if (!redrawTimer_->isActive()) redrawTimer_->start();
}

void TMainWindow::RedrawNow() {
    // A pending timed redraw is dropped, because its changes are taken here.
    redrawTimer_->stop();
    // Commands, rows, counts, status, queue and log are drawn at every RedrawNow; texts, tree,
    // shutdown and structure only when the controller reported them.
    Redraw(controller_.TakeChanges() | app::vpCommands | app::vpRows | app::vpCounts |
           app::vpStatus | app::vpQueue | app::vpLog);
}

void TMainWindow::Redraw(uint32_t parts) {
    if (parts & app::vpTexts) DrawTexts();
    if (parts & app::vpTree) DrawTree();
    if (parts & app::vpLog) log_->Apply(controller_.Log().TakeChanges());
    if (parts & app::vpRows) DrawRows();
    if (parts & app::vpCounts) DrawCounts();
    if (parts & app::vpStatus) DrawStatus();
    if (parts & app::vpQueue) DrawQueue();
    if (parts & app::vpShutdown) DrawShutdown();
    // The structure commands follow command changes too, and DrawCommands follows any of commands,
    // rows, queue and tree, because enabled states depend on all of them.
    if (parts & (app::vpStructure | app::vpCommands)) DrawStructure();
    if (parts & (app::vpCommands | app::vpRows | app::vpQueue | app::vpTree)) DrawCommands();
}

void TMainWindow::DrawCommands() {
    // The check mark shows the setting, which the settings dialog changes too.
    acMonitorClipboard_->setChecked(controller_.Settings().ClipboardEnabled);
    acUpdate_->setEnabled(controller_.CanInstallUpdate());
    acStartDownload_->setEnabled(controller_.CanStart());
    acPauseDownload_->setEnabled(controller_.CanPause());
    acStopDownload_->setEnabled(controller_.CanStop());
    // Client-row commands need a running download and a selected row.
    const bool rowSelected = controller_.Running() && SelectedRow() >= 0;
    for (QAction* action : {acProgrListCopyURL_, acProgrListShowURLInBrowser_,
                            acProgrListCancelDownload_, acProgrListCancelDownloadRetry_})
        action->setEnabled(rowSelected);
    languageMenu_->setEnabled(controller_.CanSwitchLanguage());
    acNewDirectory_->setEnabled(controller_.CanNewFolder());
    // Without a selection the command keeps the state it had.
    if (controller_.SelectedNode()) acNewProject_->setEnabled(controller_.CanNewProject());
    acRename_->setEnabled(controller_.CanRename());
    acDeleteProj_->setEnabled(controller_.CanDelete());
    acProjectReset_->setEnabled(controller_.CanReset());
    acProperties_->setEnabled(controller_.CanProperties());
    acOpenInBrowser_->setEnabled(controller_.CanOpenInBrowser());
    acShowInformation_->setEnabled(controller_.CanShowInformation());
    acShowStructure_->setEnabled(controller_.CanShowStructure());
    acPutInQueue_->setEnabled(controller_.CanPutInQueue());
    acSchedule_->setEnabled(controller_.CanSchedule());
    const app::TDialUpController& dialUp = controller_.DialUp();
    acDial_->setEnabled(dialUp.CanConnect());
    acHangup_->setEnabled(dialUp.CanHangUp());
    acHangupWhenDone_->setEnabled(dialUp.CanToggleHangUpWhenDone());
    acReconnectIfDisConn_->setEnabled(dialUp.CanToggleRedial());
    clientSlider_->setEnabled(controller_.SliderEnabled());
    // Set only on a difference, so valueChanged does not fire for nothing.
    if (clientSlider_->value() != controller_.ClientCount())
        clientSlider_->setValue(controller_.ClientCount());
    // When the state was changed elsewhere, setChecked fires toggled, which passes the same value
    // back to SetQueueStopped.
    acQueueStopped_->setChecked(controller_.Queue().Stopped);
    const std::vector<int> entries = queueList_->SelectedPositions();
    // Up and down work on a single entry: with none or several selected, -1 goes to the
    // controller's checks.
    const int entry = entries.size() == 1 ? entries.front() : -1;
    acDeleteFromQueue_->setEnabled(!entries.empty());
    acQueuePosUp_->setEnabled(controller_.CanQueueUp(entry));
    acQueuePosDown_->setEnabled(controller_.CanQueueDown(entry));
}

void TMainWindow::DrawRows() {
    const auto& rows = controller_.Rows();
    // Items are reused: surplus ones are deleted from the end and missing ones added, then every
    // item gets its row's texts.
    while (clientRows_->topLevelItemCount() > static_cast<int>(rows.size()))
        delete clientRows_->takeTopLevelItem(clientRows_->topLevelItemCount() - 1);
    while (clientRows_->topLevelItemCount() < static_cast<int>(rows.size())) {
        auto* item = new QTreeWidgetItem(clientRows_);
        // The new item's number is the item count right after it is added, so numbering starts at
        // 1: the third item shows 3.
        item->setText(0, QString::number(clientRows_->topLevelItemCount()));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = clientRows_->topLevelItem(static_cast<int>(i));
        const app::TClientRow& row = rows[i];
        item->setText(1, Q(row.Status));
        item->setText(2, Q(row.URL));
        item->setToolTip(2, Q(row.URL));
        item->setText(3, Q(row.SizeText));
        item->setText(4, QString::number(row.Percent) + " %");
        // The percentage is stored as a number for TProgressDelegate; the text beside it is only
        // for display.
        item->setData(4, Qt::UserRole, row.Percent);
    }
}

void TMainWindow::DrawCounts() {
    const TDownloadCounts& counts = controller_.Counts();
    // Counters stay empty while idle with nothing found, as at start-up.
    const bool shown = controller_.Running() || counts.Found > 0;
    const std::array<int32_t, 4> values{counts.Downloaded, counts.FilteredOut, counts.Remaining,
                                        counts.Found};
    for (size_t i = 0; i < counters_.size(); ++i)
        counters_[i]->setText(shown ? QString::number(values[i]) : QString());
    statusBar_->setValue(controller_.Progress());
    mainProgress_->setValue(controller_.Progress());
}

void TMainWindow::DrawStatus() {
    // StatusPanels is indexed by label position and must hold at least as many texts as there are
    // labels.
    for (size_t i = 0; i < panels_text_.size(); ++i)
        panels_text_[i]->setText(Q(controller_.StatusPanels()[i]));
}

void TMainWindow::DrawBusy() {
    // A hidden window skips the work, since nothing would be seen.
    if (!isVisible()) return;
    DrawStatus();
    DrawCounts();
    // Painted now: the event loop waits until the work is done.
    statusBar()->repaint();
    mainProgress_->repaint();
}

void TMainWindow::MoveSelectedEntry(int step) {
    const std::vector<int> entries = queueList_->SelectedPositions();
    // Only a single selected entry moves.
    if (entries.size() != 1) return;
    const int from = entries.front();
    // When the controller's check refuses, nothing moves.
    if (step < 0 ? !controller_.CanQueueUp(from) : !controller_.CanQueueDown(from)) return;
    if (step < 0)
        controller_.QueueUp(from);
    else
        controller_.QueueDown(from);
    // The entry is reselected one place up or down, where it now is.
    SelectQueueEntry(from + step);
}

void TMainWindow::SelectQueueEntry(int position) {
    // The entry stays selected at its new place.
    RedrawNow();
    // topLevelItem gives null for a position outside the list, and then nothing is selected.
    if (QTreeWidgetItem* item = queueList_->topLevelItem(position))
        queueList_->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
}

void TMainWindow::DrawQueue() {
    const auto& entries = controller_.Queue().Entries();
    while (queueList_->topLevelItemCount() > static_cast<int>(entries.size()))
        delete queueList_->takeTopLevelItem(queueList_->topLevelItemCount() - 1);
    // Items are reused as in DrawRows: surplus deleted from the end, missing ones added, then all
    // filled.
    while (queueList_->topLevelItemCount() < static_cast<int>(entries.size()))
        new QTreeWidgetItem(queueList_);
    int index = 0;
    for (const app::TQueueEntry& entry : entries) {
        QTreeWidgetItem* item = queueList_->topLevelItem(index);
        item->setText(0, Q(entry.Node->Name));
        item->setText(1, Q(entry.SizeText));
        item->setText(2, Q(entry.LastUpdate));
        // Only the first entry is animated, and only while a download runs; the others show a file
        // icon.
        item->setIcon(0, index == 0 && controller_.Running()
                             ? AnimationIcon(entry.AnimationFrame)
                             : style()->standardIcon(QStyle::SP_FileIcon));
        ++index;
    }
}

void TMainWindow::DrawTree() {
    // The tree is rebuilt from scratch at each call; with signals blocked, clearing it and setting
    // the current item do not call SelectNode.
    const QSignalBlocker quiet(projectTree_);
    projectTree_->clear();
    QTreeWidgetItem* selected = nullptr;
    std::function<void(TProjectNode&, QTreeWidgetItem*)> add = [&](TProjectNode& node,
                                                                   QTreeWidgetItem* parent) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(projectTree_);
        item->setText(0, Q(controller_.NodeCaption(node)));
        // Each item keeps a raw pointer to its node, read back by NodeOf; the items are rebuilt by
        // each redraw of the tree.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&node)));
        const bool project = node.Kind == nkProject;
        // Top-level nodes (no parent) show a drive, projects a file, other nodes a folder.
        item->setIcon(0, style()->standardIcon(!node.Parent ? QStyle::SP_DriveHDIcon
                                               : project    ? QStyle::SP_FileIcon
                                                            : QStyle::SP_DirIcon));
        if (project) {
            const double start = node.Project ? node.Project->DownloadStart : 0;
            // A project with DownloadStart 0 or without project data shows the "never" message in
            // the date column.
            item->setText(1, Q(start == 0 ? Msg(msgNever) : FormatShortDate(start)));
        }
        // Only nodes with a parent can be renamed in place.
        if (node.Parent) item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (&node == controller_.SelectedNode()) selected = item;
        for (const auto& child : node.Children)
            add(*child, item);
    };
    for (const auto& top : controller_.Tree().TopLevel())
        add(*top, nullptr);
    projectTree_->expandAll();
    projectTree_->resizeColumnToContents(0);
    // The controller's selected node is made current again after the rebuild.
    if (selected) projectTree_->setCurrentItem(selected);
}

void TMainWindow::DrawShutdown() {
    const app::TShutdownView& shutdown = controller_.Shutdown();
    if (!shutdown.Open) {
        if (shutdownWindow_->isVisible()) {
            shutdownWindow_->hide();
            // The wait cursor is pushed when the window is shown and popped when it is hidden; the
            // visibility checks keep each push paired with one pop.
            QApplication::restoreOverrideCursor();
        }
        return;
    }
    shutdownWindow_->SetProgress(shutdown.Percent);
    shutdownWindow_->SetStatusText(Q(shutdown.Text));
    if (!shutdownWindow_->isVisible()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        shutdownWindow_->show();
    }
}

void TMainWindow::DrawTexts() {
    const TLanguage* language = controller_.Language();
    TranslateWindow(this, language);
    for (const auto& [name, panel] : panels_) {
        const int tag = Tag(panel);
        // A panel's title comes from the language by the panel's tag, or, with no language loaded,
        // from the caption AddPanel kept.
        const QString caption =
            language ? Q(language->GetString(tag)) : panel->property("glimarCaption").toString();
        panel->setWindowTitle(caption);
        Name(panel, caption);
    }
    queueList_->setHeaderLabels(
        {Q(Msg(msgColumnName)), Q(Msg(msgColumnSize)), Q(Msg(msgColumnLastUpdate))});
    projectTree_->setHeaderLabels({Q(Msg(msgProjects)), Q(Msg(msgColumnUpdated))});
    structureView_->Model()->TextsChanged();
    urlLabel_->setText(Q(Msg(msgUrlLabel)));
    NameField(urlList_, urlLabel_->text());
    // Each panel's content is named by the panel.
    const std::pair<QWidget*, const char*> contents[] = {
        {projectTree_, "ProjectBox"}, {queueList_, "QueueBox"},
        {clientRows_, "ProgressBox"}, {log_, "LogBox"},
        {statusBar_, "StatusBox"},    {structureTree_, "StructureBox"}};
    // The six names here must be among those AddPanel was given in BuildPanels.
    for (const auto& [content, panel] : contents)
        content->setAccessibleName(panels_.at(panel)->windowTitle());
    // The language menu is rebuilt so its check mark moves to the language now in use.
    FillLanguageMenu();
    TranslateWindow(shutdownWindow_, language);
    if (diagnosticLog_) TranslateWindow(diagnosticLog_, language);
}

void TMainWindow::FillLanguageMenu() {
    languageMenu_->clear();
    const TLanguage* current = controller_.Language();
    // The current language is found by its file name without folder and extension: a FileName of
    // lang/English.lng matches the menu entry English.
    const std::string currentName =
        current ? std::filesystem::path(current->FileName).stem().string() : std::string();
    for (const std::string& name : controller_.LanguageNames()) {
        QAction* item = languageMenu_->addAction(Q(name));
        item->setCheckable(true);
        item->setChecked(name == currentName);
        // Each entry captures its own name by value; choosing it switches the language and
        // redraws.
        connect(item, &QAction::triggered, this, [this, name] {
            controller_.SwitchLanguage(name);
            RedrawNow();
        });
    }
}

// ---- the tree ----

TProjectNode* TMainWindow::NodeOf(QTreeWidgetItem* item) const {
    return item ? static_cast<TProjectNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void TMainWindow::ShowSelected() {
    RedrawNow();
    if (TProjectNode* node = controller_.SelectedNode()) {
        // Selecting the path finds the item again in the tree the redraw has rebuilt, and the tree
        // scrolls it into view.
        if (SelectPath(NodePath(node))) projectTree_->scrollToItem(projectTree_->currentItem());
    }
}

void TMainWindow::EditCaptionOf(TProjectNode* node) {
    ShowSelected();
    // A null node only redraws and shows the selection; otherwise the node's caption goes into
    // editing.
    if (node && SelectPath(NodePath(node))) projectTree_->editItem(projectTree_->currentItem(), 0);
}

void TMainWindow::UrlEntered() {
    const QString entered = urlBox_->text().trimmed();
    // The trimmed text joins the list only when it is new, so an address entered twice appears
    // once.
    if (!entered.isEmpty() && urlList_->findText(entered) < 0) urlList_->addItem(entered);
    const std::string text = entered.toStdString();
    // The box is emptied before the controller gets the text, and the text passed may be empty.
    urlList_->setCurrentIndex(-1);
    urlBox_->clear();
    controller_.UrlEntered(text);
    ShowSelected();
}

bool TMainWindow::SelectPath(const std::string& path) {
    // The node is looked up by path in the controller's tree, then its item is found by comparing
    // pointers while walking every item; false when either search fails.
    TProjectNode* node = FindNode(controller_.Tree(), path);
    if (!node) return false;
    for (QTreeWidgetItemIterator it(projectTree_); *it; ++it) {
        if (NodeOf(*it) == node) {
            projectTree_->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

int TMainWindow::SelectedRow() const {
    QTreeWidgetItem* item = clientRows_->currentItem();
    // A current item that is no longer selected does not count, giving -1.
    return item && item->isSelected() ? clientRows_->indexOfTopLevelItem(item) : -1;
}

// ---- toolkit state between runs ----

// "settings.cfg": the project tree's column state, then the structure tree's. A damaged or
// foreign file is ignored, so the columns keep their defaults.
void TMainWindow::LoadColumns() {
    QFile file(DataFile(kColumnsFile));
    if (!file.open(QIODevice::ReadOnly)) return;
    QDataStream stream(&file);
    quint32 magic = 0;
    QByteArray project, structure;
    stream >> magic >> project >> structure;
    // A read past the end sets the stream status, so a truncated file is refused, as is one whose
    // first word is not kColumnsMagic.
    if (stream.status() != QDataStream::Ok || magic != kColumnsMagic) return;
    projectTree_->header()->restoreState(project);
    structureTree_->header()->restoreState(structure);
}

void TMainWindow::SaveColumns() {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Written in the order LoadColumns reads: the marker, then the project tree's header state,
    // then the structure tree's.
    stream << kColumnsMagic << projectTree_->header()->saveState()
           << structureTree_->header()->saveState();
    SavePrivateFile(DataHome() / kColumnsFile, std::string_view(bytes.constData(), bytes.size()));
}

void TMainWindow::LoadPlacement() {
    const TIniFile ini(SettingsFileName());
    const std::string geometry = ini.ReadString(kPlacementSection, "Geometry", "");
    // The geometry is kept as Base64 text in the ini file; an empty entry leaves the default size.
    if (!geometry.empty())
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry)));
    // Without docking, the panels keep their stored sizes.
    const std::array<std::pair<const char*, Qt::Orientation>, 4> sizes{
        {{"ProjectBox", Qt::Horizontal},
         {"LogBox", Qt::Vertical},
         {"QueueBox", Qt::Vertical},
         {"ProgressBox", Qt::Vertical}}};
    for (const auto& [name, orientation] : sizes) {
        // The key is the panel name and its measure, such as ProjectBox.Width or LogBox.Height; 0
        // or a missing entry leaves the panel's size.
        const std::string key =
            std::string(name) + (orientation == Qt::Horizontal ? ".Width" : ".Height");
        const int size = ini.ReadInteger(kPlacementSection, key, 0);
        if (size > 0) resizeDocks({panels_[name]}, {size}, orientation);
    }
}

void TMainWindow::SaveLayout(TIniFile& ini) {
    ini.WriteString(kPlacementSection, "Geometry", saveGeometry().toBase64().toStdString());
    ini.WriteInteger(kPlacementSection, "LogBox.Height", panels_["LogBox"]->height());
    ini.WriteInteger(kPlacementSection, "ProjectBox.Width", panels_["ProjectBox"]->width());
    ini.WriteInteger(kPlacementSection, "TopRightPanel.Width", panels_["QueueBox"]->width());
    ini.WriteInteger(kPlacementSection, "ProgressBox.Height", panels_["ProgressBox"]->height());
    ini.WriteInteger(kPlacementSection, "QueueBox.Height", panels_["QueueBox"]->height());
    ini.WriteInteger(kPlacementSection, "StructureBox.Width", panels_["StructureBox"]->width());
    // Without the Docking option, only the sizes above are stored.
    if (!controller_.Options().Docking) return;
    std::string loadOrder;
    bool anyDocked = false;
    for (const auto& [name, panel] : panels_) {
        const std::string key = name.toStdString();
        // A floating panel's bounds include its window frame; a docked panel's are relative to the
        // main window.
        const QRect bounds = panel->isFloating() ? panel->frameGeometry() : panel->geometry();
        ini.WriteBool(kDockingSection, key + ".Floating", panel->isFloating());
        ini.WriteBool(kDockingSection, key + ".Visible", panel->isVisible());
        ini.WriteInteger(kDockingSection, key + ".Top", bounds.top());
        ini.WriteInteger(kDockingSection, key + ".Left", bounds.left());
        ini.WriteInteger(kDockingSection, key + ".Right", bounds.right());
        ini.WriteInteger(kDockingSection, key + ".Bottom", bounds.bottom());
        if (!panel->isFloating()) {
            anyDocked = true;
            // LoadOrder lists the docked panels separated by commas, such as LogBox,ProjectBox.
            loadOrder += (loadOrder.empty() ? "" : ",") + key;
        }
    }
    ini.WriteString(kDockingSection, "LoadOrder", loadOrder);
    QFile file(DataFile(kDockingFile));
    // When every panel floats, no layout file is kept; otherwise the main window's dock state is
    // written to it.
    if (!anyDocked) {
        file.remove();
        return;
    }
    const QByteArray layout = saveState();
    SavePrivateFile(DataHome() / kDockingFile, std::string_view(layout.constData(), layout.size()));
}

void TMainWindow::LoadDocking() {
    try {
        const TIniFile ini(SettingsFileName());
        for (const auto& [name, panel] : panels_) {
            const std::string key = name.toStdString();
            // Only floating panels are placed from the ini entries; docked ones come from the
            // layout file.
            if (!ini.ReadBool(kDockingSection, key + ".Floating", false)) continue;
            const QRect bounds(QPoint(ini.ReadInteger(kDockingSection, key + ".Left", 0),
                                      ini.ReadInteger(kDockingSection, key + ".Top", 0)),
                               QPoint(ini.ReadInteger(kDockingSection, key + ".Right", 0),
                                      ini.ReadInteger(kDockingSection, key + ".Bottom", 0)));
            panel->setFloating(true);
            // QRect from two corners counts both ends, so missing entries, all 0, give a 1×1
            // rectangle that is not applied, and the panel floats where the toolkit puts it.
            if (bounds.width() > 1 && bounds.height() > 1) panel->setGeometry(bounds);
        }
        QFile file(DataFile(kDockingFile));
        // A damaged layout is refused by the toolkit and the panels stay as they are.
        if (file.open(QIODevice::ReadOnly)) restoreState(file.readAll());
    } catch (const std::exception&) {
        // A std::exception while reading is reported and loading stops; panels already set
        // floating stay so.
        report(this, "Error while loading docking settings...");
    }
}

void TMainWindow::ApplyDockingFeatures() {
    const bool docking = controller_.Options().Docking;
    // Panels can be moved, floated and closed only with the Docking option, and after start-up
    // only while Enable Docking is checked. Before the first show they are movable, so the stored
    // layout can be restored.
    const bool movable = docking && (acEnableDocking_->isChecked() || !shownOnce_);
    for (const auto& [name, panel] : panels_) {
        panel->setFeatures(movable
                               ? QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                                     QDockWidget::DockWidgetClosable
                               : QDockWidget::NoDockWidgetFeatures);
    }
}

// ---- structure ----

void TMainWindow::BuildStructure() {
    structureView_ = new TStructureView(controller_.Structure());
    structureTree_ = structureView_->Tree();
    // The controller's structure commands copy their text to the clipboard through this hook.
    controller_.OnCopyText = [](const std::string& text) {
        QApplication::clipboard()->setText(Q(text));
    };
    acStructureClear_ = MakeAction(this, "Clear Structure Window", tagStructureClear);
    connect(acStructureClear_, &QAction::triggered, this, [this] {
        controller_.StructureClear();
        DrawStructure();
    });
    acStructureCopyURL_ = MakeAction(this, "Copy URL to Clipboard", tagStructureCopyURL);
    connect(acStructureCopyURL_, &QAction::triggered, this,
            [this] { controller_.StructureCopyURL(structureView_->Selected()); });
    acStructureShowURLInBrowser_ =
        MakeAction(this, "Show this URL in your Browser", tagStructureShowURLInBrowser);
    connect(acStructureShowURLInBrowser_, &QAction::triggered, this,
            [this] { controller_.StructureShowURLInBrowser(structureView_->Selected()); });
    acStructureShowAfterDownload_ =
        MakeAction(this, "Show this File after Download", tagStructureShowAfterDownload);
    connect(acStructureShowAfterDownload_, &QAction::triggered, this,
            [this] { controller_.StructureShowAfterDownload(structureView_->Selected()); });
    structureTree_->setContextMenuPolicy(Qt::ActionsContextMenu);
    structureTree_->addActions({acStructureCopyURL_, acStructureShowURLInBrowser_,
                                acStructureShowAfterDownload_, acStructureClear_});
    // A new current node or a reset model updates the structure commands' enabled state.
    connect(structureTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { DrawStructure(); });
    connect(structureView_->Model(), &QAbstractItemModel::modelReset, this,
            [this] { DrawStructure(); });
}

void TMainWindow::DrawStructure() {
    structureView_->Draw();
    acStructureClear_->setEnabled(controller_.CanStructureClear());
    // The three node commands are enabled together, when the controller accepts the selected node.
    const bool selected = controller_.CanStructureNodeCommand(structureView_->Selected());
    for (QAction* action :
         {acStructureCopyURL_, acStructureShowURLInBrowser_, acStructureShowAfterDownload_})
        action->setEnabled(selected);
}

} // namespace glimar::gui
