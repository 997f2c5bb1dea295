/*
 * Checks an update host for a version description, downloads the package it names, verifies the
 * package's SHA-256, and hands it to a separate updater program. A check runs CheckForUpdate,
 * Fetch, RequestDone, DescriptionArrived, Found and then OnUpdateFound. A download runs
 * DownloadUpdate, Fetch, RequestDone, PackageArrived, OfferPackage, RunUpdater and then
 * OnHandedOver. stage_ marks the one request in flight, and interactive_ decides whether failures
 * reach OnError as silent. The description file on disk is the shared state: UpdateReady,
 * PackagePath and Found all read it, and Description caches it by write time.
 */
#include "app/ProgUpdater.h"

#include "base/FailureText.h"
#include "base/Url.h"
#include "engine/WSocket.h"
#include "platform/Shell.h"
#include "platform/Stream.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

namespace glimar::app {

namespace fs = std::filesystem;

namespace {

// The window's texts, as the program has always shown them.
constexpr const char* kConnecting = "Verbinde mit Server";
constexpr const char* kConnected = "Verbunden, warte auf Anwort";
constexpr const char* kHeader = "Empfange Header";
constexpr const char* kReceiving = "Empfange Datei";
constexpr const char* kDone = "Fertig";
constexpr const char* kFailed = "Fehler: ";

} // namespace

TProgUpdater::TProgUpdater(TMessageLoop& loop, TUpdaterSetup setup)
    : loop_(loop), setup_(std::move(setup)),
      descriptionName_(UpdateFileName(setup_.UpdateFile, setup_.Version)) {
    // RunUpdater calls StartProgram, which starts out as StartDetached and can be reassigned.
    StartProgram = StartDetached;
    silentTimer_.setSingleShot(true);
    QObject::connect(&silentTimer_, &QTimer::timeout, [this] {
        // Setting timedOut_ before the abort makes RequestDone treat the aborted silent check as
        // out of time: nothing is reported, and DescriptionArrived still goes on with the local
        // description.
        timedOut_ = true;
        if (client_) client_->Abort();
    });
}

// A request's end that is still under way finds `life_` gone and does nothing.
TProgUpdater::~TProgUpdater() = default;

void TProgUpdater::SetProxy(bool use, const std::string& host, const std::string& port,
                            const std::string& user, const std::string& password) {
    useProxy_ = use;
    proxyHost_ = host;
    proxyPort_ = port;
    proxyUser_ = user;
    proxyPassword_ = password;
}

fs::path TProgUpdater::DescriptionPath() const {
    return setup_.UpdateFolder / descriptionName_;
}

fs::path TProgUpdater::PackagePath() const {
    const TUpdateFile description = Description();
    // An empty path means no usable package; RunUpdater checks for this.
    if (!DescriptionProblem(description).empty()) return {};
    return setup_.UpdateFolder / description.DatFile;
}

TUpdateFile TProgUpdater::Description() const {
    // Asked at every redraw of the window's commands: read again only when the file changed.
    std::error_code missing;
    const fs::file_time_type written = fs::last_write_time(DescriptionPath(), missing);
    // With no description file there is no update, and the cache is left untouched.
    if (missing) return {};
    // A read that fails caches an empty TUpdateFile for that write time, so a broken file is not
    // parsed again at every redraw.
    if (!description_ || description_->first != written)
        description_.emplace(written,
                             ReadUpdateDescription(DescriptionPath()).value_or(TUpdateFile{}));
    return description_->second;
}

bool TProgUpdater::UpdateReady() const {
    const TUpdateFile description = Description();
    // Any version other than the running one counts as an update, not only a higher one.
    return description.UpdateExists && description.NewVersion != setup_.Version &&
           DescriptionProblem(description).empty();
}

std::string TProgUpdater::HandOverCommandLine() const {
    return setup_.UpdaterPath.string() + " \"" + setup_.ProgramPath.string() + "\" \"" +
           PackagePath().string() + "\"";
}

// ---- the check ----

bool TProgUpdater::CheckForUpdate(bool interactive) {
    // Refusing while Busy keeps the single client_ from being replaced mid-request.
    if (Busy()) return false;
    interactive_ = interactive;
    // An update found before (a silent check the user was not asked about) is not asked
    // for again.
    if (UpdateReady()) {
        Found();
        return true;
    }
    // The failure is reported only for an interactive check; a silent one just returns false.
    if (setup_.UpdateHost.empty()) {
        if (interactive)
            Fail(FailureLine("cannot check for an update",
                             "no update server is set (\"UpdateHost\" in the section "
                             "\"Update\" of HttpGlimar.ini)"));
        return false;
    }
    // The host text is joined directly to the file name, so any separator must already be part of
    // UpdateHost.
    Fetch(TStage::Describing, setup_.UpdateHost + descriptionName_);
    // Only silent checks get a time limit. Busy is tested because a Get that throws inside Fetch
    // has already reset the stage to Idle.
    if (!interactive && Busy()) silentTimer_.start(static_cast<int>(setup_.SilentWaitMs));
    return true;
}

void TProgUpdater::DescriptionArrived(bool complete) {
    // An incomplete request that did not time out was already reported in RequestDone, and the old
    // description on disk is kept.
    if (!complete && !timedOut_) return;
    if (complete) {
        try {
            fs::create_directories(setup_.UpdateFolder);
            std::ofstream out(DescriptionPath(), std::ios::binary | std::ios::trunc);
            out << body_;
            out.close();
            // Checking the stream after close also catches errors from the final flush.
            if (!out) throw std::system_error(errno, std::generic_category());
        } catch (const std::exception& error) {
            Fail(FailureLine("cannot write the update description " + PathText(DescriptionPath()),
                             FailureReason(error)));
            return;
        }
    }
    // A silent check out of time goes on with what the local description says.
    Found();
}

void TProgUpdater::Found() {
    const std::optional<TUpdateFile> read = ReadUpdateDescription(DescriptionPath());
    // No update, or the same version, ends the check quietly with no callback.
    if (!read || !read->UpdateExists || read->NewVersion == setup_.Version) return;
    const TUpdateFile& description = *read;
    const std::string problem = DescriptionProblem(description);
    if (!problem.empty()) {
        // Kept, it would stand for the server's answer at every later check.
        std::error_code ignored;
        fs::remove(DescriptionPath(), ignored);
        Fail(FailureLine(
            "cannot use the update description " + setup_.UpdateHost + descriptionName_, problem));
        return;
    }
    bool go = true;
    if (OnUpdateFound)
        OnUpdateFound(description.NewVersion, !interactive_, go, description.Changes);
    if (go) DownloadUpdate();
}

// ---- the package ----

void TProgUpdater::DownloadUpdate() {
    if (Busy() || !UpdateReady()) return;
    // From here on, failures are shown to the user even if a silent check started this.
    interactive_ = true;
    const fs::path package = PackagePath();
    // An existing package is not fetched again, but OfferPackage still hashes it and deletes it on
    // a mismatch.
    if (fs::exists(package)) {
        OfferPackage();
        return;
    }
    try {
        fs::create_directories(setup_.UpdateFolder);
        // The stream must exist before Fetch, which hands package_.get() to the client;
        // description requests get a null stream.
        package_ = std::make_unique<TFileStream>(package, TFileStream::Mode::Create);
    } catch (const std::exception& error) {
        Fail(FailureLine("cannot write the update package " + PathText(package),
                         FailureReason(error)));
        return;
    }
    Fetch(TStage::Fetching, setup_.UpdateHost + Description().DatFile);
}

void TProgUpdater::PackageArrived(bool complete) {
    // Closing the stream first lets the file be removed or hashed complete.
    package_.reset();
    if (!complete) {
        std::error_code ignored;
        // Removing the partial file keeps the exists test in DownloadUpdate from offering it
        // later.
        fs::remove(PackagePath(), ignored);
        return;
    }
    OfferPackage();
}

void TProgUpdater::OfferPackage() {
    const TUpdateFile description = Description();
    const fs::path package = PackagePath();
    std::string sum;
    try {
        sum = Sha256OfFile(package);
    } catch (const std::exception& error) {
        Fail(FailureLine("cannot read the update package " + PathText(package),
                         FailureReason(error)));
        return;
    }
    if (sum != description.Sha256) {
        // Fetched again at the next check rather than installed.
        std::error_code ignored;
        fs::remove(package, ignored);
        Fail(FailureLine("the update package " + PathText(package) + " from " + setup_.UpdateHost +
                             description.DatFile + " is damaged",
                         "its SHA-256 is " + sum + ", the description says " + description.Sha256 +
                             "; it was deleted and is not installed"));
        return;
    }
    // The updater checks it once more before it touches the installation.
    const fs::path sumFile = package.string() + ".sha256";
    std::ofstream out(sumFile, std::ios::binary | std::ios::trunc);
    // This is the "<sum>  <name>" line of a sha256sum check file, with two spaces.
    out << sum << "  " << description.DatFile << "\n";
    out.close();
    if (!out) {
        Fail(FailureLine("cannot write " + PathText(sumFile), std::strerror(errno)));
        return;
    }
    bool go = true;
    // OnDownloaded may set go to false to keep the verified package without starting the updater.
    if (OnDownloaded) OnDownloaded(go);
    if (go) RunUpdater();
}

void TProgUpdater::RunUpdater() {
    const fs::path package = PackagePath();
    if (package.empty() || !fs::exists(package)) return;
    std::string why;
    // StartProgram may fill why. Success clears it, and a failure without text gets a general
    // reason.
    if (!fs::exists(setup_.UpdaterPath))
        why = "it is not installed";
    else if (StartProgram(setup_.UpdaterPath, {setup_.ProgramPath.string(), package.string()}, why))
        why.clear();
    else if (why.empty())
        why = "it could not be started";
    if (!why.empty()) {
        Fail(FailureLine("cannot start the updater " + PathText(setup_.UpdaterPath),
                         why + "; the update " + PathText(package) + " is not installed"));
        return;
    }
    if (OnHandedOver) OnHandedOver();
}

void TProgUpdater::FinishUpdate() {
    const fs::path updater = setup_.UpdaterPath;
    // A "<updater>.new" file replaces the updater, and the current one becomes "<updater>.bak"
    // after any older .bak is removed.
    const fs::path fresh = updater.string() + ".new";
    if (fs::exists(fresh)) {
        const fs::path old = updater.string() + ".bak";
        try {
            fs::remove(old);
            if (fs::exists(updater)) fs::rename(updater, old);
            fs::rename(fresh, updater);
        } catch (const std::exception& error) {
            // Setting interactive_ makes this failure show in a box, not only in the log.
            interactive_ = true;
            Fail(FailureLine("cannot put the new updater " + PathText(fresh) + " in place",
                             FailureReason(error)));
        }
    }
    // OnFinished runs whether or not a replacement happened or failed.
    if (OnFinished) OnFinished();
}

// ---- one request ----

void TProgUpdater::Fetch(TStage stage, const std::string& url) {
    if (client_) retired_.push_back(std::move(client_));
    client_ = std::make_unique<THttpCli>(loop_);
    THttpCli& client = *client_;
    stage_ = stage;
    url_ = url;
    // Flags from an earlier aborted or timed-out request must not mark this one.
    aborted_ = timedOut_ = oversized_ = false;
    body_.clear();
    client.URL = url;
    client.LocationResolver = [](const std::string& base, const std::string& relative) {
        return ResolveURL(base, relative);
    };
    if (useProxy_ && !proxyHost_.empty()) {
        client.Proxy = proxyHost_;
        if (!proxyPort_.empty()) client.ProxyPort = proxyPort_;
        client.ProxyUsername = proxyUser_;
        client.ProxyPassword = proxyPassword_;
    }
    client.RcvdStream = package_.get();
    client.OnSessionConnected = [this](THttpCli&) { ShowStatus(kConnected); };
    client.OnHeaderBegin = [this](THttpCli&) { ShowStatus(kHeader); };
    client.OnDocBegin = [this](THttpCli& sender) {
        const int64_t length = sender.ContentLength();
        ShowStatus(length >= 0
                       ? std::string(kReceiving) + " " + std::to_string(length / 1024) + " KB"
                       : std::string(kReceiving));
    };
    client.OnDocData = [this](THttpCli& sender, const char* data, size_t length) {
        if (stage_ == TStage::Describing) {
            body_.append(data, length);
            // Setting oversized_ makes RequestFailure report the size limit instead of the abort.
            if (body_.size() > kDescriptionLimit) {
                oversized_ = true;
                sender.Abort();
                return;
            }
        }
        const int64_t expected = sender.ContentLength();
        if (expected > 0) {
            // For example, 512 bytes received of 2048 expected gives 25.
            progress_.Percent = static_cast<int>(std::lround(
                static_cast<double>(sender.RcvdCount()) * 100.0 / static_cast<double>(expected)));
            if (OnProgress) OnProgress();
        }
    };
    // Handled out of the client's own event, which a question to the user would nest in.
    const uint64_t request = ++request_;
    client.OnRequestDone = [this, request](THttpCli&, THttpRequest, uint16_t error) {
        loop_.Post([this, request, error, alive = std::weak_ptr<int>(life_)] {
            if (!alive.expired() && request == request_) RequestDone(error);
        });
    };
    progress_ = {interactive_, "", 0, true};
    ShowStatus(kConnecting);
    try {
        client.Get();
    } catch (const std::exception& error) {
        // A Get that throws ends the request at once: the stage goes back to Idle, and a package
        // fetch removes its file through PackageArrived(false).
        const TStage was = stage_;
        stage_ = TStage::Idle;
        progress_.Busy = false;
        ShowStatus(kFailed + FailureReason(error));
        if (was == TStage::Fetching) PackageArrived(false);
        Fail(FailureLine("cannot fetch " + url, FailureReason(error)));
    }
}

std::string TProgUpdater::RequestFailure(uint16_t error) const {
    const THttpCli& client = *client_;
    // Integer division: a SilentWaitMs of 15000 gives "no answer within 15 seconds", and 1500
    // gives 1.
    if (timedOut_)
        return "no answer within " + std::to_string(setup_.SilentWaitMs / 1000) + " seconds";
    if (oversized_)
        return "it is larger than " + std::to_string(kDescriptionLimit / 1024) +
               " KB, no update description";
    if (error == httpErrWriteFailed) return std::strerror(client.WriteErrno());
    if (error != 0) {
        // Codes of 10000 and above with no reason phrase are described as socket errors.
        if (error >= 10000 && client.ReasonPhrase().empty()) return SocketErrorText(error);
        return client.ReasonPhrase().empty() ? "the connection failed" : client.ReasonPhrase();
    }
    // A completed request that did not get a 200, such as a 404, still counts as a failure.
    if (client.StatusCode() != 200)
        return "the server answered " + std::to_string(client.StatusCode()) + " " +
               client.ReasonPhrase();
    return {};
}

void TProgUpdater::RequestDone(uint16_t error) {
    // A completion that arrives after the stage went back to Idle is ignored.
    if (!client_ || stage_ == TStage::Idle) return;
    // Stopping the timer keeps it from aborting a later request.
    silentTimer_.stop();
    const TStage stage = stage_;
    stage_ = TStage::Idle;
    const std::string why = RequestFailure(error);
    progress_.Busy = false;
    // When the server answered, the status shows its code and phrase; otherwise it shows the
    // reason. A user's abort clears the status.
    if (why.empty())
        ShowStatus(kDone);
    else if (!aborted_)
        ShowStatus(kFailed +
                   (client_->StatusCode() != 0 && error == 0
                        ? std::to_string(client_->StatusCode()) + " " + client_->ReasonPhrase()
                        : why));
    else
        ShowStatus("");
    const bool complete = why.empty();
    // Aborted and timed-out requests are not reported, but both still go on to the stage's handler
    // with complete false.
    if (!complete && !aborted_ && !timedOut_)
        Fail(FailureLine(std::string(stage == TStage::Describing ? "cannot fetch the update "
                                                                   "description "
                                                                 : "cannot fetch the update "
                                                                   "package ") +
                             url_,
                         why));
    if (stage == TStage::Describing)
        DescriptionArrived(complete);
    else
        PackageArrived(complete);
}

void TProgUpdater::Abort() {
    if (!Busy()) return;
    aborted_ = true;
    client_->Abort();
}

void TProgUpdater::CloseProgress() {
    Abort();
    // Closing the progress window also stops any running request.
    progress_.Open = false;
    if (OnProgress) OnProgress();
}

void TProgUpdater::Fail(const std::string& line) {
    // The silent flag is the opposite of interactive_, so a silent failure reaches only the log.
    if (OnError) OnError(line, !interactive_);
}

void TProgUpdater::ShowStatus(const std::string& text) {
    progress_.Status = text;
    if (OnProgress) OnProgress();
}

// ---- starting the updater ----

bool StartDetached(const fs::path& program, const std::vector<std::string>& args,
                   std::string& why) {
    // The first argument is the program's own path, followed by the given arguments.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Its own session: it outlives this program, which closes for it.
    return glimar::StartProgram(argv, TStartMode::OwnSession, &why);
}

} // namespace glimar::app
