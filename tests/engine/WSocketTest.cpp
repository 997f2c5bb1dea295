/*
 * Tests TWSocket against a message loop, a resolver and local scripted servers. Each test wires
 * the socket's callbacks to a Recorder, starts a lookup, connect or send, then pumps the loop
 * until an expected event shows up and compares the ordered event list. Most results reach the
 * handlers from the loop, not from inside the call. Errors are checked as WinSock numbers, and
 * SocketErrorFromErrno maps system errno values onto the same numbers.
 */
#include "engine/WSocket.h"

#include "platform/DnsResolver.h"
#include "support/HostsFile.h"
#include "support/LoopPump.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// Records every event of a socket in order.
struct Recorder {
    // Each entry is the event name, a space and its error code, such as "dns 0" or "connected
    // 10061", in the order the socket fired them.
    std::vector<std::string> events;
    // Bytes taken by the default OnDataAvailable handler, in arrival order.
    std::string received;

    // With read false, OnDataAvailable stays unset, so nothing takes incoming data.
    explicit Recorder(TWSocket& socket, bool read = true) {
        // note builds one handler per event name; name points at a string literal, so it outlives
        // the lambdas.
        auto note = [this](const char* name) {
            return [this, name](int error) {
                events.push_back(std::string(name) + " " + std::to_string(error));
            };
        };
        socket.OnDnsLookupDone = note("dns");
        socket.OnSessionConnected = note("connected");
        socket.OnSessionClosed = note("closed");
        socket.OnDataSent = note("sent");
        if (read)
            socket.OnDataAvailable = [this, &socket](int) {
                char buffer[3]; // small on purpose: data stays waiting between events
                // A non-positive result adds nothing; only the bytes actually returned are
                // appended.
                int got = socket.Receive(buffer, sizeof buffer);
                if (got > 0) received.append(buffer, static_cast<size_t>(got));
            };
    }
    bool Has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // rfind(prefix, 0) == 0 is a starts-with test, so "connected" counts both "connected 0" and
    // "connected 10061".
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

// A numeric IPv4 address needs no name lookup, so no "dns" event comes before the connect result.
void ConnectTo(TWSocket& socket, uint16_t port) {
    socket.Addr = "127.0.0.1";
    socket.Port = std::to_string(port);
    socket.Connect();
}

// Codes outside the known table, such as 10000 and -1, all give "Not a WinSock error".
TEST(WSocket, ErrorTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "No Error"},
        {10022, "Invalid argument"},
        {10047, "Address family not supported by protocol family"},
        {10053, "Connection aborted"},
        {10054, "Connection reset by peer"},
        {10059, "Too many references: can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10069, "Disc quota exceeded"},
        {10092, "WinSock DLL cannot support this application"},
        {11001, "Host not found"},
        {11004, "No Data"},
        {10000, "Not a WinSock error"},
        {-1, "Not a WinSock error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SocketErrorText(c.code), c.text) << c.code;
    // Each errno maps to the code the table above names, e.g. ECONNREFUSED to 10061, "Connection
    // refused".
    EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), 10054);
}

TEST(WSocket, EmptyAndNumericHostsAnswerAtOnce) {
    TMessageLoop loop;
    TWSocket socket(loop);
    Recorder recorder(socket);
    std::string reported;
    socket.OnError = [&](int code, const std::string& text) {
        reported = std::to_string(code) + " " + text;
    };
    // An empty host fails during the call itself: 10022 reaches OnDnsLookupDone and OnError, the
    // latter with a text.
    socket.DnsLookup("");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"dns 10022"}));
    EXPECT_EQ(reported, "10022 DNS lookup: invalid host name.");
    // A numeric literal is also answered during the call, and the result is the literal unchanged.
    socket.DnsLookup("127.0.0.1");
    EXPECT_EQ(recorder.events.back(), "dns 0");
    EXPECT_EQ(socket.DnsResult(), "127.0.0.1");
}

TEST(WSocket, NamesResolveOnTheLoopAndCanBeCancelled) {
    TMessageLoop loop;
    TResolverConfig hostsOnly;
    hostsOnly.Lookups = "f"; // never asks a name server
    loop.Resolver().Configure(hostsOnly);
    TWSocket socket(loop);
    Recorder recorder(socket);

    socket.DnsLookup("localhost");
    // A name is resolved on the loop, so nothing is recorded until the loop is pumped.
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !recorder.events.empty(); }, "localhost"));
    EXPECT_EQ(recorder.events.back(), "dns 0");
    EXPECT_EQ(socket.DnsResult(), "127.0.0.1");
    EXPECT_EQ(socket.DnsResultList().front(), "127.0.0.1");

    socket.DnsLookup("no-such-host.invalid");
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return recorder.events.size() == 2; }, "a miss"));
    // A name that does not resolve reports 11001, "Host not found".
    EXPECT_EQ(recorder.events.back(), "dns 11001");

    socket.DnsLookup("localhost");
    // The lookup is cancelled right after it starts. The test waits until the resolver has no
    // pending work, then pumps idle so a late result would have had its chance; the count staying
    // at 2 shows none came.
    socket.CancelDnsLookup();
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return loop.Resolver().Pending() == 0; }, "the cancelled lookup"));
    PumpIdle(loop);
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST(WSocket, AnIPv6AddressOrNameConnectsOverIPv6) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    // The name maps only to ::1, so the lookup must succeed without any IPv4 address.
    HostsFile hosts("::1 v6only.glimar.test\n");
    ScriptedServer server({{ReadRequest(), Send("pong"), Close()}}, Loopback::IPv6);
    TMessageLoop loop;
    TResolverConfig hostsOnly;
    hostsOnly.Lookups = "f";
    loop.Resolver().Configure(hostsOnly);
    // A literal as URLs write it, a bare one, and a name with only an IPv6 address.
    for (const std::string host : {"[::1]", "::1", "v6only.glimar.test"}) {
        SCOPED_TRACE(host);
        TWSocket socket(loop);
        Recorder recorder(socket);
        socket.DnsLookup(host);
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return !recorder.events.empty(); }, "the lookup"));
        ASSERT_EQ(recorder.events.back(), "dns 0");
        // Every form, the bracketed literal included, resolves to the bare "::1".
        EXPECT_EQ(socket.DnsResult(), "::1");
        socket.Addr = socket.DnsResult();
        socket.Port = server.PortText();
        socket.Connect();
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return recorder.events.size() == 2; }, "the connection"));
        EXPECT_EQ(recorder.events.back(), "connected 0");
        // The local address shows the session really went over IPv6.
        EXPECT_EQ(socket.LocalAddr, "::1");
        // The blank line after "ping" ends the request, which lets the server's ReadRequest step
        // finish and send "pong".
        socket.Send("ping\r\n\r\n", 8);
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return recorder.received == "pong"; }, "the answer"));
        socket.Close();
    }
    // One connection for each of the three host forms.
    EXPECT_EQ(server.Connections(), 3);
}

TEST(WSocket, RefusedConnectReportsTheErrorWithoutASessionClose) {
    TMessageLoop loop;
    TWSocket socket(loop);
    Recorder recorder(socket);
    ConnectTo(socket, ClosedPort());
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !recorder.events.empty(); }, "connect result"));
    // Pumping idle after the first event shows that no "closed" event follows a refused connect.
    PumpIdle(loop);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connected 10061"}));
    EXPECT_EQ(socket.LastError(), 10061);
    EXPECT_EQ(socket.State(), TSocketState::wsClosed);
}

TEST(WSocket, DataArrivesBeforeTheOneCloseEvent) {
    ScriptedServer server({{ReadRequest(), Send("hello "), Pause(20), Send("world"), Close()}});
    TMessageLoop loop;
    TWSocket socket(loop);
    Recorder recorder(socket);
    // This replaces the Recorder's connect handler, so it records the event itself to keep the
    // order.
    socket.OnSessionConnected = [&](int error) {
        recorder.events.push_back("connected " + std::to_string(error));
        EXPECT_EQ(socket.Send("ping\r\n\r\n", 8), 8);
        // Written out at once, yet the event comes later from the loop.
        EXPECT_FALSE(recorder.Has("sent 0"));
    };
    ConnectTo(socket, server.Port());
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return recorder.Has("closed 0"); }, "the close"));
    // The socket is already closed, so this call must add no event.
    socket.Close(); // already closed: no second event
    PumpIdle(loop);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connected 0", "sent 0", "closed 0"}));
    EXPECT_EQ(recorder.received, "hello world");
    // 11 is "hello " (6 bytes) plus "world" (5 bytes).
    EXPECT_EQ(socket.ReadCount, 11);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"ping\r\n\r\n"}));
}

TEST(WSocket, ClosingOurselvesFiresOneCloseEventInEveryState) {
    // Hold keeps the server side open, so any close event comes from the client.
    ScriptedServer server({{ReadRequest(), Hold()}});
    for (bool whileConnecting : {true, false}) {
        TMessageLoop loop;
        TWSocket socket(loop);
        Recorder recorder(socket);
        ConnectTo(socket, server.Port());
        if (!whileConnecting) {
            ASSERT_TRUE(PumpUntil(
                loop, [&] { return recorder.Has("connected 0"); }, "connect"));
        }
        // The state becomes wsClosed at once, while the single close event arrives later from the
        // loop; the second Close must add nothing.
        socket.Close();
        socket.Close();
        EXPECT_EQ(socket.State(), TSocketState::wsClosed);
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return recorder.Has("closed 0"); }, "the close"));
        PumpIdle(loop);
        EXPECT_EQ(recorder.Count("closed"), 1);
        // Closing while still connecting suppresses the connect event entirely.
        EXPECT_EQ(recorder.Count("connected"), whileConnecting ? 0 : 1);
    }
}

TEST(WSocket, SendWhenNotConnectedFails) {
    TMessageLoop loop;
    TWSocket socket(loop);
    std::string reported;
    socket.OnError = [&](int code, const std::string& text) {
        reported = std::to_string(code) + " " + text;
    };
    EXPECT_EQ(socket.Send("x", 1), -1);
    EXPECT_EQ(socket.LastError(), 10057);
    // The error text names the operation that failed.
    EXPECT_EQ(reported, "10057 Send");
}

TEST(WSocket, ALargeSendIsQueuedInBlocksAndReportedOnceWrittenOut) {
    // Reads nothing until the first Send has met full buffers, then drops everything.
    ScriptedServer server({{WaitForGate(), Hold()}});
    TMessageLoop loop;
    TWSocket socket(loop);
    Recorder recorder(socket);
    // 64 MiB.
    std::string big(64 * 1024 * 1024, 'x'); // more than both socket buffers hold
    size_t queuedAfterSend = 0;
    socket.OnSessionConnected = [&](int) {
        EXPECT_EQ(socket.Send(big.data(), static_cast<int>(big.size())),
                  static_cast<int>(big.size()));
        // Read before the gate opens, so the server has taken nothing yet and the kernel buffers
        // hold only part of the data.
        queuedAfterSend = socket.BufferedBytes();
        server.OpenGate();
    };
    ConnectTo(socket, server.Port());
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return recorder.Has("sent 0"); }, "the queue to drain"));
    EXPECT_GT(queuedAfterSend, 0u); // more than the kernel takes at once
    EXPECT_EQ(socket.BufferedBytes(), 0u);
    // A single "sent" event fires once the whole queue is written, not one per block.
    EXPECT_EQ(recorder.Count("sent"), 1);
}

TEST(WSocket, AnExceptionFromAHandlerGoesToBgExceptionAndClosesTheSocket) {
    ScriptedServer server({{Send("data"), Hold()}});
    TMessageLoop loop;
    TWSocket socket(loop);
    Recorder recorder(socket);
    // This replaces the Recorder's reading handler, so the first data event throws.
    socket.OnDataAvailable = [](int) { throw Exception("handler failed"); };
    std::string caught;
    socket.OnBgException = [&](std::exception_ptr error, bool& canClose) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            caught = e.Message();
        }
        // canClose arrives as true; left that way, the socket closes, which the awaited "closed 0"
        // confirms.
        EXPECT_TRUE(canClose);
    };
    ConnectTo(socket, server.Port());
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return recorder.Has("closed 0"); }, "the close"));
    EXPECT_EQ(caught, "handler failed");
}

TEST(WSocket, WaitingDataIsDroppedWhenNobodyReads) {
    ScriptedServer server({{Send(std::string(5000, 'y')), Close()}});
    TMessageLoop loop;
    TWSocket socket(loop);
    Recorder recorder(socket, false);
    ConnectTo(socket, server.Port());
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return recorder.Has("closed 0"); }, "the close"));
    // ReadCount includes the 5000 bytes even though no handler read them; they are dropped unread.
    EXPECT_EQ(socket.ReadCount, 5000);
}

} // namespace
} // namespace glimar
