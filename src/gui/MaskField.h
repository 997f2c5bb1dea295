#pragma once
// The mask field of the file selections: Enter applies the mask instead of closing the
// dialog, as the user is still choosing.
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>

namespace glimar::gui {

class TMaskField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    std::function<void()> OnEnter;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (!enter || !OnEnter) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        OnEnter();
        event->accept(); // the dialog's default button stays untouched
    }
};

} // namespace glimar::gui
