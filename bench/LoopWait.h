#pragma once
// The window benchmarks wait on the Qt loop, which keeps drawing and taking notices.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

namespace glimar::bench {

// Runs the Qt loop until done() holds; false when the deadline passed first.
inline bool RunLoopUntil(const std::function<bool()>& done, int deadlineMs) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer check;
    check.setInterval(5);
    bool met = done();
    QObject::connect(&check, &QTimer::timeout, [&] {
        met = done();
        if (met || clock.elapsed() > deadlineMs) loop.quit();
    });
    check.start();
    if (!met) loop.exec();
    return met;
}

} // namespace glimar::bench
