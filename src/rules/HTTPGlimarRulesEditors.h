#pragma once
// The condition editors without widgets. Each edits a copy of its condition; OK assigns
// the copy to the condition, Cancel leaves the condition untouched.
#include "rules/HTTPGlimarRulesElements.h"

#include <memory>
#include <string>
#include <vector>

namespace glimar {

// The captions shared by both editors.
struct TConditionEditorTexts {
    static constexpr const char* Caption = "Properties of this Condition";
    static constexpr const char* OptionsGroup = "Options";
    static constexpr const char* AndOption = "All sub-conditions must be met (boolean AND)";
    static constexpr const char* OrOption =
        "At least one of the sub-conditions must be met (boolean OR)";
    static constexpr const char* NegateOption = "Negotiate the whole condition";
    static constexpr const char* OkButton = "&OK";
    static constexpr const char* CancelButton = "C&ancel";
};

// The editor of the four mask conditions.
class TMaskConditionEditor : public TConditionEditorTexts {
public:
    static constexpr const char* EditGroup = "Edit Contents";
    static constexpr const char* DescriptionGroup = "Description";
    static constexpr const char* AddButton = "Ad&d";
    static constexpr const char* RemoveButton = "R&emove";
    static constexpr const char* EditButton = "&Edit";

    explicit TMaskConditionEditor(THTTPGlimarMaskCondition& condition);

    std::string HintLabel() const { return copy_->EditorHint(); }

    // The edit field and "Add": appends the field's text as a mask and clears the field.
    const std::string& EditText() const { return editText_; }
    void SetEditText(std::string text) { editText_ = std::move(text); }
    bool CanAdd() const { return !editText_.empty(); }
    void Add();

    // The description list: the list caption, then one line per mask.
    std::vector<std::string> ListLines() const;
    // The selected line of the list, -1 for none.
    int Selected() const { return selected_; }
    void Select(int line);
    // Remove and Edit need a mask line (not the caption) selected.
    bool CanRemove() const { return selected_ >= 1; }
    bool CanEdit() const { return selected_ >= 1; }
    void Remove();
    // Moves the selected mask into the edit field and removes it from the list.
    void EditSelected();

    uint8_t Operator() const { return copy_->Operator; }
    void SetOperator(uint8_t op) { copy_->Operator = op; }
    bool Negate() const { return copy_->Negate; }
    void SetNegate(bool negate) { copy_->Negate = negate; }
    const std::vector<std::string>& Masks() const { return copy_->Masks; }

    // Takes a text still in the edit field as a mask, then assigns the copy.
    void Ok();
    void Cancel() {}

private:
    THTTPGlimarMaskCondition& condition_;
    std::unique_ptr<THTTPGlimarMaskCondition> copy_;
    std::string editText_;
    int selected_ = -1;
};

// The editor of the file size condition.
class TFileSizeConditionEditor : public TConditionEditorTexts {
public:
    static constexpr const char* GreaterCheck = "Filesize must be greater than (in KBytes)";
    static constexpr const char* LessCheck = "Filesize must be less than (in KBytes)";

    explicit TFileSizeConditionEditor(TFileSizeCondition& condition);

    // Every control writes straight into the copy.
    bool UseMin() const { return copy_->UseMin; }
    void SetUseMin(bool use) { copy_->UseMin = use; }
    int32_t MinKB() const { return copy_->MinKB; }
    void SetMinKB(int32_t kb) { copy_->MinKB = kb; }
    bool UseMax() const { return copy_->UseMax; }
    void SetUseMax(bool use) { copy_->UseMax = use; }
    int32_t MaxKB() const { return copy_->MaxKB; }
    void SetMaxKB(int32_t kb) { copy_->MaxKB = kb; }
    uint8_t Operator() const { return copy_->Operator; }
    void SetOperator(uint8_t op) { copy_->Operator = op; }
    bool Negate() const { return copy_->Negate; }
    void SetNegate(bool negate) { copy_->Negate = negate; }

    // The read-only description memo.
    std::string Description() { return copy_->GetDescription(); }

    void Ok() { condition_.Assign(*copy_); }
    void Cancel() {}

private:
    TFileSizeCondition& condition_;
    std::unique_ptr<TFileSizeCondition> copy_;
};

} // namespace glimar
