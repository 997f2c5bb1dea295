/*
 * Serves DNS over UDP on a kernel-chosen loopback port from a thread started by the constructor.
 * Each datagram's question name and type are parsed, and A questions are counted per name under
 * mutex_ for Questions() to read. The reply copies the id and the question and adds one A record
 * when the name is in the table. The destructor signals the eventfd, which ends Serve's poll, then
 * joins the thread before closing both descriptors.
 */
#include "support/TestNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace glimar::test {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint16_t kTypeA = 1;

void PutShort(std::vector<unsigned char>& out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// The question's name ("www.example.test") and the offset behind it; false when malformed.
bool ReadName(const unsigned char* data, size_t size, size_t& at, std::string& name) {
    while (at < size && data[at] != 0) {
        const size_t length = data[at++];
        if (length > 63 || at + length > size) return false;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    // Steps past the terminating zero so that at points at the question's type; false when the
    // name ran off the end of the datagram.
    return ++at <= size;
}

} // namespace

TestNameServer::TestNameServer(std::map<std::string, NameRecord> records)
    : records_(std::move(records)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // Port 0 was bound, so the kernel chose the port and getsockname reads it back for Address().
    port_ = ntohs(address.sin_port);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
}

TestNameServer::~TestNameServer() {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
    ::close(fd_);
}

int TestNameServer::Questions(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = questions_.find(name);
    return found == questions_.end() ? 0 : found->second;
}

void TestNameServer::Serve() {
    for (;;) {
        pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 || ready[1].revents) return;
        unsigned char query[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = ::recvfrom(fd_, query, sizeof query, 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Anything shorter than a DNS header is dropped without an answer.
        if (size < static_cast<ssize_t>(kHeaderSize)) continue;
        size_t at = kHeaderSize;
        std::string name;
        if (!ReadName(query, static_cast<size_t>(size), at, name) ||
            at + 4 > static_cast<size_t>(size))
            continue;
        const uint16_t type = static_cast<uint16_t>(query[at] << 8 | query[at + 1]);
        // at now ends the question, so the bytes from offset 12 up to at are echoed unchanged in
        // the reply.
        at += 4; // type and class
        const auto record = records_.find(name);
        // Non-A questions for a known name get no error and zero answers; an unknown name gets
        // NXDOMAIN whatever its type.
        const bool answers = type == kTypeA && record != records_.end();
        if (type == kTypeA) {
            std::lock_guard lock(mutex_);
            ++questions_[name];
        }

        std::vector<unsigned char> reply(query, query + 2);          // the question's id
        PutShort(reply, record == records_.end() ? 0x8183 : 0x8180); // NXDOMAIN or no error
        PutShort(reply, 1);                                          // one question
        PutShort(reply, answers ? 1 : 0);
        PutShort(reply, 0);
        PutShort(reply, 0);
        reply.insert(reply.end(), query + kHeaderSize, query + at);
        if (answers) {
            // A compression pointer to offset 12, where the echoed question name starts.
            PutShort(reply, 0xC000 | kHeaderSize); // the question's name
            PutShort(reply, kTypeA);
            PutShort(reply, 1); // IN
            // The 32-bit TTL is written big-endian as two halves: 300 gives 0x0000 then 0x012C.
            PutShort(reply, static_cast<uint16_t>(record->second.Ttl >> 16));
            PutShort(reply, static_cast<uint16_t>(record->second.Ttl));
            PutShort(reply, 4);
            in_addr address{};
            ::inet_pton(AF_INET, record->second.Address.c_str(), &address);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
            reply.insert(reply.end(), bytes, bytes + 4);
        }
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLength);
    }
}

} // namespace glimar::test
