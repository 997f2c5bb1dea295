#pragma once
// "About": the program's name, version, what it is and its licence.
#include <QDialog>

namespace glimar::gui {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    // The licence line: the one named in the build (GLIMAR_LICENCE), or that none is.
    static QString LicenceText();
};

} // namespace glimar::gui
