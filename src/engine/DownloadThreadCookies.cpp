// The project's cookies file: read at the start, matched against every request, updated
// from the servers' Set-Cookie when the project says so, and written back.
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/UrlSplit.h"
#include "engine/DownloadThread.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace glimar {

namespace {

// Whether a Set-Cookie value carries the Secure attribute (after the name and value).
bool MarkedSecure(const std::string& header) {
    const std::vector<std::string> parts = SplitAtChar(header, ';');
    return std::any_of(
        parts.begin() + (parts.empty() ? 0 : 1), parts.end(),
        [](const std::string& part) { return SameText(TrimBlanks(part), "secure"); });
}

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string CookiesFileText(const std::string& file) {
    return "cookies file " + PathText(NativePath(file));
}

} // namespace

void TDownloadThread::LoadCookies() {
    cookies_.reset();
    cookiesFileMissing_ = false;
    const TDownloadProject& project = *project_;
    if (project.CookiesFile.empty()) {
        if (project.UpdateCookies)
            Log("the cookies the servers set are not kept: the project names no cookies file");
        return;
    }
    const std::filesystem::path path = NativePath(project.CookiesFile);
    const std::string what = CookiesFileText(project.CookiesFile);
    auto jar = std::make_unique<TCookieJar>();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        cookiesFileMissing_ = true;
        Log(what + ": it does not exist; the run goes on without cookies" +
            (project.UpdateCookies ? ", and the cookies the servers set are written to it" : ""));
        if (project.UpdateCookies) cookies_ = std::move(jar);
        return;
    }
    try {
        TMemoryStream text;
        text.LoadFromFile(path);
        jar->Load(text.Data());
    } catch (const std::exception& failure) {
        // Never written over: what it holds may be a login that took effort to get.
        ErrorLog(FailureLine("cannot read the " + what,
                             FailureReason(failure) + "; the run goes on without cookies"));
        return;
    }
    if (!jar->BadLines().empty())
        Log(what + ": " + CookieLineNumbers(jar->BadLines()) +
            " not understood; the others are used");
    cookies_ = std::move(jar);
}

std::string TDownloadThread::CookiesFor(const std::string& url) const {
    if (!cookies_) return {};
    const TUrlParts parts = ParseURL(url);
    return cookies_->CookieHeader(parts.Host, parts.Path.empty() ? "/" : parts.Path,
                                  parts.Proto == "https", UnixNow());
}

void TDownloadThread::TakeCookie(const std::string& url, const std::string& header) {
    if (!cookies_ || !project_->UpdateCookies) return;
    const TUrlParts parts = ParseURL(url);
    // A cookie for https only, set over plain http, could be anyone's on the way: refused, so
    // that the http side of a site cannot plant or replace its https cookies.
    if (!SameText(parts.Proto, "https") && MarkedSecure(header)) return;
    cookies_->SetCookie(header, parts.Host, parts.Path.empty() ? "/" : parts.Path, UnixNow());
}

void TDownloadThread::SaveCookies() {
    if (!cookies_ || !project_->UpdateCookies) return;
    if (!cookies_->Changed() && !cookiesFileMissing_) return;
    try {
        SavePrivateFile(NativePath(project_->CookiesFile), cookies_->Text());
        cookies_->MarkSaved();
        cookiesFileMissing_ = false;
    } catch (const std::exception& failure) {
        ErrorLog(FailureLine("cannot write the " + CookiesFileText(project_->CookiesFile),
                             FailureReason(failure)));
    }
}

} // namespace glimar
