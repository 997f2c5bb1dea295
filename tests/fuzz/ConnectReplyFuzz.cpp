// Feeds the reader of a proxy's CONNECT reply in pieces: each piece is a length byte (1 to
// 256 bytes follow) and its bytes. The outcome, the status and the tunnel's bytes must not
// depend on the cuts, the header stays within its bound, and every failure has its words.
#include "engine/ProxyTunnel.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace glimar;
using glimar::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string whole;
    TConnectReplyReader pieces;
    std::string tunnel; // what the caller would pass to the tunnel after the header
    for (size_t at = 0; at < size;) {
        size_t length = static_cast<size_t>(data[at++]) + 1;
        length = std::min(length, size - at);
        const std::string_view piece(reinterpret_cast<const char*>(data + at), length);
        whole += piece;
        if (pieces.Outcome() == TConnectOutcome::Established)
            tunnel += piece;
        else if (pieces.Feed(piece) == TConnectOutcome::Established)
            tunnel = pieces.TunnelBytes();
        at += length;
    }

    TConnectReplyReader once;
    once.Feed(whole);
    Check(once.Outcome() == pieces.Outcome(), "the outcome does not depend on the cuts");
    const size_t header = whole.size() - once.TunnelBytes().size();
    switch (once.Outcome()) {
    case TConnectOutcome::Established:
        Check(once.StatusCode() >= 200 && once.StatusCode() < 300, "a tunnel opens on 2xx");
        Check(tunnel == once.TunnelBytes(), "no tunnel byte is lost or taken for header");
        Check(once.HeaderLines() == pieces.HeaderLines(),
              "the header lines do not depend on the cuts");
        Check(header <= TConnectReplyReader::kMaxHeaderSize, "the header stays in its bound");
        break;
    case TConnectOutcome::Refused:
        Check(once.StatusCode() >= 300 && once.StatusCode() <= 999, "a refusal has a final status");
        Check(once.StatusCode() == pieces.StatusCode(), "the status does not depend on the cuts");
        Check(once.ReasonPhrase() == pieces.ReasonPhrase(),
              "the reason does not depend on the cuts");
        Check(!TunnelFailureText(once, "p:1", "h:443").empty(), "a refusal says why");
        break;
    case TConnectOutcome::Malformed:
        Check(!once.Why().empty(), "an unreadable answer says why");
        Check(once.Why().size() < 400, "the reason stays short");
        for (char c : once.Why())
            Check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f,
                  "the reason has printable characters only");
        break;
    case TConnectOutcome::NeedMore:
        Check(whole.size() <= TConnectReplyReader::kMaxHeaderSize, "a long header is refused");
        break;
    }
    return 0;
}
