#pragma once
// The one way from a link to its local file. Everything that writes, reads or deletes a
// link's file goes through here, so that no server-sent host or path can lead outside the
// destination folder.
#include "platform/ConfinedFile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace glimar {

class TDownloadLink;

// destination + hostDir + localFileName as a native path that always lies below
// destination: empty segments are dropped, and a segment made only of dots ("." or "..",
// possibly longer) has its dots replaced by "_", so it names an ordinary folder or file.
std::filesystem::path ConfinedLocalPath(std::string_view destination, std::string_view hostDir,
                                        std::string_view localFileName);

// The local name of a URL path that names a folder's default document: a path whose last
// segment is not empty and has no "." and that has no query ("/api") is saved as that
// folder's "index.html" ("api\index.html"), so that "/api/ref.html" finds the folder "api"
// free. Other names come back unchanged. path is the URL path after the server (an anchor
// is ignored); localName is what MakeLocalName made of it.
std::string FolderDocumentName(std::string_view path, std::string localName);

// The link's local file below the given destination folder (a program path text ending
// with "\").
std::filesystem::path LinkLocalPath(std::string_view destination, const TDownloadLink& link);

// The same below the link's project's DestinationPath.
std::filesystem::path LinkLocalPath(const TDownloadLink& link);

// The folder every local file lies below (a program path text ending with "\") as a
// native path: the root that platform/ConfinedFile.h never leaves.
std::filesystem::path DestinationRoot(std::string_view destination);

// The link's local file opened below its project's destination without following a
// symbolic link there; raises as OpenConfinedFile does.
std::unique_ptr<TFileStream> OpenLinkFile(const TDownloadLink& link, ConfinedOpen how);

} // namespace glimar
