#pragma once
// The main window: a view over the controller. It shows the controller's state, redrawn in
// batches, and forwards the user's commands; it decides nothing itself.
#include "app/MainController.h"

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSlider;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace glimar::gui {

class TLogView;
class TProjectTreeView;
class TQueueView;
class TStructureView;
class TfmDownloadShutdownProgress;

class TMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // diagnosticLog: the "Possible Bug Window", shown by Ctrl+Alt+D (not owned).
    TMainWindow(app::TMainController& controller, QWidget* diagnosticLog = nullptr);
    ~TMainWindow() override;

    // The window's creation steps: column state, language and tree; the second stage runs
    // once after the window is first shown.
    void Create();
    // Selects the tree node at a path such as "/Projects/Sample" (false when there is none).
    bool SelectPath(const std::string& path);
    // Draws what changed now instead of at the next batch (tests and pictures).
    void RedrawNow();

    // The dockable panels by component name ("ProjectBox", "LogBox", ...).
    const std::map<QString, QDockWidget*>& Panels() const { return panels_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Shows the controller's selection in the tree (expanding the way to it).
    void ShowSelected();
    // Shows a new node and starts editing its caption.
    void EditCaptionOf(TProjectNode* node);
    void UrlEntered();

    void BuildActions();
    void BuildMenus();
    void BuildPanels();
    void BuildStatusBar();
    void BuildTray();
    QDockWidget* AddPanel(const QString& name, const QString& caption, int tag, QWidget* content,
                          Qt::DockWidgetArea area);

    void ScheduleRedraw();
    void Redraw(uint32_t parts);
    void DrawCommands();
    void DrawRows();
    void DrawCounts();
    void DrawStatus();
    void DrawBusy();
    void ClipboardChanged();
    void DrawBookmarkMenus();
    void MoveSelectedEntry(int step);
    void SelectQueueEntry(int position);
    void DrawQueue();
    void DrawTree();
    void DrawShutdown();
    void DrawTexts();
    void FillLanguageMenu();

    // Toolkit state kept between runs.
    void LoadColumns();
    void SaveColumns();
    void LoadPlacement();
    void SaveLayout(TIniFile& ini);
    void LoadDocking();
    void ApplyDockingFeatures();

    TProjectNode* NodeOf(QTreeWidgetItem* item) const;
    int SelectedRow() const;

    app::TMainController& controller_;
    QPointer<QWidget> diagnosticLog_;
    QTimer* redrawTimer_ = nullptr;
    bool shownOnce_ = false;

    // Commands.
    QAction* acStartDownload_ = nullptr;
    QAction* acPauseDownload_ = nullptr;
    QAction* acStopDownload_ = nullptr;
    QAction* acPutInQueue_ = nullptr;
    QAction* acSchedule_ = nullptr;
    QAction* acDial_ = nullptr;
    QAction* acHangup_ = nullptr;
    QAction* acHangupWhenDone_ = nullptr;
    QAction* acReconnectIfDisConn_ = nullptr;
    QAction* acQueueStopped_ = nullptr;
    QAction* acDeleteFromQueue_ = nullptr;
    QAction* acQueuePosUp_ = nullptr;
    QAction* acQueuePosDown_ = nullptr;
    QAction* acNewDirectory_ = nullptr;
    QAction* acNewProject_ = nullptr;
    QAction* acNewProjFromTemplate_ = nullptr;
    QAction* acNewTemplate_ = nullptr;
    QAction* acRename_ = nullptr;
    QAction* acDeleteProj_ = nullptr;
    QAction* acProjectReset_ = nullptr;
    QAction* acProperties_ = nullptr;
    QAction* acOpenInBrowser_ = nullptr;
    QAction* acShowInformation_ = nullptr;
    QAction* acShowStructure_ = nullptr;
    QAction* acProgrListCopyURL_ = nullptr;
    QAction* acProgrListShowURLInBrowser_ = nullptr;
    QAction* acProgrListCancelDownload_ = nullptr;
    QAction* acProgrListCancelDownloadRetry_ = nullptr;
    QAction* acSettings_ = nullptr;
    QAction* acEditPasswords_ = nullptr;
    QAction* acAutoUpdate_ = nullptr;
    QAction* acMonitorClipboard_ = nullptr;
    QAction* acEnableDocking_ = nullptr;
    QAction* acResetDockSettings_ = nullptr;
    QAction* acExit_ = nullptr;
    QAction* acDebug_ = nullptr;
    QAction* acHelp_ = nullptr;
    QAction* acHelpProblems_ = nullptr;
    QAction* acAbout_ = nullptr;
    QAction* acCheckForUpdate_ = nullptr;
    QAction* acUpdate_ = nullptr;
    class TfmUpdateDownload* updateWindow_ = nullptr;
    QAction* acMinimize_ = nullptr;
    QAction* acMaximize_ = nullptr;
    QAction* acCopy_ = nullptr;
    QAction* acSaveAs_ = nullptr;
    QAction* acSaveLogToFile_ = nullptr;
    QAction* acUpdateBookMarks_ = nullptr;
    QAction* acUpdateFavorites_ = nullptr;
    QMenu* bookmarksMenu_ = nullptr;
    QMenu* favoritesMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;

    // Displays.
    QComboBox* urlList_ = nullptr;
    QLineEdit* urlBox_ = nullptr; // the list's own text field
    QLabel* urlLabel_ = nullptr;
    TProjectTreeView* projectTree_ = nullptr;
    TQueueView* queueList_ = nullptr;
    QTreeWidget* clientRows_ = nullptr;
    QTreeView* structureTree_ = nullptr; // the structure view's tree
    QSlider* clientSlider_ = nullptr;
    QLabel* clientSliderLabel_ = nullptr;
    TLogView* log_ = nullptr;
    std::array<QLabel*, 4> counters_{};
    QProgressBar* statusBar_ = nullptr; // the download-status box's bar
    std::array<QLabel*, 3> panels_text_{};
    QProgressBar* mainProgress_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    TfmDownloadShutdownProgress* shutdownWindow_ = nullptr;
    std::map<QString, QDockWidget*> panels_;

    // ---- structure ----
    void BuildStructure();
    void DrawStructure();
    TStructureView* structureView_ = nullptr;
    QAction* acStructureClear_ = nullptr;
    QAction* acStructureCopyURL_ = nullptr;
    QAction* acStructureShowURLInBrowser_ = nullptr;
    QAction* acStructureShowAfterDownload_ = nullptr;
};

} // namespace glimar::gui
