#pragma once
// The one door through which the controller asks the user something or shows a window of
// its own. The GUI answers with widgets; tests answer from a script.
#include "app/FileSelection.h"
#include "app/StructureSelection.h"
#include "engine/MainWindowProtocol.h"
#include "platform/Questions.h"
#include "project/ProjectManagement.h"
#include "services/ProgramSettings.h"

#include <optional>
#include <string>

namespace glimar::app {

// The template dialog's answer: OK with a template, "Neu" (make a new template and use it),
// or Cancel (neither).
struct TTemplateChoice {
    TProjectNode* Template = nullptr;
    bool NewTemplate = false;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // A confirmation with the buttons Yes and No; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
    // A question with Yes, No (the default) and Cancel, titled with its own text.
    virtual TAnswer AskYesNoCancel(const std::string& question) = 0;
    // A line of text; nothing when cancelled.
    virtual std::optional<std::string> InputText(const std::string& caption,
                                                 const std::string& prompt,
                                                 const std::string& initial) = 0;
    // A file to write; filter in the form "Log-Files (*.log)|*.log|..."; nothing when
    // cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const std::string& filter,
                                                      const std::string& defaultExtension,
                                                      const std::string& startFolder) = 0;
    virtual std::optional<std::string> ChooseFolder(const std::string& caption,
                                                    const std::string& startFolder) = 0;
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowWarning(const std::string& text) = 0;
    virtual void ShowInformation(const std::string& text) = 0;
    // A warning with the buttons OK and Cancel; true for OK.
    virtual bool WarnOkCancel(const std::string& text) = 0;

    // The program's own modal windows.
    // The settings dialog on a copy of the record; true when closed with OK.
    virtual bool EditSettings(TProgramSettings& settings) = 0;
    // The passwords dialog; it loads and saves "passwords.lst" itself.
    virtual void EditPasswords() = 0;
    // The credentials prompt; true for OK, with the user name and password in the request.
    virtual bool AskCredentials(TAuthorizationRecord& request) = 0;
    virtual void ShowAbout() = 0;
    // The project options dialog for a project node, with a URL preset for a new project;
    // true when closed with OK (the caller then saves the project).
    virtual bool EditProjectOptions(TProjectTree& tree, TProjectNode& node,
                                    const std::string& presetURL) = 0;
    // The template dialog over the Templates node's projects with one preselected (-1 for
    // none).
    virtual TTemplateChoice ChooseTemplate(TProjectTree& tree, int preselected) = 0;
    // The folder chooser for a new project's destination, with the check box "Immer das
    // Standard-Verzeichnis verwenden" (alwaysDefault, in and out); nothing when cancelled.
    virtual std::optional<std::string> ChooseDestination(const std::string& prompt,
                                                         const std::string& startFolder,
                                                         bool& alwaysDefault) = 0;

    // ---- file selection ----
    // The links dialog of a page in half-automatic mode; true for OK, with the chosen rows
    // checked. Cancel leaves the rows as they came.
    virtual bool SelectLinks(const std::string& title, std::vector<TLinkRow>& rows) = 0;
    // The statistics dialog of a project; true when the user reset the counters.
    virtual bool ShowStatistics(TDownloadProject& project) = 0;
    // The structure dialog: it builds the selection once it is on screen; true for OK, with
    // the marks set in the selection.
    virtual bool SelectStructure(TStructureSelection& selection) = 0;
};

} // namespace glimar::app
