/*
 * Turns each message the download thread posts to the adapter's window into one call on the front
 * end's IMainWindow, unpacking text and value payloads. The credentials and link-choice prompts
 * move their record back to the thread set by SetThread inside a reply message. The sent structure
 * selection answers through WndProc's return value instead. State changes also run the optional
 * hook once the window has taken them.
 */
#include "engine/MainWindowProtocol.h"
#include "project/Types.h"

#include <mutex>

namespace glimar {

namespace {

// A missing or differently typed payload yields an empty string, which Log takes as "clear the
// log".
std::string TextOf(TMessage& message) {
    std::string* text = message.Payload.As<std::string>();
    return text ? *text : std::string();
}

} // namespace

TMainWindowAdapter::TMainWindowAdapter(TMessageLoop& loop, IMainWindow& window)
    : target_(window), window_(loop, [this](TMessage& message) { return WndProc(message); }) {}

intptr_t TMainWindowAdapter::WndProc(TMessage& message) {
    // Meaningful only for the per-client messages; DTM_SHUTDOWN_PROGRESS carries its percent in
    // WParam instead.
    const int row = static_cast<int>(message.WParam);
    switch (message.Msg) {
    case DTM_STATE: {
        const auto state = static_cast<TDownloadState>(message.LParam);
        target_.StateChanged(state);
        if (stateHook_) stateHook_(state);
        return 0;
    }
    case DTM_STATUS:
        target_.Status(TextOf(message));
        return 0;
    case DTM_LOG:
        target_.Log(TextOf(message));
        return 0;
    case DTM_ERROR_LOG:
        target_.ErrorLog(TextOf(message));
        return 0;
    case DTM_CLIENT_STATUS:
        target_.ClientStatus(row, TextOf(message));
        return 0;
    case DTM_CLIENT_URL:
        target_.ClientURL(row, TextOf(message));
        return 0;
    case DTM_CLIENT_SIZE:
        target_.ClientSize(row, static_cast<int64_t>(message.LParam));
        return 0;
    case DTM_CLIENT_PROGRESS:
        target_.ClientProgress(row, static_cast<int>(message.LParam));
        return 0;
    case DTM_COUNTS:
        if (auto* counts = message.Payload.As<TDownloadCounts>()) target_.Counts(*counts);
        return 0;
    case DTM_BYTES:
        if (auto* bytes = message.Payload.As<int64_t>()) target_.Bytes(*bytes);
        return 0;
    case DTM_RATE:
        target_.Rate(static_cast<uint32_t>(message.LParam));
        return 0;
    case DTM_SHUTDOWN_BEGIN:
        target_.ShutdownBegin();
        return 0;
    case DTM_SHUTDOWN_PROGRESS:
        target_.ShutdownProgress(static_cast<int>(message.WParam), TextOf(message));
        return 0;
    case DTM_FINISHED:
        target_.Finished();
        return 0;
    case DTM_AUTH_PROMPT: {
        auto* owned = message.Payload.As<std::unique_ptr<TAuthorizationRecord>>();
        // With no record there is nothing to send back, so no DTM_AUTH_DONE follows.
        if (!owned || !*owned) return 0;
        std::unique_ptr<TAuthorizationRecord> request = std::move(*owned);
        // The flag is set only on OK and with a link, under the link's lock because the download
        // thread reads it too.
        if (target_.AskCredentials(*request) && request->Link) {
            const std::lock_guard held(*request->Link);
            request->Link->NeedsAuthentication = true;
        }
        // The link is read before the call because argument evaluation order is unspecified and
        // the record is moved into the payload.
        TDownloadLink* link = request->Link;
        thread_.PostThreadMessage(TMessage(DTM_AUTH_DONE, 0, reinterpret_cast<intptr_t>(link),
                                           TPayload::Of(std::move(request))));
        return 0;
    }
    case DTM_SELECT_LINKS: {
        // Answered in every case, so the thread's page queue goes on.
        auto* choice = message.Payload.As<std::unique_ptr<TLinkChoice>>();
        if (choice && *choice) target_.SelectLinks(**choice);
        // Without a payload, an empty one is posted.
        thread_.PostThreadMessage(TMessage(DTM_SELECTION_DONE, 0, 0,
                                           choice ? TPayload::Of(std::move(*choice)) : TPayload()));
        return 0;
    }
    case DTM_SHOW_STRUCTURE: {
        auto* project = reinterpret_cast<TDownloadProject*>(message.LParam);
        // The thread is waiting on this sent message: 1 means accepted, 0 means cancelled or no
        // project.
        return project && target_.SelectStructure(*project) ? 1 : 0;
    }
    default:
        return 0;
    }
}

} // namespace glimar
