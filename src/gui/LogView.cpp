/*
 * Read-only plain-text view that mirrors the download log's batches of changes. Apply drops the
 * front lines the log removed, appends new ones in one cursor edit block and trims the view to
 * ShownLines. lines_ counts the blocks in the document; hidden_ counts log lines the view has
 * dropped, so later RemovedFront counts use up hidden_ first. AppendLine writes addresses as
 * underlined anchors. A left click on one, without a selection, calls OnOpenURL, and mouse moves
 * switch the pointer over anchors.
 */
#include "gui/LogView.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace glimar::gui {

namespace {

const QRegularExpression& UrlPattern() {
    // Matches an http, https or ftp address up to the first white space, quote or angle bracket;
    // the static is built once and shared by every view.
    static const QRegularExpression pattern(QStringLiteral(R"((?:https?|ftp)://[^\s"'<>]+)"));
    return pattern;
}

} // namespace

TLogView::TLogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // Without undo, appended lines are not kept a second time on the undo stack.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Mouse tracking delivers moves with no button pressed, which mouseMoveEvent needs to change
    // the pointer over links.
    setMouseTracking(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TLogView::Apply(const app::TDownloadLog::TChanges& changes) {
    if (changes.Empty()) return;
    // A cleared log resets both counts before the rest of the batch, so RemovedFront and Appended
    // then work on an empty view.
    if (changes.Cleared) {
        clear();
        lines_ = 0;
        hidden_ = 0;
    }
    // Lines the view already let go of need no removing.
    size_t removed = changes.RemovedFront;
    // With hidden_ 5 and RemovedFront 8, five come out of hidden_ and three lines are cut from the
    // top of the document, leaving hidden_ at 0.
    const size_t fromHidden = std::min(removed, hidden_);
    hidden_ -= fromHidden;
    removed -= fromHidden;
    RemoveTopLines(static_cast<int>(removed));

    // Taken before appending: a view scrolled to the bottom follows the new lines, while one the
    // user has scrolled up keeps its place.
    const bool atEnd =
        !verticalScrollBar() || verticalScrollBar()->value() == verticalScrollBar()->maximum();
    // Only the newest lines of a large batch can stay on screen anyway.
    size_t first = 0;
    if (changes.Appended.size() > static_cast<size_t>(ShownLines)) {
        // With 12000 appended and 300 already shown, the first 2000 new lines and the 300 old ones
        // go to hidden_, and only the last 10000 are written.
        first = changes.Appended.size() - ShownLines;
        hidden_ += first + static_cast<size_t>(lines_);
        clear();
        lines_ = 0;
    }
    // One edit for the whole batch: the document tells its layout once, instead of after
    // every piece of every line.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    const TLineFormats formats = Formats();
    for (size_t i = first; i < changes.Appended.size(); ++i)
        AppendLine(cursor, formats, changes.Appended[i]);
    // Lines already shown plus the batch may pass the limit: 9500 shown and 800 appended make
    // 10300, so the top 300 are cut and counted in hidden_.
    if (lines_ > ShownLines) {
        const int excess = lines_ - ShownLines;
        RemoveTopLines(excess);
        hidden_ += static_cast<size_t>(excess);
    }
    cursor.endEditBlock();
    if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Plain text takes the palette's text colour, so it follows the colour scheme; highlighted lines
// are red.
TLogView::TLineFormats TLogView::Formats() const {
    TLineFormats formats;
    formats.Plain.setForeground(palette().color(QPalette::Text));
    formats.Highlighted.setForeground(QColor(Qt::red));
    return formats;
}

void TLogView::AppendLine(QTextCursor& cursor, const TLineFormats& formats,
                          const app::TLogLine& line) {
    // A block break goes only between lines: an empty document already holds one empty block,
    // which the first line fills.
    if (lines_ > 0) cursor.insertBlock();
    const QTextCharFormat& plain = line.Highlighted ? formats.Highlighted : formats.Plain;
    const QString text = QString::fromStdString(line.Text);
    qsizetype at = 0;
    for (auto match = UrlPattern().globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch url = match.next();
        // Text before each address is written in the line's format. The address goes in a copy of
        // that format made an underlined anchor with the address as target. at then moves past the
        // match, and the text after the last address is written at the end.
        cursor.insertText(text.mid(at, url.capturedStart() - at), plain);
        QTextCharFormat link = plain;
        link.setAnchor(true);
        link.setAnchorHref(url.captured());
        link.setFontUnderline(true);
        cursor.insertText(url.captured(), link);
        at = url.capturedEnd();
    }
    cursor.insertText(text.mid(at), plain);
    ++lines_;
}

void TLogView::RemoveTopLines(int count) {
    // The count is clamped to the lines present. Removing all of them clears the document instead,
    // which leaves the single empty block that AppendLine expects.
    count = std::min(count, lines_);
    if (count <= 0) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (count >= lines_) {
        clear();
        lines_ = 0;
        return;
    }
    // Selecting from the start across count block boundaries takes the first count lines with
    // their line breaks, so the next line becomes the first block.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
    lines_ -= count;
}

void TLogView::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    // A left click that ended with a selection was a drag to select text, not a click on a link.
    if (event->button() != Qt::LeftButton || textCursor().hasSelection()) return;
    const QString url = anchorAt(event->position().toPoint());
    if (!url.isEmpty() && OnOpenURL) OnOpenURL(url.toStdString());
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseMoveEvent(event);
    // A pointing hand over an anchor, the text beam elsewhere.
    viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor
                                                                          : Qt::PointingHandCursor);
}

} // namespace glimar::gui
