/*
 * THttpCli runs one HTTP request at a time over a socket whose events call back into it.
 * DoRequestAsync resets the per-request fields and parses the URL, and Login starts the lookup.
 * SocketDnsLookupDone then connects, directly or through a proxy's CONNECT tunnel, and
 * SocketSessionConnected sends the header and, for POST, the body one block per data-sent event.
 * ReceiveAvailable and ProcessReceived split header lines up to the blank line, then pass body
 * bytes through DeliverBody, an optional decoder and HandOnBody to RcvdStream and OnDocData. State
 * changes pass through SetState, and request_ grows per request, so callbacks compare a captured
 * copy with it to drop stale work. A socket close ends every request: EndRequest decides whether
 * the answer is whole and posts WM_HTTP_SET_READY, whose handling makes the client ready and posts
 * OnRequestDone.
 */
#include "engine/HttpProt.h"

#include "base/Base64.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace glimar {

namespace {

// The port to connect to when an address names none; an unknown scheme goes to 80 as it
// always did.
std::string PortOrDefault(const std::string& port, const std::string& proto) {
    if (!port.empty()) return port;
    const std::string_view standard = DefaultPort(proto);
    // DefaultPort gives an empty view for a scheme it does not know, which is what falls back to
    // "80".
    return standard.empty() ? "80" : std::string(standard);
}

bool IsHttps(const std::string& proto) {
    return SameText(proto, "https");
}

// "host" or "host:port": the port is named only when it is not the scheme's own.
std::string Authority(const std::string& proto, const std::string& host, const std::string& port) {
    // A port equal to DefaultPort(proto) is left out, so the Host header and messages match the
    // address as usually written; an empty port also gives the bare host.
    return port.empty() || port == DefaultPort(proto) ? host : host + ":" + port;
}

// The number parser of header values: blanks around a decimal integer, nothing else.
int64_t StrToInt(const std::string& text) {
    const std::string_view number = TrimBlanks(text);
    size_t i = 0;
    bool negative = false;
    // At most one sign is read; "+" is accepted and leaves the value positive.
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) negative = number[i++] == '-';
    size_t digits = i;
    int64_t value = 0;
    bool overflow = false;
    while (i < number.size() && IsAsciiDigit(number[i])) {
        int digit = number[i++] - '0';
        // This checks that value*10+digit still fits in int64_t before multiplying; once overflow
        // is set, the later digits are still consumed but not added, and the loop ends before the
        // error is raised.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    bool any = i > digits;
    // Input with no digits at all ("" or "-"), an overflow, or any trailing character such as
    // "12a" or "1 2" is rejected; the message quotes the untrimmed text.
    if (!any || overflow || i != number.size())
        throw Exception("'" + text + "' is not a valid integer value");
    return negative ? -value : value;
}

// An answer that cannot be read: the request fails with this text as its reason.
class EBadAnswer : public Exception {
public:
    using Exception::Exception;
};

// A piece of what the server sent, short enough for a log line, its control bytes shown
// as "?" so that garbage cannot break the line.
std::string Quoted(const std::string& text) {
    // A 100-byte line shows its first 60 bytes followed by "...", so the text inside the quotes is
    // at most 63 characters.
    std::string shown = text.size() > 60 ? text.substr(0, 60) + "..." : text;
    // Bytes from 0x80 up are left as they are.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "\"" + shown + "\"";
}

} // namespace

std::string HttpDate(double dateTime) {
    // These are three-letter names packed end to end, picked by index times 3; the indexing below
    // takes DayOfTheWeek as 1 for Monday through 7 for Sunday.
    static const char kDays[] = "MonTueWedThuFriSatSun";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    TDateParts date;
    TTimeParts time;
    DecodeDateTime(dateTime, date, time); // clamps damaged values into years 1 to 9999
    TDateTime repaired = 0;
    // When encoding with the widened year fails, the date stays as it was decoded.
    if (date.Year < 100 && TryEncodeDate(FullYear(date.Year), date.Month, date.Day, repaired)) {
        // A two-digit year taken literally ("94" as 0094) would make every file look changed.
        dateTime = ComposeDateTime(repaired, EncodeTime(time.Hour, time.Minute, time.Second));
        // The value is decoded again so that the weekday and the printed parts come from the
        // repaired value.
        DecodeDateTime(dateTime, date, time);
    }
    char text[64];
    // %.3s copies exactly three letters from a packed table; the text names no zone, so
    // SendRequest appends " GMT".
    std::snprintf(text, sizeof text, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d",
                  kDays + 3 * (DayOfTheWeek(dateTime) - 1), date.Day,
                  kMonths + 3 * (date.Month - 1), date.Year, time.Hour, time.Minute, time.Second);
    return text;
}

// ---- construction ----

THttpCli::THttpCli(TMessageLoop& loop, std::unique_ptr<TTransport> transport)
    : window_(loop,
              [this](TMessage& message) -> intptr_t {
                  // Every loop message goes to WndProc, and 0 is returned for each one.
                  WndProc(message);
                  return 0;
              }),
      socket_(transport ? std::move(transport) : std::make_unique<TWSocket>(loop)) {
    // Each socket event goes to its matching member; the lambdas capture this, so they rely on
    // socket_ being destroyed together with the client.
    socket_->OnDnsLookupDone = [this](int error) { SocketDnsLookupDone(error); };
    socket_->OnSessionConnected = [this](int error) { SocketSessionConnected(error); };
    socket_->OnSessionClosed = [this](int error) { SocketSessionClosed(error); };
    socket_->OnDataAvailable = [this](int error) { SocketDataAvailable(error); };
    socket_->OnDataSent = [this](int error) { SocketDataSent(error); };
    // A background exception is passed on to OnBgException, and canClose stays as the socket gave
    // it unless a handler changes it.
    socket_->OnBgException = [this](std::exception_ptr error, bool& canClose) {
        if (OnBgException) OnBgException(*this, error, canClose);
    };
}

THttpCli::~THttpCli() = default;

// ---- the one door for the state ----

void THttpCli::SetState(THttpState state) {
    // Setting the same state again fires nothing, so httpReady is not reported twice in a row.
    if (state == state_) return;
    state_ = state;
    if (state == THttpState::httpReady) {
        // OnRequestDone always comes from the loop, never from inside another event; the
        // message carries what it reports, so a new request started meanwhile changes
        // nothing.
        window_.Post(WM_HTTP_REQUEST_DONE, static_cast<uintptr_t>(requestType_), requestDoneError_);
    }
    // OnStateChange runs after the done message is queued, so a handler that starts a new request
    // still receives the old request's OnRequestDone later.
    if (OnStateChange) OnStateChange(*this);
}

void THttpCli::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_HTTP_REQUEST_DONE:
        // WParam and LParam hold the request type and the 16-bit error that SetState posted.
        if (OnRequestDone)
            OnRequestDone(*this, static_cast<THttpRequest>(message.WParam),
                          static_cast<uint16_t>(message.LParam));
        break;
    case WM_HTTP_SET_READY:
        // SetState runs only when Current accepts the request number that EndRequest posted in
        // LParam.
        if (Current(static_cast<uint64_t>(message.LParam))) SetState(THttpState::httpReady);
        break;
    case WM_HTTP_LOGIN:
        // LocationSessionClosed posts this for a redirect, so the new lookup starts from the loop
        // after the old close event has finished.
        if (Current(static_cast<uint64_t>(message.LParam))) Login();
        break;
    default:
        break;
    }
}

// ---- starting a request ----

void THttpCli::Get() {
    DoRequestAsync(THttpRequest::httpGET);
}

void THttpCli::Head() {
    DoRequestAsync(THttpRequest::httpHEAD);
}

void THttpCli::Post() {
    DoRequestAsync(THttpRequest::httpPOST);
}

void THttpCli::DoRequestAsync(THttpRequest request) {
    // Only one request can run at a time: any state other than httpReady is refused with code 1.
    if (state_ != THttpState::httpReady) throw EHttpException("HTTP component is busy", 1);
    if (request == THttpRequest::httpPOST && !SendStream)
        throw EHttpException("HTTP component has nothing to post", 2);

    // A new request number means callbacks and posted messages that captured the old one no longer
    // match request_.
    ++request_;
    rcvdHeader_.clear();
    authenticateHeaders_.clear();
    requestType_ = request;
    requestDoneError_ = 0;
    writeErrno_ = 0;
    closedHandler_ = TClosedHandler::Normal;
    connected_ = false;
    locationFlag_ = false;
    rcvCount_ = 0;
    sendingBody_ = false;
    // Leaving httpReady fires OnStateChange but posts no done message, because only httpReady
    // posts one.
    SetState(THttpState::httpNotConnected);
    docName_.clear();
    statusCode_ = 0;
    reasonPhrase_.clear();
    rcvdCount_ = 0;
    bodyWire_ = 0;
    bodyDone_ = false;
    contentEncoding_.clear();
    decoder_.reset();
    sentCount_ = 0;
    headerLines_ = 0;
    bodyPieces_ = 0;
    contentLength_ = -1;
    contentType_.clear();
    // location_ starts as the URL asked for, and each redirect target replaces it.
    location_ = URL;

    TUrlParts target = ParseURL(URL);
    // Credentials in the URL overwrite Username and Password, and they stay set for later
    // requests.
    if (!target.User.empty()) Username = target.User;
    if (!target.Pass.empty()) Password = target.Pass;
    std::string path = target.Path.empty() ? "/" : target.Path;
    targetHost_ = target.Host;
    targetPort_ = target.Port;
    targetProto_ = target.Proto.empty() ? "http" : target.Proto;
    if (Proxy.empty()) {
        requestPath_ = path;
        hostName_ = target.Host;
        port_ = PortOrDefault(target.Port, targetProto_);
    } else {
        requestPath_ = targetProto_ + "://" + target.Host +
                       (target.Port.empty() ? "" : ":" + target.Port) + path;
        TUrlParts proxy = ParseURL(Proxy);
        // A proxy set as a bare IPv6 address ("::1") has no port in it.
        if (IsIPv6Address(Proxy)) proxy = ParseURL("[" + Proxy + "]");
        hostName_ = proxy.Host;
        // ProxyPort is used only when Proxy itself names no port.
        port_ = proxy.Port.empty() ? ProxyPort : proxy.Port;
    }

    // The local name is the last path segment, capped at 255 bytes and cut at any query:
    // "/d/file.zip?x=1" gives "file.zip", "/d/" gives "d", and "/" gives "document.htm".
    if (path == "/") {
        docName_ = "document.htm";
    } else {
        std::string name = path;
        if (name.back() == '/') name.pop_back();
        size_t slash = name.rfind('/');
        name = name.substr(slash == std::string::npos ? 0 : slash + 1, 255);
        docName_ = name.substr(0, name.find('?'));
    }
    // Everything after the lookup starts is driven by socket events.
    Login();
}

void THttpCli::Login() {
    // A redirect also restarts here, using the hostName_ and port_ that ProcessLocation set.
    SetState(THttpState::httpDnsLookup);
    socket_->DnsLookup(hostName_);
}

void THttpCli::Logout() {
    // Success and failure both end through this close: the session-closed event leads to
    // EndRequest or to LocationSessionClosed.
    socket_->Close();
}

// ---- socket events ----

void THttpCli::SocketDnsLookupDone(int error) {
    if (state_ != THttpState::httpDnsLookup) return; // aborted meanwhile
    if (error != 0) {
        requestDoneError_ = static_cast<uint16_t>(error);
        // Failures before any answer report status 404 with a reason text, and the socket error,
        // cut to 16 bits, becomes requestDoneError_.
        statusCode_ = 404;
        reasonPhrase_ = "can't resolve hostname to IP address";
        EndRequest();
        return;
    }
    SetState(THttpState::httpDnsLookupDone);
    socket_->Addr = socket_->DnsResult();
    socket_->Port = port_;
    socket_->Proto = "tcp";
    // https speaks TLS to the server itself; through a proxy the tunnel comes first.
    if (IsHttps(targetProto_) && Proxy.empty())
        socket_->UseTls(HttpsContext(), std::string(HostForLookup(hostName_)));
    else
        socket_->UseTls(nullptr, {});
    // The tunnel state starts fresh for every connection, including one after a redirect.
    tunnelReply_.reset();
    tunnelOpen_ = false;
    try {
        socket_->Connect();
    } catch (const Exception&) {
        // When Connect fails immediately, no event reports it, so the error is read from LastError
        // and the request ends here.
        int code = socket_->LastError();
        requestDoneError_ = static_cast<uint16_t>(code);
        statusCode_ = 404;
        reasonPhrase_ =
            "can't connect: " + SocketErrorText(code) + " (Error #" + std::to_string(code) + ")";
        socket_->Close();
        EndRequest();
    }
}

void THttpCli::SocketSessionConnected(int error) {
    // An event arriving after an abort or a newer request finds a different state and is dropped.
    if (state_ != THttpState::httpDnsLookupDone) return;
    if (error != 0) {
        requestDoneError_ = static_cast<uint16_t>(error);
        statusCode_ = 404;
        reasonPhrase_ = IsTlsError(error)
                            ? socket_->ErrorText(error)
                            : SocketErrorText(error) + " (Error #" + std::to_string(error) + ")";
        EndRequest();
        return;
    }
    // For https through a proxy, the first connect reaches only the proxy: CONNECT is sent, and
    // once the TLS handshake inside the tunnel ends this event fires again with tunnelOpen_ set.
    if (Tunnelled() && !tunnelOpen_) {
        AskForTunnel();
        return;
    }
    // The request number is captured before OnSessionConnected, because that handler may abort the
    // request or start another.
    uint64_t request = request_;
    connected_ = true;
    SetState(THttpState::httpConnected);
    TriggerSessionConnected();
    if (!Current(request) || state_ != THttpState::httpConnected) return; // aborted
    SetState(THttpState::httpWaitingHeader);
    const char* method = requestType_ == THttpRequest::httpPOST   ? "POST"
                         : requestType_ == THttpRequest::httpHEAD ? "HEAD"
                                                                  : "GET";
    try {
        SendRequest(method, "1.0");
        if (requestType_ == THttpRequest::httpPOST) {
            // The body is only rewound here: the data-sent event for the header reaches
            // SocketDataSent, which sends the first block.
            SendStream->SetPosition(0);
            sendingBody_ = true;
            TriggerSendBegin();
        }
    } catch (...) {
        // If sending fails, the socket is closed and the exception is rethrown to the event's
        // caller.
        socket_->Close();
        connected_ = false;
        throw;
    }
}

void THttpCli::SocketDataSent(int) {
    // Outside a POST body, data-sent events do nothing.
    if (!sendingBody_) return;
    try {
        SendNextPostBlock();
    } catch (...) {
        sendingBody_ = false;
        socket_->Close();
        connected_ = false;
        throw;
    }
}

void THttpCli::SendNextPostBlock() {
    char block[kSndBufSize];
    // Each data-sent event sends one block of at most kSndBufSize bytes; a read of 0 ends the body
    // with OnSendEnd and sends nothing more.
    size_t got = SendStream->Read(block, sizeof block);
    if (got == 0) {
        sendingBody_ = false;
        TriggerSendEnd();
        return;
    }
    sentCount_ += static_cast<int64_t>(got);
    TriggerSendData(block, got);
    // sentCount_ and OnSendData see the block before the socket gets it.
    socket_->Send(block, static_cast<int>(got));
}

std::shared_ptr<TTlsContext> THttpCli::HttpsContext() {
    // The context is made once and then shared; a TlsContext the caller set beforehand is used as
    // it is.
    if (!TlsContext) TlsContext = std::make_shared<TTlsContext>(true);
    return TlsContext;
}

bool THttpCli::Tunnelled() const {
    // Only https through a proxy is tunnelled; http through a proxy uses absolute URLs instead.
    return !Proxy.empty() && IsHttps(targetProto_);
}

std::string THttpCli::TunnelFailure(std::string_view why) const {
    // The message names both ends: the proxy as connected to, and the server as asked for with its
    // default port filled in.
    const std::string proxy = TunnelTarget(HostForLookup(hostName_), port_);
    const std::string server =
        TunnelTarget(HostForLookup(targetHost_), PortOrDefault(targetPort_, targetProto_));
    // An empty why means the proxy's own reply explains the failure.
    return why.empty() ? TunnelFailureText(*tunnelReply_, proxy, server)
                       : TunnelUnreadableText(proxy, server, why);
}

void THttpCli::AskForTunnel() {
    // A fresh reader marks the tunnel phase: while tunnelReply_ is set, received data goes to
    // ReadTunnelReply and not to the HTTP parser.
    tunnelReply_ = std::make_unique<TConnectReplyReader>();
    // The proxy credentials and Agent go with CONNECT, because after the tunnel opens the proxy
    // reads nothing more.
    const std::string request =
        ConnectRequest(HostForLookup(targetHost_), PortOrDefault(targetPort_, targetProto_),
                       ProxyUsername, ProxyPassword, Agent);
    socket_->Send(request.data(), static_cast<int>(request.size()));
}

void THttpCli::ReadTunnelReply() {
    const uint64_t request = request_;
    char buffer[2048];
    // The loop repeats only while the reply is incomplete; every decided outcome takes one action
    // and returns.
    while (tunnelReply_ && Current(request)) {
        const int got = socket_->Receive(buffer, sizeof buffer);
        if (got <= 0) return; // a close reports itself
        const TConnectOutcome outcome =
            tunnelReply_->Feed(std::string_view(buffer, static_cast<size_t>(got)));
        if (outcome == TConnectOutcome::NeedMore) continue;
        if (outcome != TConnectOutcome::Established) {
            // A refused or unreadable reply fails the request with a text built from that reply.
            FailTunnel(TunnelFailure({}));
        } else if (!tunnelReply_->TunnelBytes().empty()) {
            // The server of an https address speaks only after the client's hello.
            FailTunnel(TunnelFailure("it sent data before the tunnel was used"));
        } else {
            // Resetting the reader first sends any later data to the HTTP parser.
            tunnelReply_.reset();
            tunnelOpen_ = true;
            // The handshake's end fires the session-connected event again, which sends
            // the request through the tunnel.
            socket_->UseTls(HttpsContext(), std::string(HostForLookup(targetHost_)));
            socket_->StartTls();
        }
        return;
    }
}

void THttpCli::FailTunnel(const std::string& why) {
    // The reader is dropped first so that the close which follows is not taken for the proxy going
    // away.
    tunnelReply_.reset();
    // A requestDoneError_ that is already set stops EndRequest from replacing this reason with its
    // own.
    requestDoneError_ = httpErrBadAnswer;
    statusCode_ = 404;
    reasonPhrase_ = why;
    socket_->Close(); // its close event ends the request
}

void THttpCli::SocketSessionClosed(int error) {
    if (tunnelReply_ && requestDoneError_ == 0) {
        // The proxy went away before it answered CONNECT.
        FailTunnel(TunnelFailure({}));
    }
    // A close that a redirect asked for restarts the request instead of ending it.
    if (closedHandler_ == TClosedHandler::Location)
        LocationSessionClosed();
    else
        EndRequest(error);
}

void THttpCli::SocketDataAvailable(int) {
    if (tunnelReply_) {
        ReadTunnelReply();
        return;
    }
    try {
        ReceiveAvailable();
    } catch (const EHttpException& error) {
        // Code 4 is the over-long line; other EHttpException codes pass through without a reason
        // being set.
        if (error.ErrorCode() == 4) FailAnswer(error.Message());
        throw;
    } catch (const EBadAnswer& error) {
        FailAnswer(error.Message());
        throw;
    }
}

void THttpCli::FailAnswer(const std::string& why) {
    // The connection closes with the exception; the request then ends as a failure with the
    // reason, never as a short success.
    if (requestType_ == THttpRequest::httpNone || requestDoneError_ != 0) return;
    requestDoneError_ = httpErrBadAnswer;
    reasonPhrase_ = why;
}

void THttpCli::ReceiveAvailable() {
    // A body keeps coming in full buffers: take a few before going back to the loop, which
    // would report the same readiness again.
    uint64_t request = request_;
    // Each data event does at most 16 reads.
    for (int round = 0; round < 16; ++round) {
        const bool body = state_ == THttpState::httpWaitingBody;
        // A header line must fit in the buffer: a full buffer that holds no line end is refused.
        if (!body && rcvCount_ >= kRcvBufSize) throw EHttpException("HTTP line too long", 4);
        // Body reads may fill up to kBodyReadSize and header reads only kRcvBufSize, so rcvBuf_
        // must hold the larger of the two.
        int wanted = static_cast<int>((body ? kBodyReadSize : kRcvBufSize) - rcvCount_);
        int got = socket_->Receive(rcvBuf_.data() + rcvCount_, wanted);
        if (got <= 0) return;
        if (requestType_ == THttpRequest::httpNone) return; // nobody asked for it
        rcvCount_ += static_cast<size_t>(got);
        ProcessReceived();
        // A rate cap that paused the socket meanwhile holds the rest back.
        if (got < wanted || request != request_ || state_ != THttpState::httpWaitingBody ||
            socket_->ReadingPaused())
            return;
    }
}

// ---- the request header ----

void THttpCli::SendCommand(std::string line) {
    // OnCommand sees each line before it is buffered; the whole header goes out in one Send at the
    // end of SendRequest.
    if (OnCommand) OnCommand(*this, line);
    reqStream_.WriteString(line);
    reqStream_.WriteString("\r\n");
}

std::string THttpCli::RequestTarget() const {
    // Inside a tunnel the server gets only the path part of the absolute URL built for the proxy;
    // in every other case requestPath_ already has the right form.
    if (!Tunnelled()) return requestPath_;
    const std::string path = ParseURL(requestPath_).Path;
    return path.empty() ? "/" : path;
}

void THttpCli::SendRequest(const char* method, const char* version) {
    // The stream is emptied first, because every request, a redirected one included, builds a new
    // header.
    reqStream_.Clear();
    TriggerRequestHeaderBegin();
    bool post = requestType_ == THttpRequest::httpPOST;
    SendCommand(std::string(method) + " " + RequestTarget() + " HTTP/" + version);
    if (!Sender.empty()) SendCommand("From: " + Sender);
    if (!Accept.empty()) SendCommand("Accept: " + Accept);
    if (!Reference.empty()) SendCommand("Referer: " + Reference);
    if (post && !ContentTypePost.empty()) SendCommand("Content-Type: " + ContentTypePost);
    if (!Agent.empty()) SendCommand("User-Agent: " + Agent);
    // Host always names the target server, even through a proxy.
    SendCommand("Host: " + Authority(targetProto_, targetHost_, targetPort_));
    if (NoCache) SendCommand("Pragma: no-cache");
    // Content-Length is the whole stream's size, which matches what is sent because
    // SocketSessionConnected rewinds the stream to 0.
    if (post) SendCommand("Content-Length: " + std::to_string(SendStream->Size()));
    // A ModifiedSince of 0 means no condition is sent.
    if (ModifiedSince != 0) SendCommand("If-Modified-Since: " + HttpDate(ModifiedSince) + " GMT");
    if (!Username.empty())
        SendCommand("Authorization: Basic " + Base64Encode(Username + ":" + Password));
    // Inside a tunnel the server reads the request: the proxy's login went with CONNECT.
    if (!Proxy.empty() && !ProxyUsername.empty() && !Tunnelled())
        SendCommand("Proxy-Authorization: Basic " +
                    Base64Encode(ProxyUsername + ":" + ProxyPassword));
    if (!Cookie.empty()) SendCommand("Cookie: " + Cookie);
    // Either end may be empty: a begin of "100" alone asks for "bytes=100-".
    if (!ContentRangeBegin.empty() || !ContentRangeEnd.empty()) {
        SendCommand("Range: bytes=" + ContentRangeBegin + "-" + ContentRangeEnd);
        // A range is asked for once; the next request asks again only when set again.
        ContentRangeBegin.clear();
        ContentRangeEnd.clear();
    }
    // This is cleared so that an earlier answer's Accept-Ranges is not taken for this one's.
    acceptRanges_.clear();
    TriggerRequestHeaderEnd();
    // The blank line that ends the header is written after OnRequestHeaderEnd has run.
    reqStream_.WriteString("\r\n");
    const std::string& block = reqStream_.Data();
    socket_->Send(block.data(), static_cast<int>(block.size()));
}

// ---- the response ----

void THttpCli::ProcessReceived() {
    // This is checked only on the first bytes of an answer to a plain http request.
    if (state_ == THttpState::httpWaitingHeader && headerLines_ == 0 && rcvCount_ >= 2 &&
        (rcvBuf_[0] == 0x15 || rcvBuf_[0] == 0x16) && rcvBuf_[1] == 0x03 &&
        !IsHttps(targetProto_)) {
        // A TLS record (an alert, a server hello): this server speaks https only.
        const std::string path = Proxy.empty() ? requestPath_ : ParseURL(requestPath_).Path;
        throw EBadAnswer("the server answered with TLS: try https://" +
                         Authority("https", targetHost_, targetPort_) + path);
    }
    uint64_t request = request_;
    // Lines are taken one at a time, and the loop stops when a handler starts a different request.
    while (rcvCount_ > 0 && request == request_) {
        if (state_ == THttpState::httpWaitingBody) {
            // In the body, everything buffered goes to DeliverBody in one piece, and the count is
            // cleared before delivery.
            size_t length = rcvCount_;
            rcvCount_ = 0;
            if (!bodyDone_) DeliverBody(rcvBuf_.data(), length);
            return;
        }
        if (state_ != THttpState::httpWaitingHeader) return;
        const char* start = rcvBuf_.data();
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', rcvCount_));
        if (!lf) return; // a partial line waits for more
        size_t lineEnd = static_cast<size_t>(lf - start);
        // Both CRLF and a bare LF end a line; ending keeps whichever it was, "\r\n" or "\n".
        size_t lineLength = lineEnd > 0 && start[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        std::string line(start, lineLength);
        std::string ending(start + lineLength, lineEnd + 1 - lineLength);
        rcvCount_ -= lineEnd + 1;
        // The rest is moved to the front, so rcvBuf_ always starts at the first unread line.
        std::memmove(rcvBuf_.data(), start + lineEnd + 1, rcvCount_);
        ProcessHeaderLine(line, ending);
    }
}

void THttpCli::ProcessHeaderLine(const std::string& line, std::string_view ending) {
    // Empty lines before the status line are tolerated, as HTTP asks of clients.
    if (headerLines_ == 0 && line.empty()) return;
    const bool first = headerLines_ == 0;
    if (first) {
        TriggerHeaderBegin();
        if (StartsText("<HTML>", line)) {
            // No header at all: the response is an HTML page, this line its first bytes.
            ++headerLines_;
            if (contentType_.empty()) contentType_ = "text/html";
            StartBody();
            if (state_ != THttpState::httpWaitingBody) return;
            // The line's ending is put back so the body keeps the bytes the server sent.
            std::string piece = line + std::string(ending);
            DeliverBody(piece.data(), piece.size());
            return;
        }
    }
    ++headerLines_;
    if (line.empty()) {
        // With a Location field the body is skipped: the buffer is dropped, the counters reset,
        // and the connection closed, and that close goes to LocationSessionClosed.
        if (locationFlag_) {
            TriggerHeaderEnd();
            rcvCount_ = 0;
            headerLines_ = 0;
            bodyPieces_ = 0;
            closedHandler_ = TClosedHandler::Location;
            Logout();
            return;
        }
        // Nothing more of an error answer is read from the network once its header is whole
        // (so its fields never depend on how the network split it); what came in with this
        // receive is still processed.
        if (statusCode_ > 399) socket_->Close();
        StartBody();
        if (requestType_ == THttpRequest::httpHEAD && state_ == THttpState::httpWaitingBody) {
            // A HEAD answer has no body: whatever a server sends after its header is not
            // waited for, and the request ends here.
            rcvCount_ = 0;
            EndBody();
        }
        return;
    }
    // Every line except blank ones is kept in rcvdHeader_, the status line included.
    rcvdHeader_.push_back(line);
    // "HTTP/1.1 404 Not Found" gives the number "404" from offset 9 and the reason "Not Found"
    // from offset 13.
    if (line.compare(0, 8, "HTTP/1.0") == 0 || line.compare(0, 8, "HTTP/1.1") == 0) {
        const std::string number = line.size() > 9 ? line.substr(9, 3) : "";
        try {
            statusCode_ = static_cast<int>(StrToInt(number));
        } catch (const Exception& error) {
            throw EBadAnswer("unreadable status line " + Quoted(line) + ": " + error.Message());
        }
        // This rejects short numbers such as "HTTP/1.1 20"; a sign within the three characters
        // always leaves a value below 100 and is rejected too.
        if (number.size() != 3 || statusCode_ < 100)
            throw EBadAnswer("unreadable status line " + Quoted(line) +
                             ": no three-digit status number");
        reasonPhrase_ = line.size() > 13 ? line.substr(13) : "";
    } else if (first) {
        // Any other first line, such as "HTTP/2 200", is not taken as an answer.
        throw EBadAnswer("no status line, the answer begins with " + Quoted(line));
    } else {
        size_t colon = line.find(':');
        // Lines without a colon are ignored; the name is compared in lower case, and the value
        // loses its leading blanks but keeps its trailing ones.
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
                ++value;
            ProcessField(LowerCase(line.substr(0, colon)), line.substr(value));
        }
    }
    // OnHeaderData fires for the status line and for each field, but not for the blank line.
    if (OnHeaderData) OnHeaderData(*this);
}

void THttpCli::ProcessField(const std::string& name, const std::string& value) {
    if (name == "location") {
        // A second Location field replaces the first one's target.
        ProcessLocation(value);
    } else if (name == "content-length") {
        try {
            // A repeated Content-Length replaces the earlier value.
            contentLength_ = StrToInt(value);
        } catch (const Exception& error) {
            throw EBadAnswer("unreadable Content-Length " + Quoted(value) + ": " + error.Message());
        }
        if (contentLength_ < 0)
            throw EBadAnswer("unreadable Content-Length " + Quoted(value) + ": below zero");
    } else if (name == "content-range") {
        // "bytes B-E/T"
        size_t dash = value.find('-', 6);
        // For "bytes 100-199/1000", offset 6 skips "bytes ", so Begin is "100" and End is "199".
        size_t slash = value.find('/', dash == std::string::npos ? 0 : dash);
        ContentRangeBegin =
            value.size() > 6
                ? value.substr(6, dash == std::string::npos ? std::string::npos : dash - 6)
                : "";
        ContentRangeEnd =
            dash == std::string::npos
                ? ""
                : value.substr(dash + 1,
                               slash == std::string::npos ? std::string::npos : slash - dash - 1);
    } else if (name == "accept-ranges") {
        acceptRanges_ = value;
    } else if (name == "content-type") {
        // The whole value is lower-cased, parameters included.
        contentType_ = LowerCase(value);
    } else if (name == "content-encoding") {
        contentEncoding_ = LowerCase(TrimBlanks(value));
    } else if (name == "www-authenticate") {
        // Every WWW-Authenticate field is kept; DoRequestAsync clears them for each request.
        authenticateHeaders_.push_back(value);
    } else if (name == "set-cookie") {
        bool accept = true;
        TriggerCookie(value, accept);
    }
}

void THttpCli::ProcessLocation(const std::string& value) {
    // An empty value names no target: the answer stays what its status says.
    if (TrimBlanks(value).empty()) return;
    // The flag makes the end of the header close the connection and hand over to
    // LocationSessionClosed.
    locationFlag_ = true;
    // An absolute target replaces host, port and scheme, so the next connection and the TLS choice
    // follow it, as when http is redirected to https.
    if (SchemeEnd(value) != std::string::npos) {
        TUrlParts parts = ParseURL(value);
        std::string proto = parts.Proto.empty() ? "http" : parts.Proto;
        std::string path = parts.Path.empty() ? "/" : parts.Path;
        location_ =
            proto + "://" + parts.Host + (parts.Port.empty() ? "" : ":" + parts.Port) + path;
        targetHost_ = parts.Host;
        targetPort_ = parts.Port;
        targetProto_ = proto;
        if (Proxy.empty()) {
            hostName_ = parts.Host;
            port_ = PortOrDefault(parts.Port, proto);
            requestPath_ = path;
        } else {
            // Through a proxy, the absolute URL becomes the request target and the connection
            // still goes to the proxy.
            requestPath_ = location_;
        }
        return;
    }
    // Relative: against the URL that was asked for, as browsers do ("b" from /d/a is /d/b).
    const std::string root =
        targetProto_ + "://" + Authority(targetProto_, targetHost_, targetPort_);
    // Through a proxy, requestPath_ is already absolute, so it serves as the base itself.
    const std::string base = Proxy.empty() ? root + requestPath_ : requestPath_;
    // A LocationResolver set by the caller is used in place of ResolveURL.
    if (LocationResolver) {
        location_ = LocationResolver(base, value);
    } else {
        location_ = ResolveURL(base, value);
    }
    // Only the path is kept, because a relative target keeps the host, port and scheme.
    if (Proxy.empty()) {
        std::string path = ParseURL(location_).Path;
        requestPath_ = path.empty() ? "/" : path;
    } else {
        requestPath_ = location_;
    }
}

void THttpCli::StartBody() {
    // A "setup.exe" served as text/html is saved as "setup.htm".
    if (docName_.size() >= 4 && LowerCase(docName_.substr(docName_.size() - 4)) == ".exe" &&
        contentType_ == "text/html")
        docName_.replace(docName_.size() - 3, 3, "htm");
    // An encoded body the server sent unasked is undone as it arrives; an error answer's
    // body goes nowhere and needs no decoding.
    if (requestType_ == THttpRequest::httpGET && statusCode_ < 300)
        decoder_ = TContentDecoder::For(contentEncoding_);
    // The state moves to the body before OnHeaderEnd, so that handler already sees
    // httpWaitingBody.
    SetState(THttpState::httpWaitingBody);
    TriggerHeaderEnd();
}

void THttpCli::DeliverBody(const char* data, size_t length) {
    // Once EndBody has run, nothing more reaches the handlers.
    if (length == 0 || bodyDone_) return;
    // Bytes beyond Content-Length belong to no answer of ours: the body is cut there.
    bool whole = false;
    // With a Content-Length of 1000, 900 bytes already in and 300 arriving, 100 are delivered and
    // the body ends.
    if (contentLength_ >= 0 && requestType_ == THttpRequest::httpGET) {
        const int64_t left = contentLength_ - bodyWire_;
        if (static_cast<int64_t>(length) >= left) {
            length = static_cast<size_t>(left);
            whole = true;
        }
    }
    // bodyWire_ counts bytes as they came over the wire, before decoding; rcvdCount_ counts what
    // was handed on.
    bodyWire_ += static_cast<int64_t>(length);
    // Handlers that run inside Feed may start another request, so pieces are handed on only while
    // Receiving accepts this captured number.
    const uint64_t request = request_;
    if (decoder_) {
        try {
            decoder_->Feed(data, length, [this, request](const char* piece, size_t size) {
                if (Receiving(request)) HandOnBody(piece, size);
            });
            // Finish flushes what the decoder still holds once the wire body is whole.
            if (whole && Receiving(request))
                decoder_->Finish([this, request](const char* piece, size_t size) {
                    if (Receiving(request)) HandOnBody(piece, size);
                });
        } catch (const EDecodeError& error) {
            // A decoding failure that surfaces after the request changed is not reported.
            if (request != request_) return;
            if (requestDoneError_ == 0) {
                requestDoneError_ = httpErrBadAnswer;
                reasonPhrase_ = "Content-Encoding " + contentEncoding_ + ": " + error.Message();
            }
            EndBody();
            return;
        }
    } else if (length > 0) {
        HandOnBody(data, length);
    }
    // EndBody runs only if the body still belongs to this request and no handler has already ended
    // it.
    if (whole && request == request_ && state_ == THttpState::httpWaitingBody) EndBody();
}

bool THttpCli::HandOnBody(const char* data, size_t length) {
    if (length == 0) return true;
    // OnDocBegin fires before the first non-empty piece, so a body with no bytes never fires it.
    if (bodyPieces_ == 0) TriggerDocBegin();
    ++bodyPieces_;
    rcvdCount_ += static_cast<int64_t>(length);
    if (RcvdStream) {
        try {
            // RcvdStream is written before OnDocData sees the piece.
            RcvdStream->WriteBuffer(data, length);
        } catch (const std::exception&) {
            // The bytes have nowhere to go: the request ends here, as a failure.
            writeErrno_ = errno != 0 ? errno : EIO;
            requestDoneError_ = httpErrWriteFailed;
            reasonPhrase_ =
                "cannot write the received data: " + std::string(std::strerror(writeErrno_));
            // The stream is dropped so that no later piece is written to it, and OnDocData does
            // not see the piece that failed.
            RcvdStream = nullptr;
            EndBody();
            return false;
        }
    }
    TriggerDocData(data, length);
    return true;
}

void THttpCli::EndBody() {
    // The flag comes before the close, so ProcessReceived and DeliverBody drop later bytes and
    // EndRequest does not finish the decoder a second time.
    bodyDone_ = true;
    Logout();
}

// ---- the end ----

void THttpCli::EndRequest(int socketError) {
    connected_ = false;
    // HTTP/1.0 ends a body by closing the connection, so a close alone proves nothing: an
    // answer is whole only when its header ended and its body has Content-Length bytes.
    const bool gettingBody = requestType_ == THttpRequest::httpGET &&
                             (statusCode_ == 0 || (statusCode_ >= 200 && statusCode_ <= 299));
    if (requestDoneError_ == 0 && gettingBody) {
        const std::string how =
            socketError != 0 ? "the connection was reset (" + SocketErrorText(socketError) + ")"
                             : "the server closed the connection";
        // The header never ended, for example when the server closed right after sending part of
        // it.
        if (state_ == THttpState::httpWaitingHeader) {
            requestDoneError_ = httpErrIncomplete;
            reasonPhrase_ = "no complete answer, " + how;
        } else if (state_ == THttpState::httpWaitingBody && contentLength_ >= 0 &&
                   bodyWire_ < contentLength_) {
            requestDoneError_ = httpErrIncomplete;
            reasonPhrase_ = "received " + std::to_string(bodyWire_) + " of " +
                            std::to_string(contentLength_) + " bytes, " + how;
        } else if (state_ == THttpState::httpWaitingBody && contentLength_ < 0 &&
                   socketError != 0) {
            requestDoneError_ = static_cast<uint16_t>(socketError);
            reasonPhrase_ = "received " + std::to_string(bodyWire_) + " bytes, " + how;
        } else if (state_ == THttpState::httpWaitingBody && decoder_ && !bodyDone_) {
            // The server's close ended a body without a length: the decoder tells whether
            // its data ended too.
            const uint64_t request = request_;
            try {
                decoder_->Finish([this, request](const char* piece, size_t size) {
                    if (Receiving(request)) HandOnBody(piece, size);
                });
            } catch (const EDecodeError& error) {
                requestDoneError_ = httpErrBadAnswer;
                reasonPhrase_ = "Content-Encoding " + contentEncoding_ + ": " + error.Message();
            }
        }
    }
    // No byte that arrives after this point is delivered.
    bodyDone_ = true;
    // OnDocEnd pairs with OnDocBegin and fires only when some piece was handed on.
    if (bodyPieces_ > 0) TriggerDocEnd();
    // Ready is set later from the loop, and the request number goes with the message for WndProc's
    // Current check.
    window_.Post(WM_HTTP_SET_READY, 0, static_cast<intptr_t>(request_));
}

void THttpCli::LocationSessionClosed() {
    connected_ = false;
    locationFlag_ = false;
    closedHandler_ = TClosedHandler::Normal;
    bool redirect = false;
    // A handler sets redirect to follow location_; if it leaves redirect false, the request is
    // aborted.
    if (OnLocationChange) OnLocationChange(*this, redirect);
    // If a handler already aborted or ended the request, there is nothing left to do.
    if (state_ == THttpState::httpReady || state_ == THttpState::httpAborting) return;
    if (redirect)
        window_.Post(WM_HTTP_LOGIN, 0, static_cast<intptr_t>(request_));
    else
        Abort();
}

void THttpCli::Abort() {
    // With no request running, only a socket that is still open is closed.
    if (state_ == THttpState::httpReady) {
        if (socket_->State() != TSocketState::wsClosed &&
            socket_->State() != TSocketState::wsInvalid)
            socket_->Close();
        return;
    }
    if (state_ == THttpState::httpAborting) return;
    THttpState was = state_;
    SetState(THttpState::httpAborting);
    // During the lookup, EndRequest is called directly instead of waiting for a close event.
    if (was == THttpState::httpDnsLookup) socket_->CancelDnsLookup();
    statusCode_ = 404;
    reasonPhrase_ = "Connection aborted on request";
    // Error 3 is what OnRequestDone reports for an abort.
    requestDoneError_ = 3;
    if (was == THttpState::httpDnsLookup)
        EndRequest();
    else
        socket_->Close(); // its close event ends the request
    // Ready at once: the done message with error 3 is posted now, and a new request may start as
    // soon as Abort returns.
    SetState(THttpState::httpReady);
}

// ---- triggers ----

void THttpCli::TriggerCookie(const std::string& data, bool& accept) {
    // Each trigger calls its handler only when one is set.
    if (OnCookie) OnCookie(*this, data, accept);
}
void THttpCli::TriggerSessionConnected() {
    if (OnSessionConnected) OnSessionConnected(*this);
}
void THttpCli::TriggerRequestHeaderBegin() {
    if (OnRequestHeaderBegin) OnRequestHeaderBegin(*this);
}
void THttpCli::TriggerRequestHeaderEnd() {
    if (OnRequestHeaderEnd) OnRequestHeaderEnd(*this);
}
void THttpCli::TriggerHeaderBegin() {
    if (OnHeaderBegin) OnHeaderBegin(*this);
}
void THttpCli::TriggerHeaderEnd() {
    if (OnHeaderEnd) OnHeaderEnd(*this);
}
void THttpCli::TriggerDocBegin() {
    if (OnDocBegin) OnDocBegin(*this);
}
void THttpCli::TriggerDocData(const char* buffer, size_t length) {
    if (OnDocData) OnDocData(*this, buffer, length);
}
void THttpCli::TriggerDocEnd() {
    if (OnDocEnd) OnDocEnd(*this);
}
void THttpCli::TriggerSendBegin() {
    if (OnSendBegin) OnSendBegin(*this);
}
void THttpCli::TriggerSendData(const char* buffer, size_t length) {
    if (OnSendData) OnSendData(*this, buffer, length);
}
void THttpCli::TriggerSendEnd() {
    if (OnSendEnd) OnSendEnd(*this);
}

} // namespace glimar
