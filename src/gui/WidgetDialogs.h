#pragma once
// The controller's questions and windows answered with widgets.
#include "app/Dialogs.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

namespace glimar {
class TLanguage;
class TPluginSystem;
} // namespace glimar

namespace glimar::gui {

// "Log-Files (*.log)|*.log|All (*.*)|*.*" as a file dialog's filter:
// "Log-Files (*.log);;All (*.*)". A caption without its patterns gets them added.
QString QtFileFilter(const std::string& filter);

class TWidgetDialogs : public app::IDialogs {
public:
    // parent: the window the dialogs belong to (not owned; may be null).
    explicit TWidgetDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    // The main window exists only after the controller that asks through these dialogs.
    void SetParent(QWidget* parent) { parent_ = parent; }
    // The language the windows take their captions from (none: the built-in texts).
    std::function<const TLanguage*()> CurrentLanguage;
    // The loaded plug-ins for the options dialog's plug-in page (none: an empty page).
    std::function<const TPluginSystem*()> CurrentPlugins;

    bool Confirm(const std::string& question) override;
    TAnswer AskYesNoCancel(const std::string& question) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
    std::optional<std::string> ChooseSaveFile(const std::string& filter,
                                              const std::string& defaultExtension,
                                              const std::string& startFolder) override;
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string& startFolder) override;
    void ShowError(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    bool WarnOkCancel(const std::string& text) override;

    bool EditSettings(TProgramSettings& settings) override;
    void EditPasswords() override;
    bool AskCredentials(TAuthorizationRecord& request) override;
    void ShowAbout() override;
    bool EditProjectOptions(TProjectTree& tree, TProjectNode& node,
                            const std::string& presetURL) override;
    app::TTemplateChoice ChooseTemplate(TProjectTree& tree, int preselected) override;
    std::optional<std::string> ChooseDestination(const std::string& prompt,
                                                 const std::string& startFolder,
                                                 bool& alwaysDefault) override;

    // ---- file selection ----
    bool SelectLinks(const std::string& title, std::vector<app::TLinkRow>& rows) override;
    bool ShowStatistics(TDownloadProject& project) override;
    bool SelectStructure(app::TStructureSelection& selection) override;

private:
    const TLanguage* Language() const { return CurrentLanguage ? CurrentLanguage() : nullptr; }

    QWidget* parent_;
    // The links dialog comes back where it was, with its last mask, for the program's life.
};

} // namespace glimar::gui
