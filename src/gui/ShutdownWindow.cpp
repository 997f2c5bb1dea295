/*
 * Shows a non-modal window with a status line above a progress bar ranging from 0 to 100. Callers
 * push values through SetProgress and SetStatusText and read them back through Progress and
 * StatusText.
 */
#include "gui/ShutdownWindow.h"

#include "gui/Translation.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace glimar::gui {

TfmDownloadShutdownProgress::TfmDownloadShutdownProgress(QWidget* parent) : QDialog(parent) {
    setObjectName("TfmDownloadShutdownProgress");
    setWindowTitle("Closing Download");
    setAccessibleName("Closing Download");
    SetTag(this, 2280);
    setModal(false);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setAccessibleName("Progress");
    status_ = new QLabel(this);
    status_->setAccessibleName("Status");
    status_->setMinimumWidth(300);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
}

void TfmDownloadShutdownProgress::SetProgress(int percent) {
    // Out-of-range input is clamped, e.g. 150 shows 100 and -5 shows 0, so Progress always returns
    // a value within 0..100.
    bar_->setValue(std::clamp(percent, 0, 100));
}

void TfmDownloadShutdownProgress::SetStatusText(const QString& text) {
    status_->setText(text);
}

int TfmDownloadShutdownProgress::Progress() const {
    return bar_->value();
}

QString TfmDownloadShutdownProgress::StatusText() const {
    return status_->text();
}

} // namespace glimar::gui
