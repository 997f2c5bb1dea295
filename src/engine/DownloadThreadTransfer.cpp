// The transfer of one link by one client: start, header, data, end, time-out, redirect, 401.
#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "engine/DownloadThread.h"
#include "engine/EnginePlugins.h"
#include "engine/FailureText.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Shell.h"
#include "project/LocalPath.h"
#include "rules/HTTPGlimarRules.h"
#include "services/Debug.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace glimar {

namespace {

std::string ReferrerURL(const TDownloadLink& link) {
    return link.ReferencedBy.empty() || !link.ReferencedBy.front()
               ? std::string()
               : WithoutLogin(link.ReferencedBy.front()->URL());
}

// The server's date of a link's copy in whole seconds, as the saved file carries it: rounded,
// since the date read back from the link data may lie a hair below the second it was.
int64_t CopyDate(const TDownloadLink& link) {
    return DateTimeToUnix(link.LastModified + 0.5 / 86400);
}

// A byte position the server sent ("1000"); -1 when it is no plain decimal number.
int64_t BytePosition(const std::string& text) {
    return DecimalValue(TrimBlanks(text)).value_or(-1);
}

// The line of an error answer, with the page that holds the broken link.
std::string ServerErrorLine(const TXoHTTP& client, const TDownloadLink& link) {
    const std::string referrer = ReferrerURL(link);
    // The server's answer leads the line; the page names where the broken link is.
    return FailureLine(std::to_string(client.StatusCode()) + " " + client.ReasonPhrase() + " ",
                       client.URL + " " + Msg(msgLinkWasOn) + " " +
                           (referrer.empty() ? Msg(msgNoPage) : referrer),
                       "");
}

// A redirect whose Location names nothing; the client does not follow it.
bool EmptyLocation(const TXoHTTP& client) {
    for (const std::string& line : client.RcvdHeader()) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && SameText(line.substr(0, colon), "location") &&
            TrimBlanks(line.substr(colon + 1)).empty())
            return true;
    }
    return false;
}

int Percent(double part, double whole) {
    return static_cast<int>(std::lround(part / whole * 100));
}

} // namespace

// ---- the transfer ----

void TDownloadThread::StartTransfer(TXoHTTP& client, bool keepTries) {
    TDownloadProject& project = *project_;
    TDownloadLink& link = *client.Link;
    client.URL = link.Server + link.Path;
    client.Username.clear();
    client.Password.clear();
    client.UsedStoredCredentials = false;
    if (link.NeedsAuthentication) {
        if (TPassWordEntry* entry = passwords_->FindForLink(link)) {
            client.Username = entry->UserName;
            client.Password = entry->Password;
            client.UsedStoredCredentials = true;
        }
    }
    client.ModifiedSince = 0;
    client.ContentRangeBegin.clear();
    client.ContentRangeEnd.clear();
    client.Reference = ReferrerURL(link);
    client.Cookie = CookiesFor(client.URL);
    client.TakenBy = nullptr;
    client.RangeStart = -1;
    client.FailureLine.clear();
    client.FailureErrno = 0;
    client.ServerErrorLogged = false;
    client.FreeReceiveStream();

    const auto localFile = LinkLocalPath(link);
    // Only a file of our own is resumed: a link standing there is never read or extended.
    if (link.Size != 0 && ConfinedEntryKind(DestinationRoot(project.DestinationPath), localFile) ==
                              ConfinedKind::File) {
        if (link.Status == lsDownloaded) client.ModifiedSince = link.LastModified;
        const bool parsed = ParsesDocument(project, link.ContentType);
        // A rewritten page is not the server's size: its date tells whether it is still the
        // copy that was saved.
        if (parsed && project.ProjectMode != pmMirror && link.Status == lsDownloaded &&
            link.LastModified > 0 &&
            ConfinedModifiedTime(DestinationRoot(project.DestinationPath), localFile) !=
                CopyDate(link))
            client.ModifiedSince = 0;
        if ((!link.ContentType.empty() && !parsed) || project.ProjectMode == pmMirror) {
            std::unique_ptr<TStream> stream;
            if (parsed) {
                auto copy = std::make_unique<TMemoryStream>();
                copy->CopyFrom(*OpenLinkFile(link, ConfinedOpen::Read), 0);
                stream = std::move(copy);
            } else {
                stream = OpenLinkFile(link, ConfinedOpen::ReadWrite);
            }
            const int64_t have = stream->Size();
            // A page's copy tells how many of the server's bytes arrived only while it is a
            // cut mirror transfer; a downloaded page of another length was written some other
            // way (rewritten, or before the copies were exact), and a range after it would
            // splice foreign bytes into the page: it is fetched whole.
            const bool wholePage = parsed && link.Status == lsDownloaded;
            // A copy that is not the size the link data holds (cut, or grown by someone) is
            // not the server's, whatever the server says of its date: no If-Modified-Since.
            if (have != link.Size && link.Size > 0) client.ModifiedSince = 0;
            if (have < link.Size && !wholePage) {
                client.ModifiedSince = 0;
                client.RangeStart = have;
                client.ContentRangeBegin = std::to_string(have);
                client.ContentRangeEnd = std::to_string(link.Size - 1);
                client.SetReceiveStream(std::move(stream));
            }
        }
    }
    ClientStatus(client, Msg(msgReceivingFileInfo));
    ClientURL(client, HTTPDecode(client.URL));
    client.LastModified = 0;
    client.SetOutcome(toTransferring);
    if (!keepTries) client.TriesUsed = 0;
    client.Get();
    client.StartTimer();
}

void TDownloadThread::HeaderEnd(TXoHTTP& client) {
    TDownloadProject& project = *project_;
    TDownloadLink& link = *client.Link;
    try {
        const int status = client.StatusCode();
        const std::string url = client.URL;
        // Only an accepted answer writes to the receive stream: an error page must never
        // land in a partial file.
        TStream* resumed = client.RcvdStream;
        client.RcvdStream = nullptr;
        if ((status >= 100 && status <= 199) || (status >= 300 && status <= 303) ||
            (status >= 305 && status <= 399)) {
            // a redirect is handled when the connection closes
        } else if ((status == 304 && client.ModifiedSince == 0) ||
                   (status == 206 && client.RangeStart < 0)) {
            // Not asked for: "not modified" without a date to compare with says nothing of
            // the file, and a part without a range asked for is no whole file.
            client.FailureLine = FailureLine(
                "cannot fetch " + url,
                "the server answered " + std::to_string(status) + " " + client.ReasonPhrase() +
                    (status == 304 ? " to a request without If-Modified-Since"
                                   : " to a request without a Range"));
            client.SetOutcome(toRejected);
            client.Abort();
        } else if (status == 304) {
            project.RunSize += link.Size;
            ++project.DownloadedCount;
            LinkDownloaded(link, true);
            Log(Msg(msgNoUpdateNeeded, url));
            client.SetOutcome(toNotModified);
            client.Abort();
        } else if (status == 401) {
            client.SetOutcome(toAuthRequired);
            client.Abort();
        } else if (status >= 400) {
            // 600 and above are no statuses HTTP knows: errors of the server too.
            ErrorLog(ServerErrorLine(client, link));
            client.ServerErrorLogged = true;
        } else {
            if (status == 206 && resumed &&
                BytePosition(client.ContentRangeBegin) != client.RangeStart) {
                // The part does not continue the bytes held: appending it would corrupt the
                // file. The partial file goes, and the whole file is asked for again.
                const std::string range = client.ContentRangeBegin.empty()
                                              ? "without a Content-Range"
                                              : "starting at byte " + client.ContentRangeBegin;
                Log(url + ": the server sent a part " + range + " instead of byte " +
                    std::to_string(client.RangeStart) + "; fetching the whole file again");
                client.FreeReceiveStream();
                RemoveConfinedFile(DestinationRoot(project.DestinationPath), LinkLocalPath(link));
                client.SetOutcome(toRetry);
                client.Abort();
                Counts();
                return;
            }
            client.RcvdStream = resumed;
            if (status == 206 && resumed) {
                resumed->SetPosition(client.RangeStart);
                if (link.Size > 0)
                    ClientProgress(client, Percent(static_cast<double>(resumed->Size()),
                                                   static_cast<double>(link.Size)));
                Log(Msg(msgReceiveResumed, url));
            }
            {
                // The window's structure view reads these from its own thread.
                const std::lock_guard held(link);
                link.Status = lsNotDownloaded;
                link.ContentType = client.ContentType().substr(0, client.ContentType().find(';'));
                // A decoded body's size is known only once it has arrived.
                if (status == 200) link.Size = client.Decoding() ? 0 : client.ContentLength();
                link.LastModified = client.LastModified;
            }
            bool accepted = link.CheckAfterHeader();
            if (accepted)
                if (IFilterPlugins* filters = FilterPlugins())
                    accepted = filters->AcceptAfterHeader(project, link);
            if (accepted) {
                const TConfinedFolder folder = SettleLocalName(link);
                project.RunSize += link.Size;
                ++project.DownloadedCount;
                ClientStatus(client, Msg(msgReceivingFile));
                ClientSize(client, link.Size);
                try {
                    ChooseDestination(client, folder);
                } catch (const ELocalWriteError&) {
                    throw;
                } catch (const ESymbolicLinkInPath& error) {
                    throw ELocalWriteError(
                        FailureLine("cannot save " + url + " to " + PathText(LinkLocalPath(link)),
                                    error.Message()),
                        error.Errno());
                } catch (const std::exception& error) {
                    const int number = FailureErrno(error) != 0 ? FailureErrno(error) : errno;
                    throw ELocalWriteError(
                        FailureLine("cannot create the file " + PathText(LinkLocalPath(link)) +
                                        " for " + url,
                                    number != 0 ? std::strerror(number) : FailureReason(error)),
                        number);
                }
            } else {
                client.SetOutcome(toRejected);
                client.Abort();
                client.FreeReceiveStream();
            }
        }
        Counts();
    } catch (const std::exception& error) {
        // The transfer ends here as a failure; request done settles the link.
        client.FailureLine =
            dynamic_cast<const ELocalWriteError*>(&error)
                ? FailureReason(error)
                : FailureLine("cannot take the answer for " + client.URL, FailureReason(error));
        client.FailureErrno = FailureErrno(error);
        client.SetOutcome(toRejected);
        client.Abort();
        client.FreeReceiveStream();
    }
}

void TDownloadThread::DocData(TXoHTTP& client, size_t length) {
    if (client.Outcome() != toTransferring || !client.Link) return;
    TDownloadProject& project = *project_;
    TDownloadLink& link = *client.Link;
    try {
        client.StartTimer();
        const int status = client.StatusCode();
        if (status == 200 || status == 206) {
            project.ProjectSize += static_cast<int64_t>(length);
            pending_.RateBytes += static_cast<int64_t>(length);
            Bytes();
            if (client.ContentLength() > 0) {
                // A page's memory copy forgets what was parsed: its position tells nothing.
                const int64_t position =
                    client.Decoding() ? client.BodyWireCount()
                    : client.RcvdStream && !ParsesDocument(project, link.ContentType)
                        ? client.RcvdStream->Position()
                        : client.RcvdCount();
                ClientProgress(client, Percent(static_cast<double>(position),
                                               static_cast<double>(client.ContentLength())));
            }
        }
        if (ParsesDocument(project, link.ContentType) && client.Parser && client.Parser->Active) {
            const int64_t limitMB = std::max<int32_t>(settings_.MaxPageSize, 1);
            if (client.RcvdCount() > limitMB * 1024 * 1024) {
                // A page without end (or a huge one) stops here; what was written stays, and
                // the link is not downloaded.
                client.FailureLine = FailureLine(
                    "cannot fetch " + client.URL,
                    "the page is larger than the maximum page size of " + std::to_string(limitMB) +
                        " MB (MaxPageSize in HttpGlimar.ini)");
                client.SetOutcome(toRejected);
                client.Abort();
                return;
            }
            try {
                client.Parser->Parse();
                client.Parser->DropParsed();
            } catch (const std::exception& error) {
                // A page that cannot be written is no parsing fault: its line names the
                // file and the system's reason.
                if (FailureErrno(error) != 0) throw;
                throw Exception(
                    FailureLine("Error while parsing HTML->", "", FailureReason(error)));
            }
            ResumeIdleQueue();
        }
        Counts();
    } catch (const std::exception& error) {
        const int number = errno;
        client.FailureLine =
            FailureLine("cannot save " + client.URL + " to " + PathText(LinkLocalPath(link)),
                        FailureReason(error));
        client.FailureErrno = FailureErrno(error) != 0 ? FailureErrno(error) : number;
        client.SetOutcome(toRejected);
        client.Abort();
    }
}

void TDownloadThread::TimeOut(TXoHTTP& client) {
    // Silence that the rate limit makes is not the server's: the client waits on.
    if (rateGate_ && rateGate_->Holding()) {
        client.StartTimer();
        return;
    }
    client.StopTimer();
    if (client.TriesUsed < client.NumberOfTries) {
        ++client.TriesUsed;
        Log(Msg(msgReceiveTimedOut, client.URL, client.NumberOfTries - client.TriesUsed));
        client.FreeReceiveStream();
        client.SetOutcome(toRetry);
    } else {
        client.TriesUsed = 0;
        client.SetOutcome(toCancelled);
        if (client.Outcome() == toCancelled && client.FailureLine.empty())
            client.FailureLine =
                FailureLine("cannot fetch " + client.URL, "no answer in time, and no tries left");
    }
    client.Abort();
}

void TDownloadThread::RequestDone(TXoHTTP& client, uint16_t error) {
    TDownloadProject& project = *project_;
    client.StopTimer();
    if (!client.Link) return; // a client without a link has nothing to finish
    if (error == 10060) TimeOut(client);
    if (client.Outcome() != toTransferring) project.ProjectSize -= client.RcvdCount();
    TDownloadLink& link = *client.Link;

    if (client.Outcome() == toRetry) {
        try {
            client.FreeReceiveStream();
            ClientStatus(client, Msg(msgReady));
            ClientURL(client, "");
            ClientProgress(client, 0);
            StartTransfer(client, true);
        } catch (const std::exception& failure) {
            client.Link = nullptr;
            LinkFailed(link,
                       FailureLine("TDownloadThread.RequestDone",
                                   "cannot fetch " + link.URL() + " again", FailureReason(failure)),
                       DestinationWideFault(FailureErrno(failure)), FailureErrno(failure));
            idleQueue_->Push(&client);
            Counts();
        }
        return;
    }
    if (client.Outcome() == toRemoved) {
        RemoveClient(client);
        return;
    }
    try {
        if (client.Outcome() == toAuthRequired) AuthRequired(client);
        const int status = client.StatusCode();
        const bool success = error == 0 && (status == 0 || (status >= 200 && status <= 299));
        if (!success) {
            // Every status that is not a success settles the link here, so that no answer
            // (a redirect without a target, a broken body) leaves it neither downloaded nor
            // filtered out.
            SettleUnsuccessful(client, error);
            if (ParsesDocument(project, link.ContentType)) {
                if (client.Parser) client.Parser->Close();
                ResumeIdleQueue();
            }
        } else {
            // The document is finished before it counts: a page whose rest cannot be written
            // is no download.
            bool parsed = false;
            // The copy carries the server's date, so that an update run can tell a copy
            // changed since (a rewritten page is not the server's size to compare with). An
            // open file takes it without another walk to its folder.
            const int64_t date = link.LastModified > 0 ? CopyDate(link) : 0;
            bool dated = date == 0;
            try {
                if (ParsesDocument(project, link.ContentType)) {
                    if (client.Parser) {
                        try {
                            client.Parser->Parse();
                            client.Parser->Finish();
                        } catch (...) {
                            client.Parser->Close();
                            throw;
                        }
                        if (client.Parser->Close(date)) dated = true;
                    }
                    parsed = true;
                } else if (link.Kind == lkScriptFile && client.ReceiveStream()) {
                    client.ReceiveStream()->SetPosition(0);
                    client.Parser->ParseScriptFile(link, *client.ReceiveStream());
                    parsed = true;
                } else if (client.TakenBy && client.ReceiveStream()) {
                    client.ReceiveStream()->SetPosition(0);
                    client.Parser->ParseWithPlugin(*client.TakenBy, link, *client.ReceiveStream());
                    parsed = true;
                }
            } catch (const std::exception& failure) {
                const int number = errno;
                const int cause = FailureErrno(failure) != 0 ? FailureErrno(failure) : number;
                LinkFailed(link,
                           FailureLine("cannot save " + client.URL + " to " +
                                           PathText(LinkLocalPath(link)),
                                       FailureReason(failure)),
                           DestinationWideFault(cause), cause);
                FinishRequest(client);
                return;
            }
            Log(Msg(msgFileDownloaded, HTTPDecode(client.URL), client.RcvdCount()));
            LinkDownloaded(link, false);
            if (parsed) {
                // The page's references are complete: the room their growth left over is
                // about a hundred bytes a page, kept for the whole run.
                {
                    const std::lock_guard held(link);
                    link.References.shrink_to_fit();
                }
                ResumeIdleQueue();
                if (pageQueue_) pageQueue_->Push(&link);
            }
            if (link.Size == 0) {
                const std::lock_guard held(link);
                link.Size = client.RcvdCount();
            }
            if (auto* file = dynamic_cast<TFileStream*>(client.ReceiveStream()); file && !dated)
                dated = file->SetModifiedTime(date);
            client.FreeReceiveStream();
            if (!dated)
                SetConfinedModifiedTime(DestinationRoot(project.DestinationPath),
                                        LinkLocalPath(link), date);
            RunRulesAfterDownload(project, link);
            if (link.OpenAfterDownload && !ShellOpen(LinkLocalPath(link).string())) {
                ErrorLog(
                    FailureLine("cannot open " + PathText(LinkLocalPath(link)), ShellOpenFailure));
            }
        }
    } catch (const std::exception& failure) {
        ErrorLog(FailureLine("TDownloadThread.RequestDone", "cannot finish " + link.URL(),
                             FailureReason(failure)));
    }
    FinishRequest(client);
}

void TDownloadThread::SettleUnsuccessful(TXoHTTP& client, uint16_t error) {
    TDownloadLink& link = *client.Link;
    const int status = client.StatusCode();
    const TTransferOutcome outcome = client.Outcome();
    if (error == 0) {
        const bool redirect = status >= 300 && status <= 399;
        const std::string line = FailureLine(
            "cannot fetch " + client.URL,
            "the server answered " + std::to_string(status) + " " + client.ReasonPhrase() +
                (redirect && EmptyLocation(client) ? " with an empty Location" : ""));
        // Error answers are logged with their page when the header came (or here, when it
        // never ended); the line still says why the start address did not arrive.
        const bool logged = status >= 400;
        if (logged && !client.ServerErrorLogged) ErrorLog(ServerErrorLine(client, link));
        if (logged && &link == project_->Links.First()) startFailure_ = line;
        LinkFailed(link, logged ? std::string() : line, false);
    } else if (error == 3) {
        if (!client.FailureLine.empty())
            LinkFailed(link, client.FailureLine, DestinationWideFault(client.FailureErrno),
                       client.FailureErrno);
        else if (outcome == toRedirected && redirectHops_.contains(&link)) {
            // A hop in the middle of a chain: settled, but neither found nor refused.
            project_->FilteredOutList.Add(&link);
            ++passedHops_;
        } else if (outcome != toPaused && outcome != toShutdown && outcome != toNotModified &&
                   outcome != toAuthRequired)
            LinkRefused(link);
    } else if (error == httpErrBadAnswer) {
        LinkFailed(link, FailureLine("cannot fetch " + client.URL, client.ReasonPhrase()), false);
    } else if (error == httpErrIncomplete || error == httpErrWriteFailed) {
        // The partial file and the size stay, so the next run asks for the rest; a rewritten
        // page's part holds no count of the server's bytes, so that page is fetched whole.
        if (project_->RewritesLinks() && ParsesDocument(*project_, link.ContentType)) {
            const std::lock_guard held(link);
            link.Size = 0;
        }
        const std::string line =
            error == httpErrWriteFailed && client.WriteErrno() != 0
                ? FailureLine("cannot save " + client.URL + " to " + PathText(LinkLocalPath(link)),
                              std::strerror(client.WriteErrno()))
                : FailureLine("cannot fetch " + client.URL, client.ReasonPhrase());
        LinkFailed(link, line,
                   error == httpErrIncomplete || DestinationWideFault(client.WriteErrno()),
                   client.WriteErrno());
    } else {
        LinkFailed(link,
                   Msg(msgClientError, client.Tag, FailureLine(client.URL, client.ReasonPhrase())),
                   false);
    }
}

void TDownloadThread::FinishRequest(TXoHTTP& client) {
    client.Link = nullptr;
    client.TakenBy = nullptr;
    idleQueue_->Push(&client);
    client.FreeReceiveStream();
    Counts();
    ResetClientRow(client);
    ResumeIdleQueue();
    ScheduleEndCheck();
}

void TDownloadThread::RemoveClient(TXoHTTP& client) {
    TDownloadProject& project = *project_;
    try {
        client.FreeReceiveStream();
        if (TDownloadLink* link = client.Link) {
            // The main window reads the link's client under its lock.
            const std::lock_guard held(*link);
            project.DownloadedList.Remove(link);
            project.FilteredOutList.Remove(link);
            if (link->StoreHook.Owner) link->ClientTag = 0;
        }
        client.Link = nullptr;
    } catch (const std::exception& error) {
        ErrorLog(FailureLine(FormatText("While removing client No (%d):", {client.Tag}), "",
                             FailureReason(error)));
    }
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const auto& owned) { return owned.get() == &client; });
    if (it != clients_.end()) {
        // Freed once its own event has returned.
        doomed_.push_back(std::move(*it));
        clients_.erase(it);
        loop_->Post([this] { doomed_.clear(); });
    }
    RewindCursor();
    ResumeIdleQueue();
    ScheduleEndCheck();
}

void TDownloadThread::AuthRequired(TXoHTTP& client) {
    TDownloadLink& link = *client.Link;
    std::string realm;
    for (const std::string& value : client.AuthenticateHeaders()) {
        const std::string lower = LowerCase(value);
        const size_t at = lower.find("realm=");
        if (lower.rfind("basic", 0) != 0 || at == std::string::npos) continue;
        realm = TrimBlanks(value.substr(at + 6));
        if (realm.size() >= 2 && realm.front() == '"') realm = realm.substr(1, realm.size() - 2);
        break;
    }
    TPassWordEntry* entry = passwords_->FindForLink(link);
    const std::lock_guard held(link);
    if (client.UsedStoredCredentials || !entry) {
        auto request = std::make_unique<TAuthorizationRecord>();
        request->Realm = realm;
        request->Link = &link;
        link.NeedsAuthentication = false;
        TAuthorizationRecord* queued = request.get();
        pendingAuth_.push_back(std::move(request));
        authQueue_->Push(queued);
    } else {
        link.NeedsAuthentication = true;
        link.ClientTag = 0;
        RewindCursor();
    }
}

void TDownloadThread::LocationChanged(TXoHTTP& client) {
    if (!client.Link) return;
    TDownloadLink& link = *client.Link;
    const std::string old = link.URL();
    const std::string location = client.Location();
    try {
        report(this, "Redirect: " + old + "->" + location, nullptr, rfRedirectTrace);
        if (SameText(location, old)) return;
        const auto hop = redirectHops_.find(&link);
        const auto turn = schemeTurns_.find(&link);
        const int turns = turn == schemeTurns_.end() ? 0 : turn->second.Hops;
        const int hops = (hop == redirectHops_.end() ? 0 : hop->second.Hops) + turns;
        const std::string chainStart = hop != redirectHops_.end()   ? hop->second.ChainStart
                                       : turn != schemeTurns_.end() ? turn->second.ChainStart
                                                                    : old;
        if (hops >= kMaxRedirects) {
            // A chain that does not end (or a loop through ever new addresses) stops here,
            // as one failure of the address it began at.
            client.FailureLine =
                FailureLine("cannot fetch " + chainStart,
                            "more than " + std::to_string(kMaxRedirects) +
                                " redirects, the last from " + old + " to " + location);
            client.SetOutcome(toRejected);
            return;
        }
        const std::string address = EscapeURL(WithoutFragment(location));
        if (SameSite(address, old)) {
            // The link's own address under the other scheme (or with its default port
            // written): the same link, asked again there by the same client. No redirect
            // copy, and every turn counts against the redirect limit, so a server that
            // sends http to https and back fails the link instead of looping.
            schemeTurns_[&link] = {chainStart, turns + 1};
            {
                const std::lock_guard held(link);
                link.SetServer(OriginOf(address) + "/");
            }
            // The run goes on where its start address went.
            if (&link == project_->Links.First()) project_->StartServer = link.Server;
            client.SetOutcome(toRetry);
            return;
        }
        TDownloadLink* page = link.ReferencedBy.empty() ? nullptr : link.ReferencedBy.front();
        // A link found on no page (the start page) is its own referrer here.
        client.Parser->PageLink = page ? page : &link;
        const size_t before = project_->Links.Count();
        client.Parser->AddLink(location, link.Kind);
        TDownloadLink* target = client.Parser->NewLink;
        if (!page && target && project_->Links.Count() > before) {
            target->Level = link.Level;
            target->ExternalLevel = link.ExternalLevel;
        }
        if (target && project_->Links.Count() > before)
            redirectHops_[target] = {chainStart, hops + 1};
        if (target && !SameText(location, old + "/")) redirects_.push_back({target, &link});
        client.SetOutcome(toRedirected);
    } catch (const std::exception& error) {
        ErrorLog(FailureLine("TDownloadThread.LocationChanged()",
                             "cannot follow " + old + " to " + location, FailureReason(error)));
    }
}

} // namespace glimar
