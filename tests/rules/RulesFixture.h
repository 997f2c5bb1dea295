#pragma once
// Shared pieces of the rule tests: links as the parser makes them and a scripted answer
// to every dialog the rules open.
#include "project/Types.h"
#include "rules/FilterRulesUI.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace glimar::test {

inline std::unique_ptr<TDownloadLink> MakeRuleLink(TDownloadProject& project,
                                                   const std::string& server,
                                                   const std::string& path,
                                                   const std::string& localFileName = "") {
    auto link = std::make_unique<TDownloadLink>(&project);
    link->SetServer(server);
    link->Path = path;
    link->LocalFileName = localFileName;
    return link;
}

// Each dialog runs the given script against the logic object and answers with its result;
// a dialog without a script counts as an error.
class ScriptedRuleUI : public IFilterRuleUI {
public:
    std::function<bool(TFilterRuleDialog&)> RuleDialog;
    std::function<bool(TMaskConditionEditor&)> MaskEditor;
    std::function<bool(TFileSizeConditionEditor&)> FileSizeEditor;
    std::function<bool(const std::string&, std::string&)> Folder;
    int Opened = 0;

    bool ShowRuleDialog(TFilterRuleDialog& dialog) override { return Run(RuleDialog, dialog); }
    bool ShowMaskConditionEditor(TMaskConditionEditor& editor) override {
        return Run(MaskEditor, editor);
    }
    bool ShowFileSizeConditionEditor(TFileSizeConditionEditor& editor) override {
        return Run(FileSizeEditor, editor);
    }
    bool ChooseFolder(const std::string& initial, std::string& chosen) override {
        ++Opened;
        if (!Folder) throw std::logic_error("unexpected folder dialog");
        return Folder(initial, chosen);
    }

private:
    template <typename Script, typename Logic>
    bool Run(Script& script, Logic& logic) {
        ++Opened;
        if (!script) throw std::logic_error("unexpected dialog");
        return script(logic);
    }
};

} // namespace glimar::test
