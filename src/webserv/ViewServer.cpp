/*
 * Runs a local HTTP server with httplib that answers every GET by mapping its target through
 * MapViewTarget and finding the project through FindCopy on a freshly loaded project tree. It then
 * sends a file from the project's copy, a redirect or a short HTML error page. Bind probes each
 * port with PortProblem before handing it to httplib. Run then listens on a second thread while
 * the calling thread sits in WaitForEnd, which ends on Stop's eventfd, the idle time or the
 * parent's exit. lastRequest_ is shared: Serve sets it on the request threads, and WaitForEnd
 * reads it to move the idle deadline.
 */
#include "webserv/ViewServer.h"

#include "base/Exception.h"
#include "base/FailureText.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "project/LinkJournal.h"
#include "project/ProjectManagement.h"
#include "services/ProgramSettings.h"
#include "webserv/ViewRequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace glimar::webserv {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Replaces &, <, > and " with entities; every title, reason and redirect target put into a page
// passes through it.
std::string HtmlText(std::string_view text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// Every error answer uses this: the status plus a page whose title and text are escaped; callers
// return right after it.
void Page(httplib::Response& response, int status, std::string_view title, std::string_view text) {
    response.status = status;
    response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>HTTP "
                         "Glimar: " +
                             HtmlText(title) + "</title></head>\n<body><h1>" + HtmlText(title) +
                             "</h1>\n<p>" + HtmlText(text) + "</p></body></html>\n",
                         "text/html; charset=utf-8");
}

// A 302 whose body repeats the target as a link.
void Redirect(httplib::Response& response, const std::string& location) {
    response.status = 302;
    response.set_header("Location", location);
    response.set_content("<!DOCTYPE html>\n<html><body><a href=\"" + HtmlText(location) + "\">" +
                             HtmlText(location) + "</a></body></html>\n",
                         "text/html; charset=utf-8");
}

// 0 when 127.0.0.1:port can be bound now, else the errno of the bind.
int PortProblem(int port) {
    // Binds a throwaway socket with the same address and SO_REUSEADDR that httplib's socket gets,
    // so that EADDRINUSE can be told apart from other failures before httplib tries the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ViewerHost, &address.sin_addr);
    const int result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// real lies below root (both canonical).
bool IsBelow(const fs::path& real, const fs::path& root) {
    // Compares path elements, not text, so root "/home/u/copy" does not hold
    // "/home/u/copy2/a.html"; real needs at least one element more, so root itself is not below
    // root.
    auto part = real.begin();
    for (const fs::path& rootPart : root) {
        if (part == real.end() || *part != rootPart) return false;
        ++part;
    }
    return part != real.end();
}

struct TCopy {
    fs::path Folder;                           // the project's destination, native
    std::unique_ptr<TDownloadProject> Project; // taken from the tree that found it
};

// The project at the tree path with its copy's folder, or why there is none (404).
std::optional<TCopy> FindCopy(const std::string& treePath, std::string& problem) {
    // The tree is read anew for every request: the main program may add, rename or run
    // projects at any time, and a stale answer would show an old copy.
    static std::mutex loading;
    // Requests run on httplib's worker threads, so tree loading is done by one request at a time.
    std::lock_guard lock(loading);
    TProjectTree tree;
    // Errors reported to the callback are dropped; the node checks below decide what the browser
    // sees.
    LoadProjectTree(tree, {},
                    [](const TProjectNode&, const std::string&, const std::exception&) {});
    TProjectNode* node = FindNode(tree, treePath);
    if (!node || node->Kind != nkProject) {
        problem = "There is no project " + treePath + ".";
        return std::nullopt;
    }
    if (!node->Project) {
        problem = "The options of the project " + treePath + " cannot be read.";
        return std::nullopt;
    }
    // Climbing to the top node tells which tree holds the project; a node under the templates' top
    // node has no copy.
    const TProjectNode* top = node;
    while (top->Parent)
        top = top->Parent;
    if (top == tree.TopLevelNode(tnTemplates)) {
        problem = treePath + " is a template; a template has no copy to show.";
        return std::nullopt;
    }
    std::string destination = node->Project->Destination;
    // An empty destination falls back to DefaultDownloadDir, read anew from the settings file like
    // the tree.
    if (destination.empty())
        destination = ReadProgramSettings(TIniFile(SettingsFileName())).DefaultDownloadDir;
    if (destination.empty()) {
        problem = "The project " + treePath +
                  " has no destination folder, and the settings name no default folder.";
        return std::nullopt;
    }
    // The project is moved out of the tree, which is destroyed on return, so the caller owns it
    // when it loads the link data.
    return TCopy{NativePath(destination), std::move(node->Project)};
}

} // namespace

// lastRequest_ holds steady_clock ticks as a plain count so it can be atomic; Run resets it again.
TViewServer::TViewServer(TViewServerOptions options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()),
      stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      lastRequest_(Clock::now().time_since_epoch().count()) {
    // The eventfd is non-blocking, so a Stop() from a signal handler never waits on a full
    // counter.
    if (stopFd_ < 0)
        throw Exception(FailureLine("cannot start the local web server", std::strerror(errno)));
    // A do-nothing default lets Bind call Report without checking it.
    if (!options_.Report) options_.Report = [](const std::string&) {};
    // Only SO_REUSEADDR: with the library's default SO_REUSEPORT a second server would share
    // a port that is already taken instead of finding it in use.
    server_->set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_keep_alive_timeout(1);
    // One handler for every GET path; Serve does all the routing itself.
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Serve(&request, &response);
    });
}

TViewServer::~TViewServer() {
    ::close(stopFd_);
}

int TViewServer::Bind() {
    // FirstPort 8137 with PortCount 10 tries 8137 to 8146; the loop also stops at 65535.
    const int last = options_.FirstPort + options_.PortCount - 1;
    for (int port = options_.FirstPort; port <= last && port <= 65535; ++port) {
        const int problem = PortProblem(port);
        // A port in use is reported and the next port tried; any other bind error is reported and
        // skipped too.
        if (problem == EADDRINUSE) {
            options_.Report("port " + std::to_string(port) + " is in use by another program");
            continue;
        }
        if (problem != 0) {
            options_.Report(
                FailureLine("cannot use port " + std::to_string(port), std::strerror(problem)));
            continue;
        }
        // The probe's socket is already closed, so httplib's own bind can still fail if the port
        // is taken in between; that port is skipped as well.
        if (server_->bind_to_port(ViewerHost, port)) {
            port_ = port;
            return port;
        }
        options_.Report("cannot use port " + std::to_string(port));
    }
    // Every port of the range failed; the message names the whole range.
    throw Exception("no port from " + std::to_string(options_.FirstPort) + " to " +
                    std::to_string(last) + " can be used on " + ViewerHost);
}

std::string TViewServer::Run() {
    // The idle time counts from the start of serving, so a delay between construction and Run does
    // not shorten it.
    lastRequest_ = Clock::now().time_since_epoch().count();
    std::atomic<bool> listenEnded{false};
    // The listen call blocks, so it runs on this thread while the caller waits; listenEnded covers
    // a listen that returns without ever running.
    std::thread listener([this, &listenEnded] {
        server_->listen_after_bind();
        listenEnded = true;
    });
    std::string why = WaitForEnd();
    // A stop before the listening loop has begun would be lost.
    while (!server_->is_running() && !listenEnded)
        std::this_thread::yield();
    // Stopping ends the listening loop, and join waits for that thread to finish before Run
    // returns.
    server_->stop();
    listener.join();
    return why;
}

void TViewServer::Stop() {
    // Adds 1 to the eventfd counter; write is among the calls a signal handler may make, and a
    // failed write is ignored because the counter is then already non-zero.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
}

std::string TViewServer::WaitForEnd() {
    int parentFd = -1;
    if (options_.Parent > 0) {
        // A pidfd turns the parent's exit into a poll event. ESRCH means the parent is already
        // gone; any other failure leaves parentFd at -1 and the parent is then probed with kill.
        parentFd = static_cast<int>(::syscall(SYS_pidfd_open, options_.Parent, 0));
        if (parentFd < 0 && errno == ESRCH) return "its parent process has ended";
    }
    std::string why;
    while (why.empty()) {
        // Recomputed each round from the latest request, so every request served meanwhile pushes
        // the deadline back: IdleTime 30 min and a request 10 min ago leave 1,200,000 ms.
        const auto idleEnd =
            Clock::time_point(Clock::duration(lastRequest_.load())) + options_.IdleTime;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(idleEnd - Clock::now()).count();
        if (left <= 0) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(options_.IdleTime).count();
            // 30 minutes give "no request came for 1800 seconds".
            why = "no request came for " + std::to_string(seconds) +
                  (seconds == 1 ? " second" : " seconds");
            break;
        }
        // Without a process handle (old kernels) the parent is looked at once a second.
        if (options_.Parent > 0 && parentFd < 0 && left > 1000) left = 1000;
        pollfd watched[2] = {{stopFd_, POLLIN, 0}, {parentFd, POLLIN, 0}};
        // poll takes an int of milliseconds, so the wait is capped at 2^30 ms; without a pidfd
        // only the eventfd is watched.
        const int ready = ::poll(watched, parentFd >= 0 ? 2 : 1,
                                 static_cast<int>(std::min<long long>(left, 1 << 30)));
        // EINTR just starts another round; a Stop() made by the interrupting signal's handler then
        // shows as a readable eventfd.
        if (ready < 0 && errno != EINTR) {
            why = FailureLine("cannot wait for requests", std::strerror(errno));
        } else if (watched[0].revents & POLLIN) {
            why = "it was asked to stop";
        } else if (parentFd >= 0 && (watched[1].revents & (POLLIN | POLLHUP))) {
            why = "its parent process has ended";
        } else if (options_.Parent > 0 && parentFd < 0 && ::kill(options_.Parent, 0) != 0 &&
                   errno == ESRCH) {
            // Without a pidfd, kill with signal 0 only checks that the parent exists; ESRCH means
            // it has ended.
            why = "its parent process has ended";
        }
    }
    if (parentFd >= 0) ::close(parentFd);
    return why;
}

void TViewServer::Serve(const void* requestData, void* responseData) {
    // The parameters are untyped so the header needs no httplib types; the handler set in the
    // constructor passes httplib's Request and Response.
    const auto& request = *static_cast<const httplib::Request*>(requestData);
    auto& response = *static_cast<httplib::Response*>(responseData);
    // Set by whichever worker thread serves the request; WaitForEnd reads it for the idle
    // deadline.
    lastRequest_ = Clock::now().time_since_epoch().count();
    // A copy may be downloaded again at any time, so browsers are told to revalidate rather than
    // reuse an old page.
    response.set_header("Cache-Control", "no-cache");
    // Answered before any project lookup, with the identity text and this process's id.
    if (request.path == ViewerIdentityPath) {
        response.set_content(std::string(ViewerIdentity) + " " + std::to_string(::getpid()) + "\n",
                             "text/plain");
        return;
    }
    const TViewRequest view = MapViewTarget(request.target);
    switch (view.Outcome) {
    case TViewOutcome::NotView:
        return Page(response, 404, "Not found",
                    "There is nothing at this address. A project's copy is shown under /view/ "
                    "followed by the project's path and \",/\".");
    case TViewOutcome::Refused:
        return Page(response, 403, "Access refused",
                    "This address is refused: " + view.Reason +
                        ". Only the files of a project's copy are shown.");
    case TViewOutcome::AddSlash:
        // The raw tree path is reused so the address keeps its escapes: "/view/Projects/My%20Site"
        // goes to "/view/Projects/My%20Site,/".
        return Redirect(response, "/view" + view.RawTreePath + ",/");
    case TViewOutcome::StartPage:
    case TViewOutcome::Serve:
        break;
    }

    std::string problem;
    std::optional<TCopy> copy = FindCopy(view.TreePath, problem);
    if (!copy) return Page(response, 404, "Not found", problem);

    if (view.Outcome == TViewOutcome::StartPage) {
        TDownloadProject& project = *copy->Project;
        const TDownloadLink* start = nullptr;
        // Without a link data file nothing has been downloaded; otherwise the first link of the
        // data is the start page.
        if (LinkDataExists(project.DataFileName)) {
            try {
                project.Links.LoadFromFile(project.DataFileName);
                start = project.Links.First();
            } catch (const std::exception& error) {
                return Page(response, 404, "Not found",
                            "The link data of the project " + view.TreePath +
                                " cannot be read: " + FailureReason(error) + ".");
            }
        }
        if (!start)
            return Page(response, 404, "Not found",
                        "The project " + view.TreePath + " has not been downloaded yet.");
        std::string local = start->HostDir + start->LocalFileName;
        for (char& c : local)
            if (c == '\\') c = '/';
        if (local.empty() || local.back() == '/') local += "index.html";
        return Redirect(response, "/view" + view.RawTreePath + ",/" + EscapePathForAddress(local));
    }

    std::error_code error;
    // The canonical root is the yardstick for IsBelow; canonical fails when the folder does not
    // exist.
    const fs::path root = fs::canonical(copy->Folder, error);
    if (error)
        return Page(response, 404, "Not found",
                    "The copy's folder " + PathText(copy->Folder) + " of the project " +
                        view.TreePath + " does not exist.");
    // The path is built from the unresolved folder and then resolved as a whole, so symbolic links
    // inside the copy are followed and their final target is checked against root.
    fs::path file = copy->Folder;
    for (const std::string& segment : view.Segments)
        file /= segment;
    if (view.Folder) file /= "index.html";
    const fs::path real = fs::canonical(file, error);
    if (error)
        return Page(response, 404, "Not found",
                    "The copy of " + view.TreePath + " has no file " + PathText(file) + ".");
    if (!IsBelow(real, root))
        return Page(response, 403, "Access refused",
                    "This address is refused: " + PathText(file) +
                        " is a link that leads outside the project's copy.");
    // A folder asked for without a trailing '/' is redirected to the same target with one, query
    // dropped; the folder's index.html is then served, and its relative links resolve below the
    // folder.
    if (fs::is_directory(real, error) && !view.Folder) {
        const std::string& target = request.target;
        return Redirect(response, target.substr(0, target.find('?')) + "/");
    }
    // Anything but a regular file, such as a device or socket, is answered like a missing file.
    if (!fs::is_regular_file(real, error))
        return Page(response, 404, "Not found",
                    "The copy of " + view.TreePath + " has no file " + PathText(file) + ".");
    const auto size = fs::file_size(real, error);
    // Held by a shared_ptr because the content provider runs after Serve returns and its lambda
    // has to be copyable.
    auto in = std::make_shared<std::ifstream>(real, std::ios::binary);
    if (error || !*in)
        return Page(response, 404, "Not found",
                    "The file " + PathText(file) + " of the copy of " + view.TreePath +
                        " cannot be read.");
    // The file goes out in pieces as httplib asks for them: each call seeks to offset and reads at
    // most 64 KiB, and returning false when nothing could be read ends the response.
    response.set_content_provider(
        static_cast<size_t>(size), ContentTypeOf(file.filename().string()),
        [in](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const std::streamsize got = in->gcount();
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<size_t>(got));
        });
}

} // namespace glimar::webserv
