/*
 * Shows the updater's progress in a non-modal window that shows and hides itself as the progress
 * opens and closes. The updater's OnProgress callback runs Draw; the destructor clears that
 * callback, so no call reaches a destroyed window.
 */
#include "gui/UpdateWindow.h"

#include "gui/Translation.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace glimar::gui {

TfmUpdateDownload::TfmUpdateDownload(app::TProgUpdater& updater, QWidget* parent)
    : QDialog(parent), updater_(updater) {
    setObjectName("TfmUpdateDownload");
    setWindowTitle("Update Download");
    setAccessibleName("Update Download");
    setModal(false);
    status_ = new QLabel(this);
    status_->setAccessibleName("Status");
    status_->setMinimumWidth(300);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setAccessibleName("Progress");
    button_ = new QPushButton(this);
    connect(button_, &QPushButton::clicked, this, [this] {
        // A single button aborts while the request is busy and closes the progress once it is
        // done.
        if (updater_.Progress().Busy)
            updater_.Abort();
        else
            updater_.CloseProgress();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    updater_.OnProgress = [this] { Draw(); };
    Draw();
}

TfmUpdateDownload::~TfmUpdateDownload() {
    updater_.OnProgress = nullptr;
}

void TfmUpdateDownload::Draw() {
    const app::TUpdateProgress& progress = updater_.Progress();
    status_->setText(QString::fromStdString(progress.Status));
    bar_->setValue(std::clamp(progress.Percent, 0, 100));
    const QString caption = progress.Busy ? QStringLiteral("Ab&brechen") : QStringLiteral("&OK");
    button_->setText(caption);
    button_->setAccessibleName(AccessibleCaption(caption));
    // Visibility follows progress.Open, so the window appears when the updater asks for it.
    if (progress.Open && !isVisible()) show();
    if (!progress.Open && isVisible()) hide();
}

void TfmUpdateDownload::reject() {
    // Closing asks the updater to close its progress rather than hiding the window; the window
    // hides when a later Draw finds the progress closed.
    updater_.CloseProgress();
}

} // namespace glimar::gui
