// Points the links of arbitrary saved pages (the first byte picks page or style sheet) at
// other texts: the walk must stay inside the page, every value it reports must lie inside
// its tag, and pointing the links back must give the page's bytes again, so a damaged or
// hand-edited page is never cut or changed beyond its links.
#include "fuzz/FuzzCheck.h"
#include "parsing/SavedPageLinks.h"

#include <cstdint>
#include <string>

using namespace glimar;
using namespace glimar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const bool styleSheet = bytes[0] % 2;
    const std::string page(reinterpret_cast<const char*>(bytes) + 1, size - 1);

    size_t last = 0;
    ForEachAttributeValue(page, [&](const TAttributeValue& value) {
        Check(value.Begin <= value.End && value.End <= page.size(), "value outside the page");
        Check(value.Begin >= last, "values out of page order");
        last = value.End;
    });

    // Targets that no page of the corpus holds as text, so that going back is exact.
    const TLinkTargets out = {{"a.html", "http://x.test/\x01"
                                         "a"},
                              {"b.png", "sub/\x02"
                                        "b.png"}};
    const TLinkTargets back = {{"http://x.test/\x01"
                                "a",
                                "a.html"},
                               {"sub/\x02"
                                "b.png",
                                "b.png"}};
    std::string text = page;
    const TRepointResult there = RepointLinks(text, styleSheet, out);
    Check(there.Replaced > 0 || text == page, "a page without replacements changed");
    Check(text.size() <= page.size() * 16 + 4096, "pointed page out of proportion");
    std::string again = text;
    RepointLinks(again, styleSheet, back);
    if (page.find('\x01') == std::string::npos && page.find('\x02') == std::string::npos &&
        page.find('&') == std::string::npos && page.find('\\') == std::string::npos)
        Check(again == page, "pointing back did not give the page again");
    return 0;
}
