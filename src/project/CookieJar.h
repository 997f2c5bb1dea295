#pragma once
// The cookies a project sends: read from and written to a file in the Netscape
// "cookies.txt" form that browsers' export tools write (tab-separated domain,
// include-subdomains flag, path, secure flag, expiry in Unix seconds, name, value), matched
// against each request, and kept up to date from the servers' Set-Cookie headers as RFC 6265
// says. Pure: the callers read and write the file and pass the clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

struct TCookie {
    std::string Domain; // lower case, without a leading "."
    bool IncludeSubdomains = false;
    std::string Path = "/";
    bool Secure = false;
    bool HttpOnly = false;
    int64_t Expires = 0; // Unix seconds; 0 lasts for the session
    std::string Name;
    std::string Value;
};

// One line of a cookies file read as a cookie; nullopt for a line that is none (a comment,
// a blank line, or one that is not understood).
std::optional<TCookie> ParseCookieLine(std::string_view line);
// The line the file holds for a cookie.
std::string CookieLine(const TCookie& cookie);

// A Set-Cookie header value as it applies to a request for host and path; nullopt when the
// header is no cookie or names a Domain that the host does not belong to. now is the clock
// in Unix seconds; an expiry in the past comes back as such (it deletes).
std::optional<TCookie> ParseSetCookie(std::string_view header, std::string_view host,
                                      std::string_view requestPath, int64_t now);
// A date in the forms servers write in Expires, as RFC 6265 reads them; nullopt when none.
std::optional<int64_t> ParseCookieDate(std::string_view text);

class TCookieJar {
public:
    // Reads a whole cookies file; lines that are not understood are kept as they are and
    // their numbers (from 1) are in BadLines.
    void Load(std::string_view text);
    // The file again: every line as it was read, except the cookies that changed or went,
    // and the new cookies at the end.
    std::string Text() const;
    const std::vector<int>& BadLines() const { return badLines_; }

    // The value of the "Cookie" request field for host and path ("a=1; b=2"), empty for
    // none. Secure cookies go only over a secure connection; expired ones never.
    std::string CookieHeader(std::string_view host, std::string_view path, bool secure,
                             int64_t now) const;
    // Takes a server's Set-Cookie for a request to host and path; false when refused.
    bool SetCookie(std::string_view header, std::string_view host, std::string_view path,
                   int64_t now);

    // Changed since it was loaded (or since MarkSaved).
    bool Changed() const { return changed_; }
    void MarkSaved() { changed_ = false; }
    // The cookies in the jar, in file order.
    std::vector<TCookie> Cookies() const;

private:
    // A file line kept as it was, or a cookie (whose line is rewritten once it changes).
    struct TEntry {
        std::string Line;
        std::optional<TCookie> Cookie;
        bool Edited = false;
        bool Removed = false;
    };
    std::vector<TEntry> entries_;
    std::vector<int> badLines_;
    bool changed_ = false;
};

// "lines 3, 7" or "line 3", for the log line about a cookies file.
std::string CookieLineNumbers(const std::vector<int>& lines);

} // namespace glimar
