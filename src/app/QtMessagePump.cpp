/*
 * Feeds a TMessageLoop's posted messages into Qt: a notifier on the loop's readiness descriptor
 * calls ProcessMessages whenever Qt sees it readable.
 */
#include "app/QtMessagePump.h"

namespace glimar::app {

TQtMessagePump::TQtMessagePump() {
    loop_ = TMessageLoop::Current();
    // No loop exists on this thread yet, so one is made and owned.
    if (!loop_) {
        owned_ = std::make_unique<TMessageLoop>();
        loop_ = owned_.get();
    }
    notifier_ = std::make_unique<QSocketNotifier>(loop_->ReadinessFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [this] { loop_->ProcessMessages(); });
}

TQtMessagePump::~TQtMessagePump() {
    notifier_.reset();
}

} // namespace glimar::app
