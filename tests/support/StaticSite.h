#pragma once
// A web site on 127.0.0.1 (or ::1) for engine tests, served from a table of pages: Range,
// If-Modified-Since and Last-Modified, Basic authorization, redirects, and configurable
// delays, slow bodies and silence. It records every request it saw.
#include "support/ScriptedServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace glimar::test {

struct SitePage {
    int Status = 200;
    std::string ContentType = "text/html";
    std::string Body;
    time_t LastModified = 0; // sent as Last-Modified and compared with If-Modified-Since
    std::string Location;    // sent with a 3xx status
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string User, Password; // when set, Basic authorization is required
    std::string Realm = "Site";
    int DelayMs = 0;          // before the answer
    bool Silent = false;      // never answers (until the site closes)
    size_t PieceSize = 0;     // send the body in pieces of this size ...
    int PieceDelayMs = 0;     // ... with this pause between them
    bool NoLength = false;    // no Content-Length header
    bool IgnoreRange = false; // answers a Range request with the whole body and 200
};

struct SiteRequest {
    std::string Method;
    std::string Path;                           // with the query
    std::map<std::string, std::string> Headers; // names lower-cased
    // when the server read the request line, for checks of the pause between requests
    std::chrono::steady_clock::time_point Received = std::chrono::steady_clock::now();
    std::string Header(const std::string& name) const;
};

class StaticSite {
public:
    explicit StaticSite(Loopback loopback = Loopback::IPv4);
    ~StaticSite();
    StaticSite(const StaticSite&) = delete;
    StaticSite& operator=(const StaticSite&) = delete;

    // Path with its query, as the client sends it ("/a/b.html?x=1").
    void Add(const std::string& path, SitePage page);
    // Every file below a folder, at its relative path, typed by its extension; a folder's
    // address serves its "index.html", and a "redirects.txt" of "path target" lines is
    // answered with 302. Each answer waits delayMs.
    void AddFolder(const std::filesystem::path& folder, int delayMs = 0);
    void Remove(const std::string& path);
    void SetBody(const std::string& path, const std::string& body);

    int Port() const { return port_; }
    std::string Root() const; // "http://127.0.0.1:<port>/" or "http://[::1]:<port>/"
    std::string Url(const std::string& path) const { return Root() + path.substr(1); }

    std::vector<SiteRequest> Requests() const;
    std::vector<std::string> RequestedPaths() const;
    int Count(const std::string& path) const;

private:
    void Serve(const SiteRequest& request, const SitePage& page, void* response);
    bool Wait(int milliseconds); // false when the site is closing

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    Loopback loopback_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable closing_;
    bool stopping_ = false;
    std::map<std::string, SitePage> pages_;
    std::vector<SiteRequest> requests_;
};

// An HTTP date as servers send it ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDateOf(time_t time);

} // namespace glimar::test
