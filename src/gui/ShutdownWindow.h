#pragma once
// The window that follows a download's shutdown: a bar and the step under way. It never
// blocks the main window.
#include <QDialog>

class QLabel;
class QProgressBar;

namespace glimar::gui {

class TfmDownloadShutdownProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfmDownloadShutdownProgress(QWidget* parent = nullptr);

    // percent is kept within 0..100.
    void SetProgress(int percent);
    void SetStatusText(const QString& text);
    int Progress() const;
    QString StatusText() const;

private:
    QProgressBar* bar_;
    QLabel* status_;
};

} // namespace glimar::gui
