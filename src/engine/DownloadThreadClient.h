#pragma once
// TXoHTTP, one HTTP client of the download thread's pool, and the engine's verdicts on it.
#include "engine/HttpProt.h"
#include "parsing/HTMLParser.h"
#include "project/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace glimar {

class TDownloadThread;
class IParserPlugin;

// What the engine decided about a client's current transfer.
enum TTransferOutcome : uint8_t {
    toRejected = 0,
    toPaused = 1,
    toShutdown = 2,
    toCancelled = 3,
    toRetry = 4,
    toTransferring = 5,
    toNotModified = 6,
    toRemoved = 7,
    toAuthRequired = 8,
    toRedirected = 9,
};

// A Last-Modified value ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT")
// as a date-time; raises "Invalid Monthname: " + month for an unknown month.
double ParseHttpDate(const std::string& text);

// One client of the pool.
class TXoHTTP : public THttpCli {
public:
    TXoHTTP(TMessageLoop& loop, TDownloadProject* project);
    ~TXoHTTP() override;

    double LastModified = 0;
    std::unique_ptr<THTMLParser> Parser; // none for the start address test
    TDownloadLink* Link = nullptr;       // not owned
    TDownloadThread* Thread = nullptr;   // not owned; none for the start address test
    uint32_t TimeOutMs = 0;              // 0: never times out
    int NumberOfTries = 0;
    int TriesUsed = 0;
    int Tag = 0; // the client's number, 1-based
    bool UsedStoredCredentials = false;
    IParserPlugin* TakenBy = nullptr; // the parser plug-in that takes the current document
    int64_t RangeStart = -1;          // the first byte asked for by a resumption, else -1
    // The engine ended the current transfer as a failure (a local file that cannot be
    // written, no tries left): the line that says so, and the errno behind it, if any.
    std::string FailureLine;
    int FailureErrno = 0;
    bool ServerErrorLogged = false; // the error answer's line went out at its header's end

    TTransferOutcome Outcome() const { return outcome_; }
    // The first decision after a transfer started wins.
    void SetOutcome(TTransferOutcome outcome);

    // The response's content type, or its Content-Encoding when one was sent that the client
    // does not undo, so that an encoded body is never taken for HTML. Hides the client's own.
    const std::string& ContentType() const { return contentType_; }

    // The receive stream, owned here; the client writes to it through RcvdStream.
    TStream* ReceiveStream() const { return stream_.get(); }
    void SetReceiveStream(std::unique_ptr<TStream> stream);
    // Closes an open parser first: a style sheet's parser reads these bytes until it closes.
    void FreeReceiveStream();

    void StartTimer();
    void StopTimer();
    std::function<void(TXoHTTP&)> OnTimeOut;

protected:
    void TriggerHeaderEnd() override;

private:
    TMessageLoop& loop_;
    TTransferOutcome outcome_ = toRejected;
    std::string contentType_;
    std::unique_ptr<TStream> stream_;
    TMessageLoop::TTimerId timer_ = 0;
};

} // namespace glimar
