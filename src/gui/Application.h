#pragma once
// The desktop program's application object: an exception that escapes an event handler is
// handed to the last-chance handler (the diagnostic log) and the program carries on.
#include <QApplication>
#include <QIcon>
#include <exception>
#include <functional>
#include <mutex>

namespace glimar::gui {

// One id names the menu entry, the icon and the AppStream description (data/).
inline constexpr const char* AppId = "io.github.httpglimar.HttpGlimar";

// The program's icon: the icon theme's when the program is installed where the desktop
// looks, else the copy built into the program.
QIcon ProgramIcon();

class TGlimarApplication : public QApplication {
    Q_OBJECT
public:
    using TLastChanceHandler = std::function<void(std::exception_ptr error)>;

    // Sets the window icon and the menu entry's id (which Wayland shells match windows by).
    TGlimarApplication(int& argc, char** argv);

    // The running application when it is one of ours, else null.
    static TGlimarApplication* Instance();

    // Installs the handler (an empty one removes it) and returns the one installed before.
    TLastChanceHandler SetLastChanceHandler(TLastChanceHandler handler);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void HandleUncaught(std::exception_ptr error) noexcept;

    std::mutex mutex_; // notify also runs on the event loops of other threads
    TLastChanceHandler handler_;
};

} // namespace glimar::gui
