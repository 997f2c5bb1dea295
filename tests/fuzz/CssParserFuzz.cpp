// Scans arbitrary style sheets whole and in pieces whose size the first byte picks: both must
// find the same addresses, inside the text, never in front of what was settled; each address
// must read back as itself once escaped. Then the page parser reads the sheet as a document
// of a project in a temporary folder (the second byte picks offline or mirror mode), whole
// and in the same pieces: both must save the same bytes and links, mirror mode the sheet
// unchanged, and every link's file must lie below the destination.
#include "base/TextUtils.h"
#include "fuzz/ParserRun.h"
#include "parsing/CssParser.h"
#include "parsing/HTMLParser.h"
#include "platform/Paths.h"
#include "project/LocalPath.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace glimar;

using namespace glimar::fuzz;

namespace {

std::string Describe(const std::vector<TCssLink>& links) {
    std::string text;
    for (const TCssLink& link : links)
        text += std::to_string(link.Begin) + "-" + std::to_string(link.End) + link.Quote +
                link.URL + "\n";
    return text;
}

void CheckScanner(const std::string& css, size_t piece) {
    const std::vector<TCssLink> whole = FindCssLinks(css);
    for (const TCssLink& link : whole) {
        Check(link.Begin <= link.End && link.End <= css.size(), "address outside the text");
        Check(link.Quote == 0 || link.Quote == '"' || link.Quote == '\'', "odd quote");
        Check(!link.URL.empty() && link.URL[0] != '#', "empty or same-document address");
        Check(!StartsText("data:", link.URL), "inline data taken for an address");
        if (link.URL.find('\0') != std::string::npos) continue; // CSS cannot write a NUL
        const std::string quote = link.Quote ? std::string(1, link.Quote) : "";
        const std::string again =
            "a{b:url(" + quote + CssEscape(link.URL, link.Quote) + quote + ")}";
        const std::vector<TCssLink> read = FindCssLinks(again);
        Check(read.size() == 1 && read[0].URL == link.URL, "escaped address reads back otherwise");
    }

    TCssScanner scanner;
    std::vector<TCssLink> found;
    size_t settled = 0;
    for (size_t fed = 0; fed < css.size();) {
        fed = std::min(css.size(), fed + piece);
        const size_t before = found.size();
        scanner.Scan(std::string_view(css).substr(0, fed), found);
        Check(scanner.Position() == fed, "scan stopped before the end of the text");
        Check(scanner.Settled() >= settled && scanner.Settled() <= fed, "settled moved back");
        for (size_t i = before; i < found.size(); ++i)
            Check(found[i].Begin >= settled, "address in front of the settled text");
        settled = scanner.Settled();
    }
    Check(Describe(found) == Describe(whole), "pieces found other addresses");
}

struct Result {
    std::string saved;
    std::string links;
};

Result ParseSheet(const std::string& css, size_t piece, TProjectMode mode) {
    TDownloadProject project;
    project.ProjectMode = mode;
    project.MirroringMode = 2;
    project.StartServer = "http://www.host.com/";
    project.DestinationPath = SystemPathText(Folder() / "site") + "\\";

    auto start = std::make_unique<TDownloadLink>(&project);
    start->SetServer("http://www.host.com/");
    start->Path = "css/site.css?v=1";
    start->LocalFileName = "css\\site.css,v=1";
    start->ContentType = "text/css";
    TDownloadLink* sheet = start.get();
    project.Links.Add(std::move(start));

    Result result;
    result.saved = ParseInPieces(*sheet, css, piece);
    CheckFilesBelow(project, Folder() / "site");
    project.Links.ForEach([&](TDownloadLink* link) {
        result.links += link->URL() + "|" + link->LocalFileName + "|" + link->Anchor + "|" +
                        std::to_string(link->ReferencedBy.size()) + "\n";
    });
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2 || size > 64 * 1024) return 0;
    const size_t piece = 1 + bytes[0] % 64;
    const TProjectMode mode = bytes[1] % 2 ? pmMirror : pmOffline;
    const std::string css(reinterpret_cast<const char*>(bytes) + 2, size - 2);

    CheckScanner(css, piece);

    const Result whole = ParseSheet(css, std::max<size_t>(css.size(), 1), mode);
    const Result pieces = ParseSheet(css, piece, mode);
    Check(pieces.saved == whole.saved, "pieces saved other bytes");
    Check(pieces.links == whole.links, "pieces gave other links");
    if (mode == pmMirror) Check(whole.saved == css, "mirror mode changed the sheet");
    Check(whole.saved.size() <= css.size() * 8 + 4096, "saved sheet out of proportion");
    return 0;
}
