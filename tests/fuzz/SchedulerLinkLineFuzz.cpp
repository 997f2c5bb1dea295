// Drives the scheduler link's line parser with arbitrary lines: a line it takes is written
// back as a line that reads the same, and a line it refuses says why.
#include "app/SchedulerLinkLine.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string_view>

using namespace glimar::app;
using glimar::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const TLinkParse parsed = ParseLinkLine(input);
    if (!parsed.Message) {
        Check(!parsed.Error.empty(), "a refused line says why");
        return 0;
    }
    Check(input.size() <= kMaxLinkLine, "no line beyond the limit is taken");
    const std::string written = LinkLine(*parsed.Message);
    const TLinkParse again = ParseLinkLine(written);
    Check(again.Message.has_value(), "a written line is taken");
    Check(again.Message == parsed.Message, "a written line reads the same");
    if (const auto number = LinkNumber(parsed.Message->Argument))
        Check(std::to_string(*number).size() <= parsed.Message->Argument.size(),
              "a number is no longer than its text");
    return 0;
}
