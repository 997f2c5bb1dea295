// The polite side of a run: each server's robots.txt, asked for once before the first
// request to it, and the pause between the starts of two requests to one server. Links of
// a server that waits are held aside; other servers' links go on meanwhile.
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "engine/DownloadThread.h"
#include "engine/WSocket.h"
#include "platform/Tick.h"
#include "services/MessageTable.h"

#include <algorithm>

namespace glimar {

namespace {

// Each robots.txt hop is a new request of our own, and at most this many are followed.
constexpr int kMaxRobotsRedirects = 5;

// One server by host and port, however a link spells it. http and https of one host are
// one site (SiteKey): one robots.txt, asked under the scheme of its first link, and one
// pause between requests.
std::string ServerKey(const std::string& server) {
    // Case and a missing port do not make two servers: a missing scheme counts as http and a
    // missing port as "default".
    const TUrlParts parts = ParseURL(SiteKey(server));
    const std::string proto = LowerCase(parts.Proto.empty() ? "http" : parts.Proto);
    const std::string port = parts.Port.empty() ? "default" : parts.Port;
    return proto + "://" + LowerCase(parts.Host) + ":" + port;
}

// "http://h:8080/x/y.html" gives "http://h:8080/".
std::string ServerOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? url + "/" : url.substr(0, slash + 1);
}

} // namespace

// 0 means no time-out. A timing in milliseconds wins over the seconds setting; for example, 30
// seconds gives 30000.
uint32_t TDownloadThread::ClientTimeOutMs() const {
    return !timeOutEnabled_          ? 0
           : timings_.TimeOutMs != 0 ? timings_.TimeOutMs
                                     : static_cast<uint32_t>(timeOutSeconds_) * 1000u;
}

void TDownloadThread::ApplyConnectionSettings(TXoHTTP& client) const {
    client.Proxy = proxyHost_;
    client.ProxyPort = proxyPort_;
    client.ProxyUsername = proxyUser_;
    client.ProxyPassword = proxyPassword_;
    client.TlsContext = tlsContext_;
    client.NumberOfTries = tries_;
    client.TimeOutMs = ClientTimeOutMs();
    client.CtrlSocket().Names = names_;
    // The client's own Agent stays unless the project names another.
    if (!settings_.IdentifyAs.empty()) client.Agent = settings_.IdentifyAs;
}

// One record per server key, made on first use. Server keeps the spelling of the first caller.
TDownloadThread::TServerVisit& TDownloadThread::VisitOf(const std::string& server) {
    auto& visit = visits_[ServerKey(server)];
    if (!visit) {
        visit = std::make_unique<TServerVisit>();
        visit->Server = server;
    }
    return *visit;
}

// A negative RequestWait counts as 0. A known Crawl-delay raises the pause but never lowers it: a
// wait of 500 with a delay of 2000 gives 2000.
uint64_t TDownloadThread::PauseMs(const TServerVisit& visit) const {
    uint64_t pause = static_cast<uint64_t>(std::max<int32_t>(project_->RequestWait, 0));
    if (project_->HonourRobots && visit.Robots == TServerVisit::TRobots::Known)
        if (const auto delay = visit.Rules.CrawlDelayMs())
            pause = std::max(pause, static_cast<uint64_t>(*delay));
    return pause;
}

// The verdict is Go, or Hold when the link waits for robots.txt or the pause, or Excluded by the
// server's rules.
TDownloadThread::TPoliteness TDownloadThread::CheckPoliteness(TDownloadLink& link) {
    const TDownloadProject& project = *project_;
    // Without either option a run is what it always was: no record, no timer.
    if (!project.HonourRobots && project.RequestWait <= 0) return TPoliteness::Go;
    TServerVisit& visit = VisitOf(link.Server);
    if (project.HonourRobots) {
        // The first link to a server starts the fetch. It and any later links wait in Held until
        // RobotsKnown releases them.
        if (visit.Robots == TServerVisit::TRobots::Unasked) AskRobots(visit);
        if (visit.Robots != TServerVisit::TRobots::Known) {
            visit.Held.push_back(&link);
            return TPoliteness::Hold;
        }
        const TRobotsVerdict verdict = visit.Rules.Check("/" + link.Path);
        if (!verdict.Allowed) {
            const std::string line =
                link.URL() + " excluded by robots.txt (" + RobotsRuleText(*verdict.Rule) + ")";
            Log(line);
            // An excluded first link is the reason the start failed, unless a reason was already
            // recorded.
            if (&link == project.Links.First() && startFailure_.empty()) startFailure_ = line;
            return TPoliteness::Excluded;
        }
    }
    const uint64_t pause = PauseMs(visit);
    const uint64_t now = TickCount64();
    // Example: pause 1000, last start at tick 5000, now 5400. The link is held and one timer is
    // set for 600 ms; later links during the wait join Held without a second timer.
    if (pause > 0 && visit.Started && now < visit.LastStartTick + pause) {
        visit.Held.push_back(&link);
        if (visit.WaitTimer == 0) {
            TServerVisit* waiting = &visit;
            const auto due = static_cast<uint32_t>(
                std::min<uint64_t>(visit.LastStartTick + pause - now, UINT32_MAX));
            visit.WaitTimer = loop_->SetTimer(due, [this, waiting] {
                // The timer is killed on its first call and WaitTimer cleared, so the next held
                // link can set a new one.
                loop_->KillTimer(waiting->WaitTimer);
                waiting->WaitTimer = 0;
                ReleaseHeld(*waiting);
            });
        }
        return TPoliteness::Hold;
    }
    // Only a link that goes marks the start that later pauses count from.
    visit.Started = true;
    visit.LastStartTick = now;
    return TPoliteness::Go;
}

void TDownloadThread::ReleaseHeld(TServerVisit& visit) {
    std::vector<TDownloadLink*> held;
    // The list is swapped out first, so links that are held again while it is released go into a
    // fresh list.
    held.swap(visit.Held);
    for (TDownloadLink* link : held)
        cursor_->Release(link);
    ResumeIdleQueue();
    ScheduleEndCheck();
}

// The state of each attempt is reset here. A previous fetch client is parked in doneFetches_
// rather than destroyed, since this may run inside that client's own event.
void TDownloadThread::AskRobots(TServerVisit& visit) {
    visit.Robots = TServerVisit::TRobots::Asking;
    if (visit.FetchURL.empty()) visit.FetchURL = visit.Server + "robots.txt";
    visit.Body.clear();
    visit.RedirectTo.clear();
    visit.Oversized = false;
    visit.TimedOut = false;
    if (visit.Fetch) doneFetches_.push_back(std::move(visit.Fetch));
    visit.Fetch = std::make_unique<TXoHTTP>(*loop_, nullptr);
    TXoHTTP& fetch = *visit.Fetch;
    TServerVisit* asking = &visit;
    ApplyConnectionSettings(fetch);
    fetch.URL = visit.FetchURL;
    fetch.Accept = "text/plain, */*";
    fetch.OnDocData = [asking](THttpCli& client, const char* data, size_t length) {
        // One byte past the limit tells that there was more; the rest is not read at all.
        const size_t room = kRobotsTxtLimit + 1 - asking->Body.size();
        asking->Body.append(data, std::min(room, length));
        if (asking->Body.size() > kRobotsTxtLimit) {
            asking->Oversized = true;
            client.Abort();
        }
    };
    fetch.OnLocationChange = [asking](THttpCli& client, bool& redirect) {
        // Followed by a new request of our own, so every hop is counted here.
        asking->RedirectTo = client.Location();
        // The client does not follow the redirect itself. RobotsAnswered asks the new address and
        // counts the hop.
        redirect = false;
    };
    fetch.OnTimeOut = [asking](TXoHTTP& client) {
        asking->TimedOut = true;
        client.StopTimer();
        client.Abort();
    };
    fetch.OnRequestDone = [this, key = ServerKey(visit.Server)](THttpCli& client, THttpRequest,
                                                                uint16_t error) {
        static_cast<TXoHTTP&>(client).StopTimer();
        // Out of the client's own event before it is replaced or dropped; by name, since
        // the run may have ended meanwhile.
        loop_->Post([this, key, error] {
            const auto visit = visits_.find(key);
            if (visit != visits_.end()) RobotsAnswered(*visit->second, error);
        });
    };
    try {
        // The fetch counts as a start, so the server's pause applies to the first real request
        // after it.
        NoteRequestStart(visit.FetchURL);
        fetch.Get();
        fetch.StartTimer();
    } catch (const std::exception& error) {
        RobotsKnown(visit, {},
                    FailureLine("cannot fetch " + visit.FetchURL, FailureReason(error)) +
                        "; going on without its rules");
    }
}

// Answers that come after the rules are known, or with no fetch, are stale and ignored. Oversize,
// then redirect, then failure and then status decide in that order.
void TDownloadThread::RobotsAnswered(TServerVisit& visit, uint16_t error) {
    if (visit.Robots != TServerVisit::TRobots::Asking || !visit.Fetch) return;
    const TXoHTTP& fetch = *visit.Fetch;
    const std::string url = visit.FetchURL;
    const std::string token =
        RobotsProductToken(settings_.IdentifyAs.empty() ? fetch.Agent : settings_.IdentifyAs);
    if (visit.Oversized) {
        // A truncated body is still parsed, and its first part is used.
        TRobotsRules rules = TRobotsRules::Parse(visit.Body, token);
        RobotsKnown(visit, std::move(rules),
                    url + " is larger than " + std::to_string(kRobotsTxtLimit / 1024) +
                        " KB; only its first " + std::to_string(kRobotsTxtLimit / 1024) +
                        " KB are read");
        return;
    }
    if (!visit.RedirectTo.empty()) {
        // Example: with a limit of 5, the sixth hop gives up.
        if (++visit.Redirects > kMaxRobotsRedirects) {
            RobotsKnown(visit, {},
                        FailureLine("cannot fetch robots.txt of " + visit.Server,
                                    "more than " + std::to_string(kMaxRobotsRedirects) +
                                        " redirects, the last from " + url + " to " +
                                        visit.RedirectTo) +
                            "; going on without its rules");
            return;
        }
        visit.FetchURL = visit.RedirectTo;
        // Each new address gets the full number of tries.
        visit.TriesUsed = 0;
        AskRobots(visit);
        return;
    }
    if (error != 0 || visit.TimedOut) {
        // Error codes of 10000 and above are read as socket errors.
        const std::string why = visit.TimedOut                  ? "no answer in time"
                                : !fetch.ReasonPhrase().empty() ? fetch.ReasonPhrase()
                                : error >= 10000                ? SocketErrorText(error)
                                                                : "the connection failed";
        // Example: with tries_ 3, attempts two and three follow, and after the third it gives up.
        // A tries_ of 0 still allows one attempt.
        if (visit.TriesUsed + 1 < std::max(tries_, 1)) {
            ++visit.TriesUsed;
            AskRobots(visit);
            return;
        }
        RobotsKnown(visit, {},
                    FailureLine("cannot fetch " + url, why) + "; going on without its rules");
        return;
    }
    const int status = fetch.StatusCode();
    if (status >= 200 && status < 300) {
        TRobotsRules rules = TRobotsRules::Parse(visit.Body, token);
        // A body that is not a robots.txt file gives no rules, and the run goes on.
        if (!rules.Readable()) {
            RobotsKnown(visit, {}, url + " is no robots.txt file; going on without rules");
            return;
        }
        RobotsKnown(visit, std::move(rules), "");
        return;
    }
    // 4xx: the server has no rules for anyone.
    if (status >= 400 && status < 500) {
        RobotsKnown(visit, {}, "");
        return;
    }
    // We go on rather than stop: a copy of a server whose rules cannot be read now is what
    // the user asked for, and each excluded link would otherwise be lost to this run.
    RobotsKnown(visit, {},
                FailureLine("cannot fetch " + url, "the server answered " + std::to_string(status) +
                                                       " " + fetch.ReasonPhrase()) +
                    "; going on without its rules");
}

// The fetch client is parked, and held links go back to the cursor only when a cursor exists.
void TDownloadThread::RobotsKnown(TServerVisit& visit, TRobotsRules rules,
                                  const std::string& logLine) {
    if (!logLine.empty()) Log(logLine);
    visit.Rules = std::move(rules);
    visit.Robots = TServerVisit::TRobots::Known;
    if (visit.Fetch) doneFetches_.push_back(std::move(visit.Fetch));
    if (cursor_) ReleaseHeld(visit);
}

// Without either option nothing is recorded, as in CheckPoliteness.
void TDownloadThread::NoteRequestStart(const std::string& url) {
    if (!project_->HonourRobots && project_->RequestWait <= 0) return;
    TServerVisit& visit = VisitOf(ServerOf(url));
    visit.Started = true;
    visit.LastStartTick = TickCount64();
}

// The blocking form for the start address test runs the message loop until the rules are known and
// the pause is over. A pending quit raises msgTestingAborted.
bool TDownloadThread::StartAllowedByRobots(const std::string& url) {
    const TDownloadProject& project = *project_;
    if (!project.HonourRobots && project.RequestWait <= 0) return true;
    TServerVisit& visit = VisitOf(ServerOf(url));
    const auto pump = [this](const std::function<bool()>& done, uint32_t ms) {
        if (loop_->QuitPending()) throw Exception(Msg(msgTestingAborted));
        loop_->ProcessUntil([&] { return loop_->QuitPending() || done(); }, ms);
    };
    if (project.HonourRobots) {
        if (visit.Robots == TServerVisit::TRobots::Unasked) AskRobots(visit);
        while (visit.Robots != TServerVisit::TRobots::Known)
            pump([&] { return visit.Robots == TServerVisit::TRobots::Known; }, 1000);
        const std::string path = url.substr(std::min(url.size(), ServerOf(url).size()));
        const TRobotsVerdict verdict = visit.Rules.Check("/" + path);
        if (!verdict.Allowed) return false;
    }
    // The start address test is a request like any other.
    const uint64_t pause = PauseMs(visit);
    while (visit.Started && TickCount64() < visit.LastStartTick + pause) {
        const uint64_t due = visit.LastStartTick + pause;
        // The loop is pumped in slices of at most a second. The extra millisecond lets the tick
        // reach the due time.
        pump([&] { return TickCount64() >= due; },
             static_cast<uint32_t>(std::min<uint64_t>(due - TickCount64() + 1, 1000)));
    }
    visit.Started = true;
    visit.LastStartTick = TickCount64();
    return true;
}

} // namespace glimar
