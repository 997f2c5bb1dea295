#pragma once
// The one door through which the filter rules open their dialogs. The GUI shows each
// dialog modally and drives the logic object it is given; tests answer from a script.
#include <string>

namespace glimar {

class TFilterRuleDialog;
class TMaskConditionEditor;
class TFileSizeConditionEditor;

class IFilterRuleUI {
public:
    virtual ~IFilterRuleUI() = default;
    // Each returns true when the user confirmed the dialog with OK.
    virtual bool ShowRuleDialog(TFilterRuleDialog& dialog) = 0;
    virtual bool ShowMaskConditionEditor(TMaskConditionEditor& editor) = 0;
    virtual bool ShowFileSizeConditionEditor(TFileSizeConditionEditor& editor) = 0;
    // The folder selection dialog, opened at `initial` when it is not empty.
    virtual bool ChooseFolder(const std::string& initial, std::string& chosen) = 0;
};

} // namespace glimar
