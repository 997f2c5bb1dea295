#pragma once
// The rule dialog without widgets: the two check lists, the description with its links,
// and the copy that Cancel restores.
#include "rules/FilterRules.h"

#include <memory>
#include <string>
#include <vector>

namespace glimar {

struct TCheckListLine {
    std::string Text;
    bool Checked;
};

class TFilterRuleDialog {
public:
    static constexpr const char* ConditionsGroup = "Conditions";
    static constexpr const char* ConditionsLabel = "The following Conditions must be met:";
    static constexpr const char* ActionsGroup = "Actions";
    static constexpr const char* ActionsLabel = "If Conditions are met, execute these Actions";
    static constexpr const char* DescriptionGroup = "Description";

    // Takes a copy of the rule at once; the rule itself is edited live.
    TFilterRuleDialog(TFilterRule& rule, IFilterRuleUI& ui);

    std::string Caption() const;
    std::vector<TCheckListLine> ConditionLines() const;
    std::vector<TCheckListLine> ActionLines() const;
    // A changed check mark sets the element's Enabled and rebuilds the description.
    void SetConditionChecked(size_t index, bool checked);
    void SetActionChecked(size_t index, bool checked);

    const TRuleDescription& Description() const { return description_; }
    // A click at a 0-based position of Description().Text(); true when a link was hit
    // (the description has then been rebuilt).
    bool Click(size_t position);

    // OK keeps the edited rule; Cancel puts it back as it was when the dialog opened.
    void Ok() {}
    void Cancel();

    TFilterRule& Rule() { return rule_; }

private:
    void Rebuild() { description_ = rule_.Description(); }

    TFilterRule& rule_;
    IFilterRuleUI& ui_;
    std::unique_ptr<TFilterRule> backup_;
    TRuleDescription description_;
};

} // namespace glimar
