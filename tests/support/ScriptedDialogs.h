#pragma once
// The controller's questions answered without a person. RecordingDialogs writes every
// question down and answers No, Cancel or nothing; ScriptedDialogs answers from a script
// and fails the test on a question the script did not expect.
#include "app/Dialogs.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glimar::test {

struct RecordingDialogs : app::IDialogs {
    // One line per call, in call order, prefixed by the dialog's kind, such as "Confirm:
    // <question>" or "Template: 2".
    std::vector<std::string> Asked;

    bool Confirm(const std::string& question) override {
        Asked.push_back("Confirm: " + question);
        // Declining is the default, so an unscripted confirmation never lets the controller go
        // ahead.
        return false;
    }
    TAnswer AskYesNoCancel(const std::string& question) override {
        Asked.push_back("Ask: " + question);
        return TAnswer::Cancel;
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string&,
                                         const std::string&) override {
        Asked.push_back("Input: " + caption);
        return std::nullopt;
    }
    std::optional<std::string> ChooseSaveFile(const std::string& filter, const std::string&,
                                              const std::string&) override {
        Asked.push_back("Save: " + filter);
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string&) override {
        Asked.push_back("Folder: " + caption);
        return std::nullopt;
    }
    void ShowError(const std::string& text) override { Asked.push_back("Error: " + text); }
    void ShowWarning(const std::string& text) override { Asked.push_back("Warning: " + text); }
    void ShowInformation(const std::string& text) override {
        Asked.push_back("Information: " + text);
    }
    bool EditSettings(TProgramSettings&) override {
        Asked.push_back("Settings");
        return false;
    }
    void EditPasswords() override { Asked.push_back("Passwords"); }
    bool AskCredentials(TAuthorizationRecord& request) override {
        // Only the realm is recorded; the request is not filled in, and the prompt is declined.
        Asked.push_back("Credentials: " + request.Realm);
        return false;
    }
    void ShowAbout() override { Asked.push_back("About"); }
    bool WarnOkCancel(const std::string& text) override {
        Asked.push_back("Warn: " + text);
        return false;
    }
    bool EditProjectOptions(TProjectTree&, TProjectNode& node, const std::string&) override {
        Asked.push_back("Options: " + NodePath(&node));
        return false;
    }
    app::TTemplateChoice ChooseTemplate(TProjectTree&, int preselected) override {
        // The preselected index is recorded, and the answer is a value-initialised
        // TTemplateChoice.
        Asked.push_back("Template: " + std::to_string(preselected));
        return {};
    }
    std::optional<std::string> ChooseDestination(const std::string& prompt,
                                                 const std::string& startFolder, bool&) override {
        // The start folder is recorded beside the prompt so a test can check where the question
        // began; alwaysDefault is left untouched.
        Asked.push_back("Destination: " + prompt + " [" + startFolder + "]");
        return std::nullopt;
    }
    // ---- file selection ----
    bool SelectLinks(const std::string& title, std::vector<app::TLinkRow>&) override {
        Asked.push_back("Links: " + title);
        return false;
    }
    bool ShowStatistics(TDownloadProject& project) override {
        Asked.push_back("Statistics: " + project.URL);
        return false;
    }
    bool SelectStructure(app::TStructureSelection& selection) override {
        Asked.push_back("Structure: " + selection.Project().URL);
        // The selection is built even though the dialog is declined, so building happens on every
        // structure question.
        selection.Build();
        return false;
    }
};

// Questions it does not override (errors, warnings, information, passwords, about) keep the
// recording answers and never fail the test.
struct ScriptedDialogs : RecordingDialogs {
    std::deque<bool> Confirmations;
    std::deque<TAnswer> Answers; // for AskYesNoCancel, in order
    std::function<bool(TProgramSettings&)> OnSettings;
    std::function<bool(TAuthorizationRecord&)> OnCredentials;
    std::function<std::optional<std::string>(const std::string& filter)> OnSaveFile;
    std::deque<bool> Warnings; // for WarnOkCancel, in order: true for OK
    std::function<bool(TProjectTree&, TProjectNode&, const std::string& presetURL)> OnOptions;
    // A nullopt entry answers like a cancelled input, and a text answers like a typed entry.
    std::deque<std::optional<std::string>> Inputs; // for InputText, in order
    // The template dialog's answer.
    std::function<app::TTemplateChoice(TProjectTree&, int preselected)> OnTemplate;
    std::function<std::optional<std::string>(const std::string& startFolder, bool& alwaysDefault)>
        OnDestination;
    // The links dialog's answer: true for OK, with the rows checked as chosen.
    std::function<bool(const std::string& title, std::vector<app::TLinkRow>&)> OnLinks;
    // The statistics dialog: true when it reset the counters.
    std::function<bool(TDownloadProject&)> OnStatistics;
    // The structure dialog, on the built selection: true for OK with the marks set.
    std::function<bool(app::TStructureSelection&)> OnStructure;

    bool Confirm(const std::string& question) override {
        RecordingDialogs::Confirm(question);
        // An empty queue fails the test and answers false.
        return Next(Confirmations, false, question);
    }
    TAnswer AskYesNoCancel(const std::string& question) override {
        RecordingDialogs::AskYesNoCancel(question);
        // An empty queue fails the test and answers Cancel.
        return Next(Answers, TAnswer::Cancel, question);
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override {
        RecordingDialogs::InputText(caption, prompt, initial);
        // Same rule as Next, with a message naming the caption: an unscripted input fails the test
        // and returns no text.
        if (Inputs.empty()) {
            ADD_FAILURE() << "unexpected input: " << caption;
            return std::nullopt;
        }
        auto answer = Inputs.front();
        Inputs.pop_front();
        return answer;
    }
    std::optional<std::string> ChooseSaveFile(const std::string& filter,
                                              const std::string& extension,
                                              const std::string& folder) override {
        RecordingDialogs::ChooseSaveFile(filter, extension, folder);
        // A missing callback both fails the test and answers with no file.
        if (!OnSaveFile) ADD_FAILURE() << "unexpected save dialog: " << filter;
        return OnSaveFile ? OnSaveFile(filter) : std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string& folder) override {
        // Every folder dialog fails the test; the recording answer, no folder, is still returned.
        ADD_FAILURE() << "unexpected folder dialog: " << caption;
        return RecordingDialogs::ChooseFolder(caption, folder);
    }
    // Settings, credentials, project options and statistics never fail when unscripted; without a
    // callback they simply answer false.
    bool EditSettings(TProgramSettings& settings) override {
        RecordingDialogs::EditSettings(settings);
        return OnSettings && OnSettings(settings);
    }
    bool AskCredentials(TAuthorizationRecord& request) override {
        RecordingDialogs::AskCredentials(request);
        return OnCredentials && OnCredentials(request);
    }

    bool WarnOkCancel(const std::string& text) override {
        RecordingDialogs::WarnOkCancel(text);
        // true stands for OK; an empty queue fails the test and answers false.
        return Next(Warnings, false, text);
    }
    bool EditProjectOptions(TProjectTree& tree, TProjectNode& node,
                            const std::string& presetURL) override {
        RecordingDialogs::EditProjectOptions(tree, node, presetURL);
        return OnOptions && OnOptions(tree, node, presetURL);
    }

    app::TTemplateChoice ChooseTemplate(TProjectTree& tree, int preselected) override {
        RecordingDialogs::ChooseTemplate(tree, preselected);
        if (!OnTemplate) ADD_FAILURE() << "unexpected template dialog";
        return OnTemplate ? OnTemplate(tree, preselected) : app::TTemplateChoice{};
    }
    std::optional<std::string> ChooseDestination(const std::string& prompt,
                                                 const std::string& startFolder,
                                                 bool& alwaysDefault) override {
        RecordingDialogs::ChooseDestination(prompt, startFolder, alwaysDefault);
        if (!OnDestination) ADD_FAILURE() << "unexpected destination question: " << prompt;
        // alwaysDefault reaches the callback by reference, so the script can set that box as well
        // as give the folder.
        return OnDestination ? OnDestination(startFolder, alwaysDefault) : std::nullopt;
    }

    bool SelectLinks(const std::string& title, std::vector<app::TLinkRow>& rows) override {
        RecordingDialogs::SelectLinks(title, rows);
        if (!OnLinks) ADD_FAILURE() << "unexpected links dialog: " << title;
        // A missing callback fails the test and declines the dialog, leaving the rows as they
        // were.
        return OnLinks && OnLinks(title, rows);
    }
    bool ShowStatistics(TDownloadProject& project) override {
        RecordingDialogs::ShowStatistics(project);
        return OnStatistics && OnStatistics(project);
    }
    bool SelectStructure(app::TStructureSelection& selection) override {
        // Calling the base first builds the selection, so OnStructure always works on a built one.
        RecordingDialogs::SelectStructure(selection);
        if (!OnStructure) ADD_FAILURE() << "unexpected structure dialog";
        return OnStructure && OnStructure(selection);
    }

private:
    // Takes the front answer of a queue. An empty queue adds a failure naming the question and
    // returns otherwise, so the test goes on with the negative answer.
    template <typename Answer>
    static Answer Next(std::deque<Answer>& script, Answer otherwise, const std::string& question) {
        if (script.empty()) {
            ADD_FAILURE() << "unexpected question: " << question;
            return otherwise;
        }
        const Answer answer = script.front();
        script.pop_front();
        return answer;
    }
};

} // namespace glimar::test
