#pragma once
// The one way from a link to its local file. Everything that writes, reads or deletes a
// link's file goes through here, so that no server-sent host or path can lead outside the
// destination folder.
#include <filesystem>
#include <string_view>

namespace glimar {

class TDownloadLink;

// destination + hostDir + localFileName as a native path that always lies below
// destination: empty segments are dropped, and a segment made only of dots ("." or "..",
// possibly longer) has its dots replaced by "_", so it names an ordinary folder or file.
std::filesystem::path ConfinedLocalPath(std::string_view destination, std::string_view hostDir,
                                        std::string_view localFileName);

// The link's local file below the given destination folder (a program path text ending
// with "\").
std::filesystem::path LinkLocalPath(std::string_view destination, const TDownloadLink& link);

// The same below the link's project's DestinationPath.
std::filesystem::path LinkLocalPath(const TDownloadLink& link);

} // namespace glimar
