#pragma once
// The template dialog (which template a new project copies) and the folder chooser for a
// new project's destination with its "always the default folder" check box.
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace glimar::gui {

class TTemplateForm : public QDialog {
    Q_OBJECT
public:
    // names: the templates in tree order; preselected: the default template's position.
    TTemplateForm(const QStringList& names, int preselected, QWidget* parent = nullptr);

    // exec()'s result for "Neu": make a new template and use it.
    static constexpr int NewTemplateResult = 4;

    // The chosen position, -1 when none is selected.
    int SelectedPosition() const;

    void accept() override;

private:
    QListWidget* list_;
};

class TfmSelectDirectory : public QDialog {
    Q_OBJECT
public:
    TfmSelectDirectory(const QString& prompt, const QString& startFolder, bool alwaysDefault,
                       QWidget* parent = nullptr);

    QString Folder() const;
    bool AlwaysDefault() const;

private:
    QLineEdit* folder_;
    QCheckBox* alwaysDefault_;
};

} // namespace glimar::gui
