/*
 * Serves a table of pages over HTTP on the loopback with cpp-httplib. One catch-all GET handler
 * logs each request, copies the matching page under the mutex and hands it to Serve, which applies
 * the delay, authorization, date, status and body-pacing rules. The page table and request log are
 * shared between the test thread and the library's worker threads through the mutex. Closing sets
 * stopping_ and notifies the condition variable so every pending Wait returns early, then stops
 * the listen loop on its own thread. AddFolder fills the table from files on disk.
 */
#include "support/StaticSite.h"

#include "base/Base64.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace glimar::test {

namespace {

constexpr size_t kWorkers = 24;

time_t ParseHttpDateText(const std::string& text) {
    std::tm parts{};
    // The format stops before the zone name, so the trailing "GMT" is ignored and timegm reads the
    // fields as UTC. An absent or unparsable header gives 0, which Serve takes to mean no
    // condition.
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &parts)) return 0;
    return timegm(&parts);
}

} // namespace

std::string SiteRequest::Header(const std::string& name) const {
    // Keys are stored lower-cased, so this lookup ignores case; a missing header reads as an empty
    // string.
    const auto found = Headers.find(LowerCase(name));
    return found == Headers.end() ? std::string() : found->second;
}

std::string HttpDateOf(time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

StaticSite::StaticSite(Loopback loopback)
    : server_(std::make_unique<httplib::Server>()), loopback_(loopback) {
    // The library routes HEAD to the same handler and leaves the body out.
    server_->Get(".*", [this](const httplib::Request& raw, httplib::Response& response) {
        // Received is stamped here, when the handler builds the record.
        SiteRequest request{raw.method, raw.target, {}};
        for (const auto& [name, value] : raw.headers)
            request.Headers[LowerCase(name)] = value;
        SitePage page;
        bool found;
        {
            std::lock_guard lock(mutex_);
            // Every request is logged before the page lookup, 404s included.
            requests_.push_back(request);
            const auto entry = pages_.find(raw.target);
            found = entry != pages_.end();
            // The page is copied under the lock, so a later Add, Remove or SetBody cannot change
            // an answer already in progress.
            if (found) page = entry->second;
        }
        // The library answers a Range request by itself unless it has no ranges to apply.
        if (found && page.IgnoreRange) const_cast<httplib::Request&>(raw).ranges.clear();
        if (!found) {
            response.status = 404;
            response.set_content("<html>Not found</html>", "text/html");
            return;
        }
        Serve(request, page, &response);
    });
    // An HTTP/1.0 server closes the connection after each answer.
    server_->set_keep_alive_max_count(1);
    // A silent page keeps a worker until the site closes, even when its client has given
    // up: enough workers that a run's whole pool can wait on such pages and still be heard.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // Binding before the thread starts makes Port and Root valid as soon as the constructor
    // returns; a negative result means no port was bound.
    port_ = server_->bind_to_any_port(loopback == Loopback::IPv6 ? "::1" : "127.0.0.1");
    if (port_ < 0) throw std::runtime_error("the test site cannot listen on the loopback");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // The destructor reads this, so a listen loop that has already ended does not keep it
        // waiting.
        listenEnded_ = true;
    });
}

StaticSite::~StaticSite() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes every pending Wait, so silent pages, delays and paced bodies end early.
    closing_.notify_all();
    // A stop before the listening loop has begun is lost, and the loop would never end: a
    // site that closes at once waits for its loop to start.
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::yield();
    server_->stop();
    thread_.join();
}

bool StaticSite::Wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns the predicate's value, so this is true when the whole time
    // passed and false as soon as stopping_ is set.
    return !closing_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return stopping_; });
}

void StaticSite::Serve(const SiteRequest& request, const SitePage& page, void* raw) {
    auto& response = *static_cast<httplib::Response*>(raw);
    if (page.Silent) {
        // Holds its worker for up to a minute, or until the site closes, and then answers 500.
        Wait(60'000);
        response.status = 500;
        return;
    }
    // If the site closes during the delay, nothing is set and the response stays as the library
    // made it.
    if (page.DelayMs && !Wait(page.DelayMs)) return;
    if (!page.User.empty() || !page.Password.empty()) {
        // For example, User "u" and Password "p" expect "Basic " plus the Base64 of "u:p", and the
        // header must match exactly.
        const std::string expected = "Basic " + Base64Encode(page.User + ":" + page.Password);
        if (request.Header("Authorization") != expected) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"" + page.Realm + "\"");
            response.set_content("<html>Authorization required</html>", "text/html");
            return;
        }
    }
    for (const auto& [name, value] : page.Headers)
        response.set_header(name, value);
    if (page.LastModified) {
        response.set_header("Last-Modified", HttpDateOf(page.LastModified));
        const time_t since = ParseHttpDateText(request.Header("If-Modified-Since"));
        // A date equal to or later than LastModified gives 304. With LastModified 1000000000, that
        // same date gives 304 and a date one second earlier gives 200.
        if (since && page.LastModified <= since) {
            response.status = 304;
            return;
        }
    }
    // A plain 200 is left to the library, which answers a Range request with 206.
    if (page.Status != 200) response.status = page.Status;
    if (!page.Location.empty()) response.set_header("Location", page.Location);
    // Copied so that the providers below, which run after Serve returns, own the body.
    const std::string body = page.Body;
    if (!page.PieceSize && !page.NoLength) {
        response.set_content(body, page.ContentType);
        return;
    }
    // With NoLength but no PieceSize, the whole body is one piece; the floor of 1 keeps an empty
    // body from making a zero-sized step.
    const size_t piece = std::max<size_t>(page.PieceSize ? page.PieceSize : body.size(), 1);
    const int pause = page.PieceDelayMs;
    auto provider = [this, body, piece, pause](size_t offset, size_t length,
                                               httplib::DataSink& sink) {
        const size_t end = std::min(body.size(), offset + length);
        // Writes from offset in piece-sized steps, pausing only between pieces. Body "abcdef" with
        // piece 2 gives "ab", "cd", "ef" with two pauses. Returning false, on close or on a failed
        // write, stops the answer.
        for (size_t at = offset; at < end; at += piece) {
            if (at != offset && pause && !Wait(pause)) return false;
            if (!sink.write(body.data() + at, std::min(piece, end - at))) return false;
        }
        return true;
    };
    if (page.NoLength) {
        response.set_content_provider(
            page.ContentType,
            [provider, size = body.size()](size_t offset, httplib::DataSink& sink) {
                // Asks for everything from offset to the end in a single call.
                if (!provider(offset, size - offset, sink)) return false;
                sink.done(); // without a length, the end of the body is the end of the data
                return true;
            });
    } else {
        response.set_content_provider(body.size(), page.ContentType, provider);
    }
}

void StaticSite::Add(const std::string& path, SitePage page) {
    std::lock_guard lock(mutex_);
    // Replaces any page already at that path.
    pages_[path] = std::move(page);
}

void StaticSite::Remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    pages_.erase(path);
}

void StaticSite::SetBody(const std::string& path, const std::string& body) {
    std::lock_guard lock(mutex_);
    // operator[] creates a default page when the path is new, so this can also add a 200 text/html
    // page.
    pages_[path].Body = body;
}

std::string StaticSite::Root() const {
    return "http://" + LoopbackHost(loopback_) + ":" + std::to_string(port_) + "/";
}

std::vector<SiteRequest> StaticSite::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> StaticSite::RequestedPaths() const {
    std::vector<std::string> paths;
    for (const SiteRequest& request : Requests())
        paths.push_back(request.Path);
    return paths;
}

int StaticSite::Count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // Matches the path exactly, query included.
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [&](const SiteRequest& r) { return r.Path == path; }));
}

} // namespace glimar::test

namespace glimar::test {

namespace {

std::string ContentTypeOf(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".htm", "text/html"},
        {".css", "text/css"},   {".js", "application/x-javascript"},
        {".gif", "image/gif"},  {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".txt", "text/plain"}};
    // The extension match is case-sensitive, and any extension not in the table gives
    // application/octet-stream.
    const auto found = types.find(path.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

} // namespace

void StaticSite::AddFolder(const std::filesystem::path& folder, int delayMs) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // A file named redirects.txt is skipped at any depth, though only the top-level one is
        // read below.
        if (!entry.is_regular_file() || entry.path().filename() == "redirects.txt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        SitePage page;
        page.ContentType = ContentTypeOf(entry.path());
        page.Body.assign(std::istreambuf_iterator<char>(in), {});
        page.DelayMs = delayMs;
        // generic_string gives forward slashes, so folder/a/b.html becomes "/a/b.html".
        const std::string path = "/" + fs::relative(entry.path(), folder).generic_string();
        Add(path, page);
        // A folder's address serves its index page, as web servers do.
        if (entry.path().filename() == "index.html")
            Add(path.substr(0, path.size() - std::string("index.html").size()), page);
    }
    if (std::ifstream redirects(folder / "redirects.txt"); redirects) {
        for (std::string line; std::getline(redirects, line);) {
            std::istringstream words(line);
            std::string from, to;
            // Lines starting with '#' and lines with fewer than two words are skipped; any words
            // after the second are ignored.
            if (line.starts_with('#') || !(words >> from >> to)) continue;
            // The target goes through Url, which drops its first character and appends the rest to
            // the root, so "/b.html" becomes Root() + "b.html".
            Add(from, SitePage{.Status = 302, .Body = "", .Location = Url(to), .DelayMs = delayMs});
        }
    }
}

} // namespace glimar::test
