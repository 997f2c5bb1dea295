#pragma once
// Walks a saved copy as a browser on file:// would: every href, src and srcset candidate of
// every saved page, relative ones resolved against the page's folder.
#include <filesystem>
#include <string>
#include <vector>

namespace glimar::test {

// Every link of the copy that is neither an absolute address (a scheme, "//", "#...") nor a
// relative one that names an existing file, as "page: value".
std::vector<std::string> LinksIntoTheVoid(const std::filesystem::path& copy);

// Every href, src and srcset candidate value of a page as a browser reads it.
std::vector<std::string> PageLinks(const std::string& page);

} // namespace glimar::test
