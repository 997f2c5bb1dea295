#pragma once
// "About": the program's name, version and what it is.
#include <QDialog>

namespace glimar::gui {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

} // namespace glimar::gui
