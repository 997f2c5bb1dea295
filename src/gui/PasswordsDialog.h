#pragma once
// The passwords dialog: edits its own copy of "passwords.lst", written by OK only.
#include "app/PasswordsEditor.h"

#include <QDialog>
#include <filesystem>
#include <functional>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace glimar::gui {

class TPasswordsDialog : public QDialog {
    Q_OBJECT
public:
    // file: the list to edit; empty means "passwords.lst" in the data home.
    explicit TPasswordsDialog(QWidget* parent = nullptr, std::filesystem::path file = {});

    // How a load or save error reaches the user; a message box unless replaced (tests).
    using TErrorShower = std::function<void(const QString& text)>;
    void SetErrorShower(TErrorShower shower) { showError_ = std::move(shower); }

    const app::TPasswordsEditor& Editor() const { return editor_; }

    // OK: saves the list; on a write error the dialog stays open, so nothing typed is lost.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Fill();
    void UpdateActions();
    void SelectionChanged();
    void Add();
    void ApplyFields();
    void DeleteSelected();

    app::TPasswordsEditor editor_;
    bool loaded_ = false;
    TErrorShower showError_;
    QTreeWidget* list_;
    QLineEdit* url_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QPushButton* add_;
    QPushButton* apply_;
    QPushButton* delete_;
};

} // namespace glimar::gui
