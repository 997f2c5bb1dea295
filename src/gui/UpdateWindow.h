#pragma once
// "Update Download": the program updater's request on screen (its step, a bar) and the button
// that aborts it, then closes the window. It never blocks the main window.
#include "app/ProgUpdater.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace glimar::gui {

class TfmUpdateDownload : public QDialog {
    Q_OBJECT
public:
    // Draws the updater's progress from now on.
    TfmUpdateDownload(app::TProgUpdater& updater, QWidget* parent = nullptr);
    ~TfmUpdateDownload() override;

    void Draw();

protected:
    void reject() override;

private:
    app::TProgUpdater& updater_;
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* button_;
};

} // namespace glimar::gui
