#pragma once
// The download log on screen: normal lines in black, highlighted lines in red, addresses as
// links that open on a click. It draws the log's changes in batches and keeps at most
// ShownLines lines on screen; the log itself (and what is saved from it) keeps them all.
#include "app/DownloadLog.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <functional>
#include <string>

namespace glimar::gui {

class TLogView : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int ShownLines = 10000;

    explicit TLogView(QWidget* parent = nullptr);

    void Apply(const app::TDownloadLog::TChanges& changes);
    std::function<void(const std::string& url)> OnOpenURL;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct TLineFormats {
        QTextCharFormat Plain, Highlighted;
    };
    TLineFormats Formats() const;
    // Appends at the cursor, which stays at the end of the document.
    void AppendLine(QTextCursor& cursor, const TLineFormats& formats, const app::TLogLine& line);
    void RemoveTopLines(int count);

    int lines_ = 0;     // lines now in the document
    size_t hidden_ = 0; // the log's oldest lines that the view has already let go
};

} // namespace glimar::gui
