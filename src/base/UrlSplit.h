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

// The position of the "://" that ends a scheme name, npos when there is none: a "://"
// inside a path or query ("/go?to=http://x") does not make a text absolute.
size_t SchemeEnd(std::string_view url);

} // namespace glimar
