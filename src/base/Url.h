#pragma once
// The URL forms the program stores: scheme classes, escaping, resolution of relative
// references, and relative local file names. Stateless; letters keep their case.
#include <cstdint>
#include <string>
#include <string_view>

namespace glimar {

// Stored as a byte in every link; the values are part of the link data file.
enum TURLScheme : std::uint8_t {
    usHttp = 0, // http:// and https://
    usFtp = 1,
    usMailto = 2,
    usOtherScheme = 3, // a ":" before any "?": news, a drive letter, ...
    usRelative = 4,
    usAnchor = 5, // no scheme and starting with "#"
    usJavaScript = 6,
};

struct TURLClass {
    TURLScheme Scheme;
    bool Absolute; // false only for usRelative
};

TURLClass ClassifyURL(std::string_view url);

// Escapes every character that may not stand in a URL as "%XX" (upper-case digits); keeps
// letters, digits, ! # $ & ' ( ) * + - . / : = ? @ \ _ and existing escapes ("%" and two
// hex digits of either case), and the brackets of an IPv6 server ("http://[::1]/").
std::string EscapeURL(std::string_view text);

// `reference` (escaped first) resolved against the folder of `base`; ".." never climbs
// above the host.
std::string ResolveURL(std::string_view base, std::string_view reference);

// A relative local path ("../img/a b.gif", folders divided by "/") as a reference that a
// browser opening the saved page from file:// follows to that very file: every byte that it
// would read otherwise ("%", "#", "?", blanks, quotes, "<", ">", "\", ":", control bytes
// and all bytes above 127) becomes "%XX". Bytes above 127 are escaped too: the page's own
// character set may not be UTF-8, and an escape names the file's bytes whatever it is.
std::string EscapeLocalURL(std::string_view relativePath);
// The same, appended to `out`.
void AppendEscapedLocalURL(std::string& out, std::string_view relativePath);

// Why `url` cannot start a download (empty when it can): it must be an http URL with a
// host, written with its scheme or without one ("example.org/docs/").
std::string StartURLProblem(std::string_view url);

// The login an address carries before its host ("http://user:password@host/"). Only the
// request needs it: everything shown or stored takes the address without it.
struct TURLLogin {
    std::string User;
    std::string Password;
    bool Present = false; // the address has a "user@" or "user:password@" part
};
TURLLogin LoginOf(std::string_view url);

// The address without "user:password@", as project names, file names and the project file
// take it. Addresses without a scheme ("alice:pw@host/") count, as the start address may be
// typed that way.
std::string WithoutLogin(std::string_view url);

// The address as people read it: decoded ("a%20b" shows "a b"), its password "***" and its
// user name kept.
std::string URLForDisplay(std::string_view url);

// Every "scheme://user:password@" in a text (a log line, a notice) with "***" for the
// password.
std::string HidePasswords(std::string_view text);

// The URL without its fragment ("page.html#part" is fetched and stored as "page.html").
std::string_view WithoutFragment(std::string_view url);

struct TLocalName {
    std::string Name;
    bool InvalidFound; // an invalid character was kept because the replacement is empty
};

// Turns a URL path into a path relative to the host's folder: decodes each "%XX" once (a
// "%" without two hex digits stays), replaces invalid file characters and doubled
// separators by `replacement`, optionally turns "/" into "\". The result never leaves the
// folder it is appended to.
TLocalName MakeLocalName(std::string_view path, std::string_view replacement,
                         bool slashToBackslash);

} // namespace glimar
