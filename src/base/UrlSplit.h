#pragma once
// The splitting of a URL into protocol, user, password, host, port and path, shared by
// the HTTP client, the link store (a link's host folder) and the password look-ups.
#include <string>
#include <string_view>

namespace glimar {

struct TUrlParts {
    std::string Proto;
    std::string User;
    std::string Pass;
    std::string Host;
    std::string Port;
    std::string Path;
};

TUrlParts ParseURL(std::string_view url);

// A textual IPv6 address ("::1", "2001:db8::1", "::ffff:1.2.3.4"), without brackets.
bool IsIPv6Address(std::string_view text);

// The host as the resolver and the socket take it: an IPv6 literal without its brackets.
std::string_view HostForLookup(std::string_view host);

// The name of a host's folder in the copy; an IPv6 literal gets "-" for its ":".
std::string HostFolderName(std::string_view host);

// The position of the "://" that ends a scheme name, npos when there is none: a "://"
// inside a path or query ("/go?to=http://x") does not make a text absolute.
size_t SchemeEnd(std::string_view url);

// The port an http or https address means when it names none ("80", "443", whatever the
// scheme's case); empty for other schemes.
std::string_view DefaultPort(std::string_view scheme);

// The scheme, host and port of an address ("https://h:8443"), the scheme in lower case and
// the scheme's default port (80, 443) left out, so that "http://h:80/" and "http://h/" are
// one origin; empty for a text without a scheme. Logins are given per origin.
std::string OriginOf(std::string_view url);

// An http or https address as one site sees it: "https" taken as "http" and the scheme's
// default port left out, so that "https://h/p", "http://h/p" and "http://h:80/p" give one
// text, while "http://h:8080/p" stays another. Other addresses stay as they are.
std::string SiteKey(std::string_view url);

// Whether two http or https server texts name the same site (see SiteKey).
bool SameSite(std::string_view server, std::string_view other);

} // namespace glimar
