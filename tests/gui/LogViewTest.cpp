/*
 * Tests TLogView, the text view that draws a TDownloadLog. The log gathers lines through Add and
 * AddHighlighted, and TakeChanges hands over what changed since the last call. Apply then draws
 * that batch, one block per line, with highlighted lines in red and addresses as anchors. The
 * helpers Draw, Line and LinkOf wrap these steps and read blocks back. The view keeps only the
 * newest ShownLines blocks and follows the end unless the user scrolled up. It also removes the
 * lines the log itself drops.
 */
#include "gui/LogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>
#include <string>

using glimar::app::TDownloadLog;
using glimar::gui::TLogView;

namespace {

// Draws what the log gathered since the last batch.
void Draw(TLogView& view, TDownloadLog& log) {
    // TakeChanges empties the log's pending changes, so each call draws only what came after the
    // previous one.
    view.Apply(log.TakeChanges());
}

QString Line(const TLogView& view, int number) {
    // The block number is the zero-based line on screen.
    return view.document()->findBlockByNumber(number).text();
}

// The first fragment of the block that carries an anchor, and its text.
QTextFragment LinkOf(const QTextBlock& block) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isAnchor()) return it.fragment();
    }
    // A default-built fragment is invalid, which isValid() reports.
    return {};
}

} // namespace

class LogViewTest : public QObject {
    Q_OBJECT
private slots:
    void DrawsEachLineWithItsColourAndItsAddressAsALink() {
        TDownloadLog log;
        TLogView view;
        log.Add("http://h/a.html (12 bytes) has been downloaded");
        log.AddHighlighted("Error 404 for http://h/b.html");
        log.Add("Saving data");
        Draw(view, log);

        QCOMPARE(view.document()->blockCount(), 3);
        QCOMPARE(Line(view, 0), QString("http://h/a.html (12 bytes) has been downloaded"));
        QCOMPARE(Line(view, 1), QString("Error 404 for http://h/b.html"));
        QCOMPARE(Line(view, 2), QString("Saving data"));

        const QTextFragment first = LinkOf(view.document()->findBlockByNumber(0));
        // Only the address is an anchor, not the " (12 bytes) has been downloaded" after it.
        QCOMPARE(first.text(), QString("http://h/a.html"));
        QCOMPARE(first.charFormat().anchorHref(), QString("http://h/a.html"));
        const QTextFragment second = LinkOf(view.document()->findBlockByNumber(1));
        QCOMPARE(second.charFormat().anchorHref(), QString("http://h/b.html"));
        QCOMPARE(second.charFormat().foreground().color(), QColor(Qt::red));
        QVERIFY(!LinkOf(view.document()->findBlockByNumber(2)).isValid());
        const QTextBlock plain = view.document()->findBlockByNumber(2);
        // A line added with Add is not drawn red.
        QVERIFY(plain.begin().fragment().charFormat().foreground().color() != QColor(Qt::red));
    }

    void LaterBatchesGoBelowTheEarlierOnes() {
        TDownloadLog log;
        TLogView view;
        for (int batch = 0; batch < 3; ++batch) {
            for (int i = 0; i < 50; ++i)
                log.Add("line " + std::to_string(batch * 50 + i));
            Draw(view, log);
        }
        QCOMPARE(view.document()->blockCount(), 150);
        for (int i : {0, 49, 50, 149})
            QCOMPARE(Line(view, i), QString("line %1").arg(i));
    }

    void KeepsTheNewestLinesWithinTheLimit() {
        // In small batches and in one batch larger than the screen may hold.
        for (const int batchSize : {1000, TLogView::ShownLines + 700}) {
            TDownloadLog log;
            TLogView view;
            const int total = TLogView::ShownLines + 700;
            for (int i = 0; i < total; ++i) {
                log.Add("line " + std::to_string(i));
                // The i + 1 == total check draws the last partial batch; with a batch size of 1000
                // the draws come at 1000, 2000 and so on, then at total.
                if ((i + 1) % batchSize == 0 || i + 1 == total) Draw(view, log);
            }
            QCOMPARE(view.document()->blockCount(), TLogView::ShownLines);
            QCOMPARE(Line(view, 0), QString("line 700"));
            QCOMPARE(Line(view, TLogView::ShownLines - 1), QString("line %1").arg(total - 1));
            // The log keeps every line; only the view trims.
            QCOMPARE(log.Count(), static_cast<size_t>(total));
        }
    }

    void FollowsTheEndUnlessTheUserScrolledUp() {
        TDownloadLog log;
        TLogView view;
        // The view is shown at a fixed height so that 200 lines overflow and the scroll bar gets a
        // maximum above 0.
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 200; ++i)
            log.Add("first " + std::to_string(i));
        Draw(view, log);
        QScrollBar* bar = view.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        for (int i = 0; i < 200; ++i)
            log.Add("second " + std::to_string(i));
        Draw(view, log);
        // A view at the end before a batch is still at the end after it.
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolling to the top leaves the end, so the next batch must not move the view.
        bar->setValue(0);
        for (int i = 0; i < 200; ++i)
            log.Add("third " + std::to_string(i));
        Draw(view, log);
        QCOMPARE(bar->value(), 0);
    }

    void ALogThatLosesItsOldestLinesTakesThemOffTheScreen() {
        TDownloadLog log;
        TLogView view;
        // Exactly TrimThreshold lines leaves the log full, so the next add trims it, and that
        // change reaches the view with the new line.
        for (size_t i = 0; i < TDownloadLog::TrimThreshold; ++i)
            log.Add("line " + std::to_string(i));
        Draw(view, log);
        log.AddHighlighted("failed"); // the log drops its two oldest lines
        Draw(view, log);
        // The view removed the dropped lines instead of only appending, so its count matches the
        // log's.
        QCOMPARE(view.document()->blockCount(), static_cast<int>(log.Count()));
        QCOMPARE(Line(view, 0), QString("line 2"));
        QCOMPARE(Line(view, view.document()->blockCount() - 1), QString("failed"));
    }
};

QTEST_MAIN(LogViewTest)
#include "LogViewTest.moc"
