#pragma once
// "Possible Bug Window": shows the diagnostic log. It is the program's report sink and its
// last-chance handler; lines may come from any thread and are drawn on the GUI thread.
#include "services/Debug.h"

#include <QWidget>
#include <exception>
#include <memory>

class QListWidget;

namespace glimar::gui {

class TDiagnosticLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit TDiagnosticLogWindow(QWidget* parent = nullptr);
    // Uninstalls itself where it is still installed.
    ~TDiagnosticLogWindow() override;

    // Makes the window the report sink and, when the application is a TGlimarApplication,
    // its last-chance handler.
    void Install();
    // What Install puts in place, for a caller that installs it itself.
    std::shared_ptr<IReportSink> Sink() const;

    const TDiagnosticLog& Log() const;
    // The lines the window draws (they follow the log on the GUI thread).
    QStringList ShownLines() const;

    // Appends the exception's message and brings the window to the screen; never throws.
    void HandleUncaughtException(std::exception_ptr error) noexcept;

    void CopyToClipboard();
    void SendAsMail();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class TSink;
    friend class TSink;
    struct TLastChance;
    // GUI thread: draws the lines not drawn yet and shows the window when the log asks.
    void Refresh();

    std::shared_ptr<TSink> sink_;
    QListWidget* lines_;
};

} // namespace glimar::gui
