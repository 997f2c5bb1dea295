#pragma once
// The GUI thread runs Qt's event loop; the download thread posts to a window on this
// thread's TMessageLoop. The pump lets Qt's loop dispatch those messages as they arrive, in
// their order, and lets a sent message (the state change) run while its sender waits.
#include "platform/MessageLoop.h"

#include <QSocketNotifier>
#include <memory>

namespace glimar::app {

class TQtMessagePump {
public:
    // Uses the calling thread's loop, or makes one that the pump owns.
    TQtMessagePump();
    ~TQtMessagePump();
    TQtMessagePump(const TQtMessagePump&) = delete;
    TQtMessagePump& operator=(const TQtMessagePump&) = delete;

    TMessageLoop& Loop() { return *loop_; }

private:
    std::unique_ptr<TMessageLoop> owned_;
    TMessageLoop* loop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace glimar::app
