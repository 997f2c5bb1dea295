/*
 * Qt application that names the program for the desktop, sets its icon and runs every event
 * delivery inside a try block. An exception thrown by a handler goes to a replaceable last-chance
 * handler, and the event loop goes on. The handler sits behind a mutex because notify can run on
 * other threads' event loops.
 */
#include "gui/Application.h"

#include <iostream>

namespace glimar::gui {

QIcon ProgramIcon() {
    QIcon builtIn;
    for (const int size : {16, 32, 48, 256})
        builtIn.addFile(QString(":/icons/%1/%2.png").arg(size).arg(AppId), QSize(size, size));
    // Each size is added as its own built-in file; fromTheme returns the theme's icon named AppId
    // when the theme has one, else this built-in set.
    return QIcon::fromTheme(AppId, builtIn);
}

TGlimarApplication::TGlimarApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setDesktopFileName(AppId);
    setWindowIcon(ProgramIcon());
}

TGlimarApplication* TGlimarApplication::Instance() {
    return qobject_cast<TGlimarApplication*>(QCoreApplication::instance());
}

TGlimarApplication::TLastChanceHandler
TGlimarApplication::SetLastChanceHandler(TLastChanceHandler handler) {
    std::lock_guard lock(mutex_);
    // The swap leaves the old handler in the parameter, which is returned, so an empty argument
    // removes the handler and hands back the one it replaces.
    std::swap(handler_, handler);
    return handler;
}

bool TGlimarApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleUncaught(std::current_exception());
        // Returning false reports the event as not handled, and the loop goes on with the next
        // one.
        return false;
    }
}

void TGlimarApplication::HandleUncaught(std::exception_ptr error) noexcept {
    try {
        TLastChanceHandler handler;
        {
            // The handler is copied under the lock and called outside it, so a handler that calls
            // SetLastChanceHandler itself does not block on the mutex it would need.
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler) {
            handler(error);
            return;
        }
        // Before the diagnostic log exists the error still must not pass unseen.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::cerr << "httpglimar: an unexpected error was not handled: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "httpglimar: an unexpected error was not handled\n";
        }
    } catch (...) {
        // The last-chance handler never takes the program down.
    }
}

} // namespace glimar::gui
