// Drives the local web server's address mapping with arbitrary request targets and checks
// that an address it serves names only ordinary names below the copy, and that an address
// built from a local name maps back to that name.
#include "fuzz/FuzzCheck.h"
#include "webserv/ViewRequest.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace glimar::webserv;
using glimar::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const std::string& target :
         {std::string(input), "/view/Projects/Site,/" + std::string(input)}) {
        const TViewRequest request = MapViewTarget(target);
        if (request.Outcome == TViewOutcome::Refused) {
            Check(request.Segments.empty(), "a refused address names no file");
            Check(!request.Reason.empty(), "a refusal says why");
        }
        if (request.Outcome != TViewOutcome::Serve) continue;
        Check(!request.Segments.empty() || request.Folder, "a served address names something");
        for (const std::string& segment : request.Segments) {
            Check(!segment.empty(), "no empty name");
            Check(segment != "." && segment != "..", "no dot name");
            Check(segment.find('\\') == std::string::npos, "no backslash");
            Check(segment.find('/') == std::string::npos, "no separator inside a name");
            Check(segment.find('\0') == std::string::npos, "no NUL");
        }
    }
    // A local name without dot names, empty names and backslashes survives the round trip.
    const std::string escaped = EscapePathForAddress(input);
    const TViewRequest back = MapViewTarget("/view/Projects/Site,/" + escaped);
    if (back.Outcome == TViewOutcome::Serve && !back.Folder) {
        std::string joined;
        for (const std::string& segment : back.Segments)
            joined += (joined.empty() ? "" : "/") + segment;
        Check(joined == input, "an escaped local name maps back to itself");
    }
    Check(ContentTypeOf(input).find('/') != std::string::npos, "a content type has a slash");
    return 0;
}
