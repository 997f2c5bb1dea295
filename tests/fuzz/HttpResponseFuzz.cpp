// Feeds the HTTP client's response side from a buffer, without sockets. The input cuts
// itself into pieces: its first byte chooses the request's options, then each piece is a
// length byte (1 to 256 bytes follow) and its bytes. Every piece reaches the client as one
// receive, so header lines, CR LF pairs and body bytes split at every place.
#include "../support/MemoryTransport.h"
#include "engine/HttpProt.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

using namespace glimar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t options = data[0];
    std::deque<std::string> pieces;
    for (size_t at = 1; at < size;) {
        size_t length = static_cast<size_t>(data[at++]) + 1;
        length = std::min(length, size - at);
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }

    TMessageLoop loop;
    THttpCli client(loop, std::make_unique<test::MemoryTransport>(loop, std::move(pieces)));
    client.URL = "http://fuzz.invalid:8080/dir/file.exe?q=1";
    if (options & 2) client.Proxy = "proxy.invalid:3128";
    int redirects = 0;
    int done = 0;
    int64_t delivered = 0;
    client.OnLocationChange = [&](THttpCli&, bool& redirect) {
        redirect = (options & 4) && ++redirects <= 3;
    };
    client.OnDocData = [&](THttpCli& c, const char*, size_t length) {
        delivered += static_cast<int64_t>(length);
        if (options & 8) c.Abort();
    };
    client.OnRequestDone = [&](THttpCli&, THttpRequest, uint16_t) { ++done; };
    client.LocationResolver = [](const std::string& base, const std::string& relative) {
        return base + relative;
    };
    if (options & 1)
        client.Head();
    else
        client.Get();
    // Every input ends its request: a hang or a second report is a fault.
    if (!loop.ProcessUntil([&] { return done > 0; }, 10000)) std::abort();
    while (loop.ProcessMessages()) {
    }
    if (done != 1 || client.State() != THttpState::httpReady) std::abort();
    if (client.RcvdCount() != delivered) std::abort();
    return 0;
}
