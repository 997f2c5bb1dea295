// The HTTP client over loopback: one loop on one thread receiving a 1 GB body (MB/s and
// the loop thread's CPU seconds, beside curl fetching the same body from the same server),
// and 10,000 sequential small GETs (requests per second).
#include "engine/HttpProt.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace glimar;

// Declared so that posix_spawnp can hand this process's environment on to curl.
extern char** environ;

namespace {

// Answers every connection with a header and size bytes of a preset buffer, then closes.
class FastServer {
public:
    // Binds with port 0 so the kernel picks a free loopback port, which getsockname then reads
    // back. The thread starts last, once the socket is already listening.
    explicit FastServer(int64_t size) : size_(size), block_(1 << 20, 'z') {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listen_, 128);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is set before shutdown so that Serve leaves its loop when accept4 fails. The join
    // comes before close, so the descriptor cannot be reused while the thread still uses it.
    ~FastServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    // Serves one connection at a time. The request is read only up to its blank line and then
    // ignored. Because the response is HTTP/1.0 and the socket is closed afterwards, every Fetch
    // opens a new connection.
    void Serve() {
        std::string header = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: " +
                             std::to_string(size_) + "\r\n\r\n";
        while (!stop_) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            // MSG_NOSIGNAL makes a send to a client that has gone away return an error instead of
            // raising SIGPIPE.
            bool ok = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL) > 0;
            for (int64_t left = size_; ok && left > 0;) {
                // Sends at most 1 MiB per call and subtracts only what was actually sent. Every
                // byte is 'z', so sending again from the start of block_ after a partial send
                // still gives the right body.
                size_t piece = static_cast<size_t>(std::min<int64_t>(left, block_.size()));
                ssize_t sent = ::send(fd, block_.data(), piece, MSG_NOSIGNAL);
                if (sent <= 0) break;
                left -= sent;
            }
            ::close(fd);
        }
    }

    int64_t size_;
    std::string block_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Adds the calling thread's user and system time. The microsecond parts are summed first: 1 s
// 500000 µs plus 0 s 700000 µs gives 2.2 s.
double ThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts only children that have been waited for. RunCurl's waitpid puts curl's time in here, and
// the before/after difference isolates that one run.
double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One GET on the loop; returns the body bytes received.
int64_t Fetch(TMessageLoop& loop, THttpCli& client, const std::string& url) {
    int64_t received = 0;
    bool done = false;
    // The handlers are set again on every call because they capture this call's locals by
    // reference.
    client.OnDocData = [&](THttpCli&, const char*, size_t length) {
        received += static_cast<int64_t>(length);
    };
    client.OnRequestDone = [&](THttpCli&, THttpRequest, uint16_t) { done = true; };
    client.URL = url;
    client.Get();
    // If the wait ends before done, received keeps whatever arrived, and the callers' size checks
    // report the short body.
    loop.ProcessUntil([&] { return done; }, 600000);
    return received;
}

// Runs curl on url with its output thrown away; false when curl is missing or failed.
bool RunCurl(const std::string& url) {
    // -s silences progress output and -o /dev/null discards the body, so only the transfer itself
    // costs time.
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Success only on a normal exit with status 0; a curl killed by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_LargeBody1GB(benchmark::State& state) {
    // 1 << 30 = 1,073,741,824 bytes, which is exactly 1024 MiB.
    const int64_t size = int64_t(1) << 30;
    FastServer server(size);
    TMessageLoop loop;
    THttpCli client(loop);
    double clientSeconds = 0, clientCpu = 0, curlSeconds = 0, curlCpu = 0;
    for (auto _ : state) {
        double cpu = ThreadCpuSeconds();
        double start = Now();
        int64_t got = Fetch(loop, client, server.Url());
        clientSeconds = Now() - start;
        // Thread CPU is taken on this thread, which runs the loop, so it covers the client's whole
        // receiving work.
        clientCpu = ThreadCpuSeconds() - cpu;
        if (got != size) state.SkipWithError("the body arrived short");

        cpu = ChildrenCpuSeconds();
        start = Now();
        if (!RunCurl(server.Url())) state.SkipWithError("curl is missing or failed");
        curlSeconds = Now() - start;
        curlCpu = ChildrenCpuSeconds() - cpu;
    }
    // Dividing by 1024 * 1024 gives exactly 1024, so 2 s of transfer reports 512 MB/s.
    double megabytes = static_cast<double>(size) / (1024 * 1024);
    state.counters["client_MBps"] = megabytes / clientSeconds;
    state.counters["client_cpu_s"] = clientCpu;
    state.counters["curl_MBps"] = megabytes / curlSeconds;
    state.counters["curl_cpu_s"] = curlCpu;
    // Above 1 when the client is faster than curl: curl 4 s and client 2 s give 2.0.
    state.counters["ratio_client_to_curl"] = curlSeconds / clientSeconds;
}
// One iteration gives a single 1 GiB transfer. Real time is used because the work spans the server
// thread and a child process.
BENCHMARK(BM_LargeBody1GB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SequentialSmallGets(benchmark::State& state) {
    const int requests = 10000;
    FastServer server(512);
    TMessageLoop loop;
    THttpCli client(loop);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < requests; ++i)
            bytes += Fetch(loop, client, server.Url());
    }
    // Expected total is 512 bytes × 10,000 requests × 1 iteration = 5,120,000 bytes.
    if (bytes != int64_t(512) * requests * state.iterations())
        state.SkipWithError("a response arrived short");
    // kIsRate divides by the elapsed time, so the counter reads as requests per second.
    state.counters["requests_per_second"] = benchmark::Counter(
        static_cast<double>(requests) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialSmallGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
