/*
 * Window that draws the diagnostic log and brings itself forward when the log asks. TSink, held by
 * shared_ptr, owns the TDiagnosticLog and takes lines from any thread; each change posts at most
 * one queued Refresh. Refresh copies into the list only the lines not drawn yet and shows the
 * window while the log is marked shown. Install makes the sink the report sink and gives the
 * application a TLastChance that holds only a weak_ptr to it. The destructor detaches the sink and
 * takes back only what is still its own.
 */
#include "gui/DiagnosticLogWindow.h"

#include "base/FailureText.h"
#include "gui/Application.h"
#include "gui/Placement.h"
#include "gui/Translation.h"
#include "platform/Shell.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

namespace glimar::gui {

// Feeds the log from any thread and asks the window, by a queued call, to draw. It never
// waits for the GUI thread, so a download thread that reports while the GUI thread waits
// for it cannot deadlock.
class TDiagnosticLogWindow::TSink : public IReportSink {
public:
    explicit TSink(TDiagnosticLogWindow* window) : window_(window) {}

    // The line goes into the log first, so the Refresh asked for next finds it.
    void AppendLine(const void* sender, const std::string& line) override {
        log_.AppendLine(sender, line);
        RequestRefresh();
    }
    void Show() override {
        log_.Show();
        RequestRefresh();
    }

    // Taken under the same mutex as RequestRefresh, so once Detach returns, no further call to the
    // window can be posted.
    void Detach() {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }
    // Cleared by Refresh on the GUI thread; the next change after that posts a new call.
    void RefreshTaken() { pending_ = false; }

    TDiagnosticLog log_;

private:
    void RequestRefresh() {
        std::lock_guard lock(mutex_); // keeps the window alive while the call is posted
        // exchange returns the old flag: while a call is already posted, later lines ride on it,
        // so a burst of fifty lines costs one Refresh.
        if (!window_ || pending_.exchange(true)) return;
        TDiagnosticLogWindow* window = window_;
        // The window is the call's context, so the lambda runs from the event loop of the window's
        // thread, the GUI thread.
        QMetaObject::invokeMethod(
            window, [window] { window->Refresh(); }, Qt::QueuedConnection);
    }

    std::mutex mutex_;
    TDiagnosticLogWindow* window_;
    std::atomic<bool> pending_ = false; // one drawing call at a time is enough
};

// The application's last-chance handler while the window lives.
struct TDiagnosticLogWindow::TLastChance {
    // Weak, so the handler kept by the application does not keep the sink alive; once the sink is
    // gone, an exception reaching this handler is dropped.
    std::weak_ptr<TSink> sink;
    void operator()(std::exception_ptr error) const {
        if (std::shared_ptr<TSink> alive = sink.lock()) {
            alive->log_.HandleUncaughtException(error);
            alive->Show();
        }
    }
};

// Refresh arrives only by queued call, so it runs from the event loop after the constructor has
// built lines_.
TDiagnosticLogWindow::TDiagnosticLogWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), sink_(std::make_shared<TSink>(this)) {
    setObjectName("TDiagnosticLogWindow");
    setWindowTitle(QString::fromUtf8(DiagnosticLogCaption.data(), DiagnosticLogCaption.size()));
    setAccessibleName(windowTitle());
    SetTag(this, 200);

    auto* explanation = new QLabel(
        QString::fromUtf8(DiagnosticLogExplanation.data(), DiagnosticLogExplanation.size()), this);
    explanation->setWordWrap(true);
    Caption(explanation, 201);
    auto* address =
        new QLabel(QString::fromUtf8(SupportAddress.data(), SupportAddress.size()), this);
    address->setObjectName("SupportAddress");
    address->setAccessibleName(address->text());
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lines_ = new QListWidget(this);
    lines_->setObjectName("Lines");
    lines_->setAccessibleName("Lines");

    auto* copy = new QPushButton(
        QString::fromUtf8(CopyToClipboardCaption.data(), CopyToClipboardCaption.size()), this);
    Caption(copy, 202);
    auto* mail = new QPushButton(
        QString::fromUtf8(SendAsMailCaption.data(), SendAsMailCaption.size()), this);
    Caption(mail, 204);
    connect(copy, &QPushButton::clicked, this, &TDiagnosticLogWindow::CopyToClipboard);
    connect(mail, &QPushButton::clicked, this, &TDiagnosticLogWindow::SendAsMail);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(mail);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(address);
    layout->addWidget(lines_);
    layout->addLayout(buttons);
    resize(520, 320);
}

TDiagnosticLogWindow::~TDiagnosticLogWindow() {
    // Detach comes first, so a download thread that is still reporting can no longer post a
    // Refresh to the window being destroyed.
    sink_->Detach();
    // The report sink is cleared only while it is still this window's.
    if (ReportSink() == sink_) SetReportSink(nullptr);
    if (TGlimarApplication* application = TGlimarApplication::Instance()) {
        // Only our own handler is removed; another window's stays.
        TGlimarApplication::TLastChanceHandler previous =
            application->SetLastChanceHandler(nullptr);
        // target<TLastChance>() is null when the handler is of another type. Such a handler, like
        // a TLastChance of another window's sink, is put back, while ours stays removed; between
        // the two calls no handler is installed.
        const TLastChance* ours = previous ? previous.target<TLastChance>() : nullptr;
        if (previous && (!ours || ours->sink.lock() != sink_)) {
            application->SetLastChanceHandler(std::move(previous));
        }
    }
}

void TDiagnosticLogWindow::Install() {
    // The sink goes in as a shared_ptr; the application gets only a TLastChance holding a weak
    // one.
    SetReportSink(sink_);
    if (TGlimarApplication* application = TGlimarApplication::Instance()) {
        application->SetLastChanceHandler(TLastChance{sink_});
    }
}

std::shared_ptr<IReportSink> TDiagnosticLogWindow::Sink() const {
    return sink_;
}

const TDiagnosticLog& TDiagnosticLogWindow::Log() const {
    return sink_->log_;
}

// Read from the list widget, so it gives what Refresh has drawn so far, which may trail the log
// while a call is still queued.
QStringList TDiagnosticLogWindow::ShownLines() const {
    QStringList result;
    for (int i = 0; i < lines_->count(); ++i)
        result << lines_->item(i)->text();
    return result;
}

void TDiagnosticLogWindow::HandleUncaughtException(std::exception_ptr error) noexcept {
    sink_->log_.HandleUncaughtException(error);
    sink_->Show();
}

void TDiagnosticLogWindow::CopyToClipboard() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(Log().ClipboardText()));
}

void TDiagnosticLogWindow::SendAsMail() {
    // When the shell cannot open the mail link, the failure is shown in a box titled like this
    // window.
    if (!ShellOpen(Log().MailLink())) {
        QMessageBox::critical(
            this, windowTitle(),
            QString::fromStdString(FailureLine("cannot open the mail program", ShellOpenFailure)));
    }
}

void TDiagnosticLogWindow::showEvent(QShowEvent* event) {
    // Only a show asked for by the program restores the stored placement; one from the window
    // system keeps the window where it is, and hideEvent saves by the same rule.
    if (!event->spontaneous()) RestorePlacement(*this);
    QWidget::showEvent(event);
    // The log's shown flag follows the window, whether the window was opened by the Debug command
    // or by the log itself.
    sink_->log_.Show();
}

void TDiagnosticLogWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) SavePlacement(*this);
    QWidget::hideEvent(event);
    // Closed by the user: the next exception brings it back.
    sink_->log_.Hide();
}

void TDiagnosticLogWindow::Refresh() {
    // Taken before reading, so a line added meanwhile asks for another call.
    sink_->RefreshTaken();
    const std::vector<std::string> lines = Log().Lines();
    // The list mirrors the first lines of the log: drawing starts at the count already shown, so
    // with 3 items and 5 lines only lines[3] and lines[4] are added.
    for (size_t i = static_cast<size_t>(lines_->count()); i < lines.size(); ++i) {
        lines_->addItem(QString::fromStdString(lines[i]));
    }
    // The window is shown and raised only when the log asks and the window is hidden; a window
    // already on screen is not pulled forward with each line.
    if (Log().Shown() && !isVisible()) {
        show();
        raise();
    }
}

} // namespace glimar::gui
