#include "support/SilentNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar::test {

namespace {

int BindUdp(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SilentNameServer::SilentNameServer() {
    fd_ = BindUdp(port_);
}

SilentNameServer::~SilentNameServer() {
    ::close(fd_);
}

bool SilentNameServer::HasQuery() const {
    pollfd p{fd_, POLLIN, 0};
    // The zero timeout makes this a non-blocking check; since nothing reads the socket, it stays
    // true after the first datagram.
    return ::poll(&p, 1, 0) == 1;
}

uint16_t ClosedUdpPort() {
    uint16_t port = 0;
    ::close(BindUdp(port));
    return port;
}

} // namespace glimar::test
