#pragma once
// The controller's questions answered from a script: every question is recorded, and one
// that the script did not expect fails the test.
#include "app/Dialogs.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glimar::test {

struct ScriptedDialogs : app::IDialogs {
    std::vector<std::string> Asked;
    std::deque<bool> Confirmations;
    std::function<bool(TProgramSettings&)> OnSettings;
    std::function<bool(TAuthorizationRecord&)> OnCredentials;
    std::function<std::optional<std::string>(const std::string& filter)> OnSaveFile;

    bool Confirm(const std::string& question) override {
        Asked.push_back("Confirm: " + question);
        if (Confirmations.empty()) {
            ADD_FAILURE() << "unexpected question: " << question;
            return false;
        }
        const bool answer = Confirmations.front();
        Confirmations.pop_front();
        return answer;
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string&,
                                         const std::string&) override {
        ADD_FAILURE() << "unexpected input: " << caption;
        return std::nullopt;
    }
    std::optional<std::string> ChooseSaveFile(const std::string& filter, const std::string&,
                                              const std::string&) override {
        Asked.push_back("Save: " + filter);
        if (!OnSaveFile) ADD_FAILURE() << "unexpected save dialog: " << filter;
        return OnSaveFile ? OnSaveFile(filter) : std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string&) override {
        ADD_FAILURE() << "unexpected folder dialog: " << caption;
        return std::nullopt;
    }
    void ShowError(const std::string& text) override { Asked.push_back("Error: " + text); }
    void ShowInformation(const std::string& text) override {
        Asked.push_back("Information: " + text);
    }
    bool EditSettings(TProgramSettings& settings) override {
        Asked.push_back("Settings");
        return OnSettings && OnSettings(settings);
    }
    void EditPasswords() override { Asked.push_back("Passwords"); }
    bool AskCredentials(TAuthorizationRecord& request) override {
        Asked.push_back("Credentials: " + request.Realm);
        return OnCredentials && OnCredentials(request);
    }
    void ShowAbout() override { Asked.push_back("About"); }
};

} // namespace glimar::test
