#pragma once
// Where a link sits in the structure of a site: its server, the folders of its path and its
// file. The structure view of a run and the file selection of a stored project place links
// alike, so a user finds a file at the same spot in both.
#include "project/Types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimar::app {

struct TStructurePlace {
    std::string Server; // the host, with a port other than 80; hosts differing in case stay apart
    std::vector<std::string> Folders; // the path's folders, decoded, outermost first
    std::string Leaf;                 // the file with its query; "index.html" for a folder
};

// The place of an http link (absolute or relative); nothing for other schemes.
std::optional<TStructurePlace> PlaceOf(const TDownloadLink& link);

enum TStructureIcon : int { siServer = 0, siFolder = 1, siPage = 2, siFile = 3 };

// A node's icon: a server, a folder (or any node with children), an ".htm" or ".html" page,
// or another file.
TStructureIcon StructureIconOf(bool server, bool folder, std::string_view name);

// Sibling order: the higher icon first, then the names without regard to case.
bool StructureBefore(TStructureIcon icon, std::string_view name, TStructureIcon otherIcon,
                     std::string_view otherName);

} // namespace glimar::app
