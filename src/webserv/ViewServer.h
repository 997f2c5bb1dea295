#pragma once
// The local web server that shows projects' copies: one instance for every project of the
// data home, looked up per request by the tree path in the address.
#include "project/LocalView.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace httplib {
class Server;
}

namespace glimar::webserv {

struct TViewServerOptions {
    int FirstPort = DefaultViewerPort;
    int PortCount = 10; // ports tried from FirstPort on when one is in use
    std::chrono::milliseconds IdleTime = std::chrono::minutes(30);
    pid_t Parent = 0; // the server ends when this process is gone; 0: no parent
    std::function<void(const std::string&)> Report; // lines for the user
};

class TViewServer {
public:
    explicit TViewServer(TViewServerOptions options);
    ~TViewServer();
    TViewServer(const TViewServer&) = delete;
    TViewServer& operator=(const TViewServer&) = delete;

    // Takes the first usable port of the range and returns it; a port in use is reported.
    // Raises Exception when none can be used.
    int Bind();
    int Port() const { return port_; }

    // Serves until Stop(), the idle time without requests, or the parent's end; returns
    // why it ended, in the program's words.
    std::string Run();
    // From any thread, and from a signal handler.
    void Stop();

private:
    void Serve(const void* request, void* response);
    std::string WaitForEnd();

    TViewServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    int stopFd_ = -1; // an eventfd: Stop() wakes the waiting Run()
    std::atomic<std::chrono::steady_clock::rep> lastRequest_;
};

} // namespace glimar::webserv
