// Parses arbitrary pages for a project in a temporary folder, once whole and once in pieces
// whose size the first byte picks; the second byte picks the project mode, the JavaScript
// mode and a destination long enough for the long-name rule. Both runs must save the same
// bytes and leave the same links in the store, and every link's file must lie below the
// destination.
#include "base/Url.h"
#include "fuzz/ParserRun.h"
#include "parsing/HTMLParser.h"
#include "platform/Paths.h"
#include "project/LocalPath.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace glimar;

using namespace glimar::fuzz;

namespace {

struct Result {
    std::string saved;
    std::string links;
};

Result Run(const std::string& html, size_t piece, uint8_t options) {
    TDownloadProject project;
    project.ProjectMode = static_cast<TProjectMode>(options % 4);
    project.JavaScriptMode = static_cast<TJavaScriptMode>(options / 4 % 3);
    project.StartServer = "http://www.host.com/";
    const std::string destination = options & 0x80 ? std::string(150, 'd') : "site";
    project.DestinationPath = SystemPathText(Folder() / destination) + "\\";

    auto start = std::make_unique<TDownloadLink>(&project);
    start->SetServer("http://www.host.com/");
    start->Path = "dir/index.html";
    start->StartDirectory = "dir/";
    start->LocalFileName = "dir\\index.html";
    start->Kind = lkPage;
    TDownloadLink* page = start.get();
    project.Links.Add(std::move(start));

    Result result;
    result.saved = ParseInPieces(*page, html, piece);
    CheckFilesBelow(project, Folder() / destination);
    project.Links.ForEach([&](TDownloadLink* link) {
        result.links += link->URL() + "|" + std::to_string(link->Kind) + "|" + link->LocalFileName +
                        "|" + link->Anchor + "|" + std::to_string(link->References.size()) + "|" +
                        std::to_string(link->ReferencedBy.size()) + "\n";
    });
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2 || size > 64 * 1024) return 0;
    const size_t piece = 1 + bytes[0] % 64;
    const uint8_t options = bytes[1];
    const std::string html(reinterpret_cast<const char*>(bytes) + 2, size - 2);

    const Result whole = Run(html, std::max<size_t>(html.size(), 1), options);
    const Result pieces = Run(html, piece, options);
    Check(pieces.saved == whole.saved, "pieces saved other bytes");
    Check(pieces.links == whole.links, "pieces gave other links");
    Check(whole.saved.size() <= html.size() * 4 + 4096, "saved page out of proportion");
    return 0;
}
