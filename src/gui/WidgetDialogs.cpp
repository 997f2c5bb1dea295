/*
 * Implements the controller's dialog interface with Qt widgets, each call opening a modal window
 * over parent_ and returning only once it closes. The answers come back as a bool, a TAnswer or an
 * empty optional on cancel. Callers' data is changed only when a dialog is accepted. The
 * exceptions are the links dialog's placement and mask, which are stored however it closes. Forms
 * take their captions from Language(), which follows CurrentLanguage at each call, so a language
 * change shows in the next dialog.
 */
#include "gui/WidgetDialogs.h"

#include "gui/AboutBox.h"
#include "gui/CredentialsDialog.h"
#include "gui/LinksDialog.h"
#include "gui/OptionsDialog.h"
#include "gui/PasswordsDialog.h"
#include "gui/Placement.h"
#include "gui/RuleEditor.h"
#include "gui/SettingsDialog.h"
#include "gui/StatisticsDialog.h"
#include "gui/StructureDialog.h"
#include "gui/TemplateDialog.h"
#include "gui/Translation.h"
#include "project/Types.h"
#include "services/MessageTable.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>

namespace glimar::gui {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Converts a filter of the form "caption|patterns|caption|patterns" into Qt's ";;"-separated form.
// Example: "Pictures|*.png;*.jpg" splits into ["Pictures", "*.png;*.jpg"], the ";" becomes a
// blank, and the caption gets the patterns appended: "Pictures (*.png *.jpg)".
QString QtFileFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString caption = parts[i].trimmed();
        // An odd number of parts leaves the last caption without patterns; it is then taken as it
        // stands.
        QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        patterns.replace(u';', u' ');
        if (caption.isEmpty() && patterns.isEmpty()) continue;
        // A caption that already holds "(" is taken to show its patterns, so they are not appended
        // a second time.
        if (patterns.isEmpty() || caption.contains(u'('))
            filters << caption;
        else
            filters << caption + " (" + patterns + ")";
    }
    return filters.join(";;");
}

bool TWidgetDialogs::Confirm(const std::string& question) {
    return QMessageBox::question(parent_, QStringLiteral("HTTP Glimar"), Q(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

TAnswer TWidgetDialogs::AskYesNoCancel(const std::string& question) {
    // The default button is No, so pressing Enter does not confirm; closing the box with Escape
    // falls to Cancel.
    switch (QMessageBox::question(parent_, Q(question), Q(question),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::No)) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return TAnswer::Cancel;
    }
}

std::optional<std::string> TWidgetDialogs::InputText(const std::string& caption,
                                                     const std::string& prompt,
                                                     const std::string& initial) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, Q(caption), Q(prompt), QLineEdit::Normal, Q(initial), &ok);
    // ok is false when the user cancels, which keeps an empty entry apart from a cancel.
    if (!ok) return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> TWidgetDialogs::ChooseSaveFile(const std::string& filter,
                                                          const std::string& defaultExtension,
                                                          const std::string& startFolder) {
    QFileDialog dialog(parent_, QString(), Q(startFolder), QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The bool counts as 0 or 1 characters, so ".log" and "log" both give the suffix "log".
    dialog.setDefaultSuffix(Q(defaultExtension).remove(0, defaultExtension.starts_with('.')));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> TWidgetDialogs::ChooseFolder(const std::string& caption,
                                                        const std::string& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, Q(caption), Q(startFolder));
    // getExistingDirectory returns an empty string on cancel.
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

void TWidgetDialogs::ShowError(const std::string& text) {
    QMessageBox::critical(parent_, Q(Msg(msgError)), Q(text));
}

void TWidgetDialogs::ShowWarning(const std::string& text) {
    QMessageBox::warning(parent_, QStringLiteral("HTTP Glimar"), Q(text));
}

void TWidgetDialogs::ShowInformation(const std::string& text) {
    QMessageBox::information(parent_, QStringLiteral("HTTP Glimar"), Q(text));
}

bool TWidgetDialogs::WarnOkCancel(const std::string& text) {
    return QMessageBox::warning(parent_, QStringLiteral("HTTP Glimar"), Q(text),
                                QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Ok) == QMessageBox::Ok;
}

bool TWidgetDialogs::EditSettings(TProgramSettings& settings) {
    TSettingsForm form(settings, parent_);
    form.ApplyLanguage(Language());
    if (form.exec() != QDialog::Accepted) return false;
    // The form works on its own copy; the caller's settings change only here, after acceptance.
    settings = form.Settings();
    return true;
}

void TWidgetDialogs::EditPasswords() {
    TPasswordsDialog dialog(parent_);
    TranslateWindow(&dialog, Language());
    dialog.exec();
}

app::TTemplateChoice TWidgetDialogs::ChooseTemplate(TProjectTree& tree, int preselected) {
    TProjectNode& templates = *tree.TopLevelNode(tnTemplates);
    QStringList names;
    for (const auto& child : templates.Children)
        names << Q(child->Name);
    TTemplateForm form(names, preselected, parent_);
    TranslateWindow(&form, Language());
    RestorePlacement(form);
    const int result = form.exec();
    SavePlacement(form);
    // The template form has a third result besides accept and reject; it asks the controller to
    // create a new template.
    if (result == TTemplateForm::NewTemplateResult) return {.NewTemplate = true};
    if (result != QDialog::Accepted) return {};
    // A negative selection (none chosen) is taken as the first template. An index past the list,
    // as with an empty template folder, gives an empty choice.
    const int position = std::max(form.SelectedPosition(), 0);
    if (static_cast<size_t>(position) >= templates.Children.size()) return {};
    return {.Template = templates.Children[static_cast<size_t>(position)].get()};
}

std::optional<std::string> TWidgetDialogs::ChooseDestination(const std::string& prompt,
                                                             const std::string& startFolder,
                                                             bool& alwaysDefault) {
    TfmSelectDirectory form(Q(prompt), Q(startFolder), alwaysDefault, parent_);
    TranslateWindow(&form, Language());
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    // The checkbox state is written back only on acceptance; cancelling leaves the caller's flag
    // as it was.
    alwaysDefault = form.AlwaysDefault();
    return form.Folder().toStdString();
}

bool TWidgetDialogs::AskCredentials(TAuthorizationRecord& request) {
    // A request without a link still opens the prompt, with an empty address.
    const QString url = request.Link ? Q(request.Link->Server + request.Link->Path) : QString();
    TfmAuthorization prompt(Q(request.Realm), url, parent_);
    TranslateWindow(&prompt, Language());
    if (prompt.exec() != QDialog::Accepted) return false;
    request.UserName = prompt.UserName().toStdString();
    request.Password = prompt.Password().toStdString();
    return true;
}

bool TWidgetDialogs::EditProjectOptions(TProjectTree& tree, TProjectNode& node,
                                        const std::string& presetURL) {
    // Without a CurrentPlugins callback, the options get a null plug-in system.
    const TPluginSystem* plugins = CurrentPlugins ? CurrentPlugins() : nullptr;
    app::TProjectOptions options(tree, node, presetURL, *this, plugins);
    TWidgetRuleUI ruleUI(parent_);
    ruleUI.CurrentLanguage = CurrentLanguage;
    TOptionsForm form(options, ruleUI, parent_);
    form.ApplyLanguage(Language());
    // Errors the form reports go through this object, so they share the program's error box.
    form.ShowError = [this](const std::string& text) { ShowError(text); };
    // Bring the program to the front with its dialog.
    form.show();
    // show must come before raise and activateWindow, because a hidden window cannot be raised.
    // exec then runs the already visible form modally.
    form.raise();
    form.activateWindow();
    return form.exec() == QDialog::Accepted;
}

void TWidgetDialogs::ShowAbout() {
    TAboutBox about(parent_);
    TranslateWindow(&about, Language());
    about.exec();
}

// ---- file selection ----

bool TWidgetDialogs::SelectLinks(const std::string& title, std::vector<app::TLinkRow>& rows) {
    TfmSelectFilesFromList dialog(QString::fromStdString(title), rows, parent_);
    TranslateWindow(&dialog, Language());
    RestorePlacement(dialog);
    // The mask is kept under the key "edMask.Text" with the dialog's placement and is stored again
    // even when the dialog is cancelled.
    dialog.SetMask(StoredText(dialog, "edMask.Text"));
    const bool ok = dialog.exec() == QDialog::Accepted;
    SavePlacement(dialog);
    StoreText(dialog, "edMask.Text", dialog.Mask());
    // The rows are replaced only on acceptance.
    if (ok) rows = dialog.Rows();
    return ok;
}

bool TWidgetDialogs::SelectStructure(app::TStructureSelection& selection) {
    TSelectForm dialog(selection, parent_);
    TranslateWindow(&dialog, Language());
    return dialog.exec() == QDialog::Accepted;
}

bool TWidgetDialogs::ShowStatistics(TDownloadProject& project) {
    TfmProjectInformation dialog(project, parent_);
    TranslateWindow(&dialog, Language());
    dialog.exec();
    // The result says whether the statistics were reset, not how the dialog was closed.
    return dialog.WasReset();
}

} // namespace glimar::gui
