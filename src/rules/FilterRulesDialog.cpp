/*
 * Implements the rule dialog without widgets: it edits the rule in place and rebuilds the cached
 * description after every check-mark change and every click that hits a link. It also keeps a copy
 * made at construction, which Cancel assigns back.
 */
#include "rules/FilterRulesDialog.h"

namespace glimar {

TFilterRuleDialog::TFilterRuleDialog(TFilterRule& rule, IFilterRuleUI& ui)
    : rule_(rule), ui_(ui), backup_(rule.Create()) {
    backup_->Assign(rule_);
    Rebuild();
}

std::string TFilterRuleDialog::Caption() const {
    return "Properties of this Filter Rule: " + rule_.Name;
}

namespace {

template <typename Element>
std::vector<TCheckListLine> CheckList(const std::vector<std::unique_ptr<Element>>& elements) {
    std::vector<TCheckListLine> lines;
    for (const auto& element : elements)
        lines.push_back({element->GetTemplateText(), element->Enabled});
    return lines;
}

} // namespace

std::vector<TCheckListLine> TFilterRuleDialog::ConditionLines() const {
    return CheckList(rule_.Conditions);
}

std::vector<TCheckListLine> TFilterRuleDialog::ActionLines() const {
    return CheckList(rule_.Actions);
}

void TFilterRuleDialog::SetConditionChecked(size_t index, bool checked) {
    rule_.Conditions.at(index)->Enabled = checked;
    Rebuild();
}

void TFilterRuleDialog::SetActionChecked(size_t index, bool checked) {
    rule_.Actions.at(index)->Enabled = checked;
    Rebuild();
}

bool TFilterRuleDialog::Click(size_t position) {
    if (!rule_.DescriptionClick(position, ui_)) return false;
    Rebuild();
    return true;
}

void TFilterRuleDialog::Cancel() {
    rule_.Assign(*backup_);
    Rebuild();
}

} // namespace glimar
