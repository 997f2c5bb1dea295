#include "rules/HTTPGlimarRulesEditors.h"

namespace glimar {

namespace {

template <typename Condition>
std::unique_ptr<Condition> CopyOf(const Condition& condition) {
    std::unique_ptr<TFilterElement> made = condition.Create();
    // Create makes an object of the condition's own class, which this static_cast relies on.
    auto copy = std::unique_ptr<Condition>(static_cast<Condition*>(made.release()));
    copy->Assign(condition);
    return copy;
}

} // namespace

TMaskConditionEditor::TMaskConditionEditor(THTTPGlimarMaskCondition& condition)
    : condition_(condition), copy_(CopyOf(condition)) {}

void TMaskConditionEditor::Add() {
    if (!CanAdd()) return;
    copy_->Masks.push_back(editText_);
    editText_.clear();
}

std::vector<std::string> TMaskConditionEditor::ListLines() const {
    std::vector<std::string> lines;
    lines.push_back(copy_->Negate ? copy_->NegatedListCaption() : copy_->ListCaption());
    for (size_t i = 0; i < copy_->Masks.size(); ++i) {
        if (i == 0) {
            lines.push_back("   " + copy_->Masks[i]);
        } else {
            lines.push_back("   " + OperatorText(copy_->Operator) + " " + copy_->Masks[i]);
        }
    }
    return lines;
}

void TMaskConditionEditor::Select(int line) {
    selected_ = (line >= 0 && line <= static_cast<int>(copy_->Masks.size())) ? line : -1;
}

void TMaskConditionEditor::Remove() {
    if (!CanRemove()) return;
    copy_->Masks.erase(copy_->Masks.begin() + (selected_ - 1));
    selected_ = -1;
}

void TMaskConditionEditor::EditSelected() {
    if (!CanEdit()) return;
    editText_ = copy_->Masks[static_cast<size_t>(selected_ - 1)];
    // The mask moves into the edit text and out of the list, so Add puts it back at the end.
    Remove();
}

void TMaskConditionEditor::Ok() {
    // Text that was typed but not yet added is kept as a mask before the copy is written back.
    Add();
    condition_.Assign(*copy_);
}

TFileSizeConditionEditor::TFileSizeConditionEditor(TFileSizeCondition& condition)
    : condition_(condition), copy_(CopyOf(condition)) {}

} // namespace glimar
