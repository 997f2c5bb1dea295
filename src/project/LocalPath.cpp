/*
 * Builds a link's local file path under the destination folder and opens that file through
 * OpenConfinedFile, rooted at the same destination. Host folder and file name are split on both
 * kinds of slash, and each piece is appended as a single segment. FolderDocumentName separately
 * maps folder-like URL paths to an index.html below that folder.
 */
#include "project/LocalPath.h"

#include "platform/Paths.h"
#include "project/Types.h"

#include <algorithm>

namespace glimar {

namespace {

// Empty segments are skipped, so a leading separator never gives an absolute segment that would
// replace the path. Trace for "a\..\b": the segments are "a", "__" and "b". The <= bound still
// visits the text after the last separator.
void AppendSegments(std::filesystem::path& path, std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = text.size();
        std::string segment(text.substr(start, end - start));
        if (!segment.empty()) {
            if (std::all_of(segment.begin(), segment.end(), [](char c) { return c == '.'; })) {
                std::fill(segment.begin(), segment.end(), '_');
            }
            path /= segment;
        }
        start = end + 1;
    }
}

} // namespace

std::filesystem::path ConfinedLocalPath(std::string_view destination, std::string_view hostDir,
                                        std::string_view localFileName) {
    std::filesystem::path path = NativePath(destination);
    AppendSegments(path, hostDir);
    AppendSegments(path, localFileName);
    return path;
}

std::string FolderDocumentName(std::string_view path, std::string localName) {
    // The anchor is cut off before any test, so "/api#x" is treated as "/api".
    path = path.substr(0, path.find('#'));
    if (path.find('?') != std::string_view::npos) return localName;
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Trace: for "/api" the last segment is "api", so the result is "api\index.html". "/docs/" has
    // an empty last segment and "/ref.html" contains a dot; both come back unchanged.
    if (last.empty() || last.find('.') != std::string_view::npos) return localName;
    // An empty name, or one already ending in a backslash, is a folder already and gets no file
    // appended.
    if (localName.empty() || localName.back() == '\\') return localName;
    return localName + "\\index.html";
}

std::filesystem::path LinkLocalPath(std::string_view destination, const TDownloadLink& link) {
    return ConfinedLocalPath(destination, link.HostDir, link.LocalFileName);
}

std::filesystem::path LinkLocalPath(const TDownloadLink& link) {
    return LinkLocalPath(link.Project->DestinationPath, link);
}

std::filesystem::path DestinationRoot(std::string_view destination) {
    return NativePath(destination);
}

std::unique_ptr<TFileStream> OpenLinkFile(const TDownloadLink& link, ConfinedOpen how) {
    // The root is passed separately from the full path, so OpenConfinedFile knows the folder it
    // must not leave.
    return OpenConfinedFile(DestinationRoot(link.Project->DestinationPath), LinkLocalPath(link),
                            how);
}

} // namespace glimar
