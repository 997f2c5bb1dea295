/*
 * Splits a link's server and path into the nodes it sits under, and sets the icons and the sibling
 * order that both structure trees sort by.
 */
#include "app/StructurePlacement.h"

#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"

#include <algorithm>
#include <cctype>

namespace glimar::app {

namespace {

std::string_view Extension(std::string_view name) {
    // The extension runs from the last dot, dot included, and is empty when there is none; the
    // test against ".htm" and ".html" is case-sensitive, so "A.HTML" counts as a plain file.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

} // namespace

std::optional<TStructurePlace> PlaceOf(const TDownloadLink& link) {
    if (link.URLKind != usHttp && link.URLKind != usRelative) return std::nullopt;
    TStructurePlace place;
    // The port stays, so the node's address leads to the server it came from.
    const TUrlParts server = ParseURL(link.Server);
    place.Server = server.Host;
    // "host:8080" stays apart from "host", while an explicit port 80 joins it.
    if (!server.Port.empty() && server.Port != "80") place.Server += ":" + server.Port;
    std::string_view path = link.Path;
    if (path.starts_with('/')) path.remove_prefix(1);
    // A "/" in the query names no folder.
    const size_t query = path.find('?');
    const size_t lastSlash = path.substr(0, query).rfind('/');
    size_t start = 0;
    if (lastSlash != std::string_view::npos) {
        // There is one folder per segment up to the last slash, and an empty segment, as in
        // "a//b", gives a folder with an empty name. Example: "/a/b/c.html?x=1/2" gives folders
        // "a" and "b" and the leaf "c.html?x=1/2".
        for (size_t slash = path.find('/'); start <= lastSlash; slash = path.find('/', start)) {
            place.Folders.push_back(DecodedForDisplay(path.substr(start, slash - start)));
            start = slash + 1;
        }
    }
    place.Leaf = DecodedForDisplay(path.substr(start));
    if (place.Leaf.empty()) place.Leaf = "index.html";
    return place;
}

TStructureIcon StructureIconOf(bool server, bool folder, std::string_view name) {
    if (server) return siServer;
    if (folder) return siFolder;
    const std::string_view extension = Extension(name);
    return extension == ".htm" || extension == ".html" ? siPage : siFile;
}

bool StructureBefore(TStructureIcon icon, std::string_view name, TStructureIcon otherIcon,
                     std::string_view otherName) {
    // Higher icon numbers come first: files, then pages, then folders. Names that differ only in
    // case are equivalent, neither before the other.
    if (icon != otherIcon) return icon > otherIcon;
    return std::lexicographical_compare(name.begin(), name.end(), otherName.begin(),
                                        otherName.end(), [](char a, char b) {
                                            return std::tolower(static_cast<unsigned char>(a)) <
                                                   std::tolower(static_cast<unsigned char>(b));
                                        });
}

} // namespace glimar::app
