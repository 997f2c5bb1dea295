#pragma once
// The HTTP/1.0 client: one request at a time (GET or HEAD), one request per connection, the
// body ends when the server closes. It never blocks: socket events and its own posted
// messages drive it, and it reports through events, all on the loop of its thread.
#include "base/UrlSplit.h"
#include "engine/ContentDecoder.h"
#include "engine/ProxyTunnel.h"
#include "engine/TlsContext.h"
#include "engine/WSocket.h"
#include "platform/MessageLoop.h"
#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

enum class THttpState : uint8_t {
    httpReady,         // idle: created, or the last request finished or was aborted
    httpNotConnected,  // Get/Head accepted
    httpConnected,     // the socket connected
    httpDnsLookup,     // resolving the host (also when a redirect is followed)
    httpDnsLookupDone, // resolved; connecting
    httpWaitingHeader, // the request was sent
    httpWaitingBody,   // the blank line after the response header arrived
    httpAborting       // Abort in progress
};

enum class THttpRequest : uint8_t { httpNone = 0, httpGET = 1, httpPOST = 2, httpHEAD = 3 };

class EHttpException : public Exception {
public:
    EHttpException(const std::string& message, int code) : Exception(message), code_(code) {}
    int ErrorCode() const { return code_; }

private:
    int code_;
};

// Errors of OnRequestDone besides the socket's (WinSock numbers) and 3 (aborted).
// The answer ended before it was whole: the connection closed before the blank line of the
// header, or before Content-Length bytes of the body arrived.
constexpr uint16_t httpErrIncomplete = 5;
// The receive stream refused the body's bytes (a full disk, a read-only file system);
// WriteErrno tells which.
constexpr uint16_t httpErrWriteFailed = 6;
// The answer cannot be read (no status line, an unreadable number, a header line longer than
// the buffer); ReasonPhrase says what was wrong.
constexpr uint16_t httpErrBadAnswer = 7;

// The client's own posted messages.
constexpr uint32_t WM_HTTP_REQUEST_DONE = WM_USER + 1; // fires OnRequestDone
constexpr uint32_t WM_HTTP_SET_READY = WM_USER + 2;    // the request ended: State := Ready
constexpr uint32_t WM_HTTP_LOGIN = WM_USER + 3;        // reconnect to follow a redirect

// The If-Modified-Since date of a date-time (days since 1899-12-30, as stored, no zone
// conversion): "Sat, 01 Jan 2000 10:20:30".
std::string HttpDate(double dateTime);

class THttpCli {
public:
    // The longest header line; a body is read in larger pieces, so that a big file costs
    // few events and notices.
    static constexpr size_t kRcvBufSize = 8192;
    static constexpr size_t kBodyReadSize = 65536;
    static constexpr size_t kSndBufSize = 8193;

    // transport: the socket to use; a TWSocket on loop when none is given.
    explicit THttpCli(TMessageLoop& loop, std::unique_ptr<TTransport> transport = nullptr);
    virtual ~THttpCli();
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    // ---- published properties ----
    std::string URL;
    std::string Proxy;
    std::string ProxyPort = "80";
    std::string Sender;
    std::string Agent = "Mozilla/3.0 (compatible)";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    std::string Reference;
    std::string Username, Password;
    std::string ProxyUsername, ProxyPassword;
    bool NoCache = false;
    double ModifiedSince = 0; // date-time; 0: not sent
    std::string Cookie;
    std::string ContentTypePost = "application/x-www-form-urlencoded";
    std::string ContentRangeBegin, ContentRangeEnd;
    const std::string& AcceptRanges() const { return acceptRanges_; }
    bool MultiThreaded() const { return socket_->MultiThreaded; }
    void SetMultiThreaded(bool value) { socket_->MultiThreaded = value; }

    // Not owned: body bytes go here as they arrive; the POST body comes from SendStream.
    TStream* RcvdStream = nullptr;
    TStream* SendStream = nullptr;

    // What https connections share (authorities, checking, sessions to resume); one is
    // made, checking certificates, when an https address comes without it.
    std::shared_ptr<TTlsContext> TlsContext;

    // Turns the URL asked for and a relative Location into an URL.
    std::function<std::string(const std::string& base, const std::string& relative)>
        LocationResolver;

    // ---- run-time state ----
    THttpState State() const { return state_; }
    THttpRequest RequestType() const { return requestType_; }
    bool Connected() const { return connected_; }
    const std::string& HostName() const { return hostName_; }
    const std::string& Port() const { return port_; }
    const std::string& TargetHost() const { return targetHost_; }
    const std::string& RequestPath() const { return requestPath_; }
    const std::string& DocName() const { return docName_; }
    const std::string& Location() const { return location_; }
    bool LocationFlag() const { return locationFlag_; }
    int StatusCode() const { return statusCode_; }
    const std::string& ReasonPhrase() const { return reasonPhrase_; }
    int64_t ContentLength() const { return contentLength_; }
    const std::string& ContentType() const { return contentType_; }
    // The body's bytes handed on (after decoding, when the server encoded them).
    int64_t RcvdCount() const { return rcvdCount_; }
    // The body's bytes as they came over the wire, at most Content-Length.
    int64_t BodyWireCount() const { return bodyWire_; }
    // The Content-Encoding the server sent, and whether the client undoes it.
    const std::string& ContentEncoding() const { return contentEncoding_; }
    bool Decoding() const { return decoder_ != nullptr; }
    int64_t SentCount() const { return sentCount_; }
    uint16_t RequestDoneError() const { return requestDoneError_; }
    // The errno of the receive stream's failed write (httpErrWriteFailed), else 0.
    int WriteErrno() const { return writeErrno_; }
    const std::vector<std::string>& RcvdHeader() const { return rcvdHeader_; }
    const std::vector<std::string>& AuthenticateHeaders() const { return authenticateHeaders_; }
    TTransport& CtrlSocket() { return *socket_; }

    // ---- requests ----
    // Return at once; OnRequestDone reports the end. Raise EHttpException 1 when busy.
    void Get();
    void Head();
    // Raises EHttpException 2 without a SendStream.
    void Post();
    void Abort();

    // ---- events ----
    std::function<void(THttpCli& sender)> OnStateChange;
    std::function<void(THttpCli& sender)> OnSessionConnected;
    std::function<void(THttpCli& sender)> OnRequestHeaderBegin;
    std::function<void(THttpCli& sender)> OnRequestHeaderEnd;
    std::function<void(THttpCli& sender, std::string& line)> OnCommand;
    std::function<void(THttpCli& sender)> OnHeaderBegin;
    std::function<void(THttpCli& sender)> OnHeaderData;
    std::function<void(THttpCli& sender)> OnHeaderEnd;
    std::function<void(THttpCli& sender, const std::string& data, bool& accept)> OnCookie;
    std::function<void(THttpCli& sender)> OnDocBegin;
    std::function<void(THttpCli& sender, const char* buffer, size_t length)> OnDocData;
    std::function<void(THttpCli& sender)> OnDocEnd;
    std::function<void(THttpCli& sender)> OnSendBegin;
    std::function<void(THttpCli& sender, const char* buffer, size_t length)> OnSendData;
    std::function<void(THttpCli& sender)> OnSendEnd;
    std::function<void(THttpCli& sender, bool& redirect)> OnLocationChange;
    std::function<void(THttpCli& sender, THttpRequest request, uint16_t error)> OnRequestDone;
    std::function<void(THttpCli& sender, const std::string& text)> OnTrace; // never fired
    // An exception raised inside a socket event (a line too long, a bad number); the
    // connection is then closed unless canClose is cleared.
    std::function<void(THttpCli& sender, std::exception_ptr error, bool& canClose)> OnBgException;

protected:
    // Overridable steps, in this order: one request line, start the connection, close it,
    // the end of a redirected response, then one trigger per event.
    virtual void SendCommand(std::string line);
    virtual void Login();
    virtual void Logout();
    virtual void LocationSessionClosed();
    virtual void TriggerCookie(const std::string& data, bool& accept);
    virtual void TriggerSessionConnected();
    virtual void TriggerRequestHeaderBegin();
    virtual void TriggerRequestHeaderEnd();
    virtual void TriggerHeaderBegin();
    virtual void TriggerHeaderEnd();
    virtual void TriggerDocBegin();
    virtual void TriggerDocData(const char* buffer, size_t length);
    virtual void TriggerDocEnd();
    virtual void TriggerSendBegin();
    virtual void TriggerSendData(const char* buffer, size_t length);
    virtual void TriggerSendEnd();

private:
    enum class TClosedHandler { Normal, Location };

    void DoRequestAsync(THttpRequest request);
    void SetState(THttpState state);
    void WndProc(TMessage& message);
    bool Current(uint64_t request) const {
        return request == request_ && state_ != THttpState::httpReady;
    }

    void SocketDnsLookupDone(int error);
    void SocketSessionConnected(int error);
    void SocketSessionClosed(int error);
    void SocketDataAvailable(int error);
    // An https address behind a proxy: the proxy opens a tunnel (CONNECT), and TLS runs
    // through it to the server, which then reads the request itself.
    bool Tunnelled() const;
    void AskForTunnel();
    void ReadTunnelReply();
    void FailTunnel(const std::string& why);
    // The failure line of the tunnel: the reply's own (why empty), or an unreadable one.
    std::string TunnelFailure(std::string_view why) const;
    // The request line's target: the absolute address for a proxy, else the path.
    std::string RequestTarget() const;
    std::shared_ptr<TTlsContext> HttpsContext();
    void ReceiveAvailable();
    void FailAnswer(const std::string& why);
    void SocketDataSent(int error);
    void SendRequest(const char* method, const char* version);
    void SendNextPostBlock();

    // Cuts lines off the receive buffer (or hands it on as body) while the state allows.
    void ProcessReceived();
    void ProcessHeaderLine(const std::string& line, std::string_view ending);
    void ProcessField(const std::string& name, const std::string& value);
    void ProcessLocation(const std::string& value);
    void StartBody();
    void DeliverBody(const char* data, size_t length);
    // One piece of the body as it goes on: counted, written, reported. False when the
    // request stopped meanwhile.
    bool HandOnBody(const char* data, size_t length);
    // The body of this request is still wanted.
    bool Receiving(uint64_t request) const {
        return request == request_ && !bodyDone_ && state_ == THttpState::httpWaitingBody;
    }
    // The body is whole (or beyond repair): nothing more is read.
    void EndBody();
    void EndRequest(int socketError = 0);

    TMessageWindow window_;
    std::unique_ptr<TTransport> socket_;

    THttpState state_ = THttpState::httpReady;
    THttpRequest requestType_ = THttpRequest::httpNone;
    uint64_t request_ = 0; // stamps posted messages with the request they belong to
    TClosedHandler closedHandler_ = TClosedHandler::Normal;
    bool connected_ = false;
    std::string hostName_, port_, targetHost_, targetPort_, targetProto_, requestPath_;
    std::string docName_, location_;
    bool locationFlag_ = false;
    // The proxy's answer to CONNECT while it is awaited; tunnelOpen_ once it said yes.
    std::unique_ptr<TConnectReplyReader> tunnelReply_;
    bool tunnelOpen_ = false;
    int statusCode_ = 0;
    std::string reasonPhrase_;
    int64_t contentLength_ = -1;
    std::string contentType_;
    std::string acceptRanges_;
    int64_t rcvdCount_ = 0;
    int64_t bodyWire_ = 0;
    bool bodyDone_ = false;
    std::string contentEncoding_;
    std::unique_ptr<TContentDecoder> decoder_;
    int64_t sentCount_ = 0;
    uint16_t requestDoneError_ = 0;
    int writeErrno_ = 0;
    std::vector<std::string> rcvdHeader_;
    std::vector<std::string> authenticateHeaders_;
    int headerLines_ = 0;
    int bodyPieces_ = 0;
    bool sendingBody_ = false;
    TMemoryStream reqStream_;
    std::array<char, kBodyReadSize> rcvBuf_{};
    size_t rcvCount_ = 0;
};

} // namespace glimar
