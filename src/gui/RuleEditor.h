#pragma once
// The filter rule editor: the project's rule list with add, edit, delete and reorder, the
// rule dialog with its two check lists and the description whose links open each
// element's editing fields, and the condition editors. The logic lives in src/rules and in
// TProjectOptions; these windows show it and forward what the user does.
#include "app/ProjectOptions.h"
#include "rules/FilterRulesUI.h"
#include "rules/HTTPGlimarRulesEditors.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextBrowser;
class QTreeWidget;

namespace glimar {
class TLanguage;
}

namespace glimar::gui {

// The rule dialog over its logic: check marks and description clicks act on the rule at
// once; OK keeps the rule, Cancel lets the logic put it back.
class TRuleDialog : public QDialog {
    Q_OBJECT
public:
    TRuleDialog(TFilterRuleDialog& logic, QWidget* parent = nullptr);

    // Follows the link that starts at a 0-based position of the description text.
    bool ClickDescription(size_t position);
    // The description's links: (0-based start in the text, the linked words).
    std::vector<std::pair<size_t, QString>> Links() const;
    QString DescriptionText() const;
    void Refresh();

private:
    TFilterRuleDialog& logic_;
    QListWidget* conditions_;
    QListWidget* actions_;
    QTextBrowser* description_;
    bool filling_ = false;
};

// The editor of the four mask conditions.
class TMaskConditionDialog : public QDialog {
    Q_OBJECT
public:
    TMaskConditionDialog(TMaskConditionEditor& logic, QWidget* parent = nullptr);
    void Refresh();

private:
    TMaskConditionEditor& logic_;
    QLineEdit* edit_;
    QPushButton* add_;
    QListWidget* list_;
    QPushButton* remove_;
    QPushButton* editButton_;
    QRadioButton* and_;
    QRadioButton* or_;
    QCheckBox* negate_;
    bool filling_ = false;
};

// The editor of the file size condition.
class TFileSizeConditionDialog : public QDialog {
    Q_OBJECT
public:
    TFileSizeConditionDialog(TFileSizeConditionEditor& logic, QWidget* parent = nullptr);
    void Refresh();

private:
    void Store();

    TFileSizeConditionEditor& logic_;
    QCheckBox* useMin_;
    QSpinBox* minKB_;
    QCheckBox* useMax_;
    QSpinBox* maxKB_;
    QRadioButton* and_;
    QRadioButton* or_;
    QCheckBox* negate_;
    QPlainTextEdit* description_;
    bool filling_ = false;
};

// The rules' dialogs shown with widgets, each modal over `parent`.
class TWidgetRuleUI : public IFilterRuleUI {
public:
    explicit TWidgetRuleUI(QWidget* parent = nullptr) : parent_(parent) {}
    std::function<const TLanguage*()> CurrentLanguage;
    // How a dialog is run; exec() unless replaced (tests drive the dialog and answer).
    std::function<int(QDialog&)> Exec = [](QDialog& dialog) { return dialog.exec(); };
    // The folder selection of the copy actions; a folder dialog unless replaced.
    std::function<bool(const std::string& initial, std::string& chosen)> Folder;

    bool ShowRuleDialog(TFilterRuleDialog& dialog) override;
    bool ShowMaskConditionEditor(TMaskConditionEditor& editor) override;
    bool ShowFileSizeConditionEditor(TFileSizeConditionEditor& editor) override;
    bool ChooseFolder(const std::string& initial, std::string& chosen) override;

private:
    int Run(QDialog& dialog);
    QWidget* parent_;
};

// The page "Advanced Filters": the rule list (one checkable, renamable row per rule) and
// its buttons.
class TRuleListEditor : public QWidget {
    Q_OBJECT
public:
    TRuleListEditor(app::TProjectOptions& options, IFilterRuleUI& ui, QWidget* parent = nullptr);
    void Refresh();
    QTreeWidget* List() const { return list_; }

private:
    void UpdateButtons();
    int Selected() const;
    void Select(int row);

    app::TProjectOptions& options_;
    IFilterRuleUI& ui_;
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* up_;
    QPushButton* down_;
    bool filling_ = false;
};

} // namespace glimar::gui
