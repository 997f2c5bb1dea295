#include "platform/TextEncoding.h"

#include "base/TextUtils.h"

#include <cerrno>
#include <iconv.h>

namespace glimar {

std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset) {
    const std::string from(charset);
    iconv_t converter = iconv_open("UTF-8", from.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        const size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // An undefined or cut-off sequence: one replacement character for its first byte.
        AppendUtf8(out, 0xFFFD);
        ++in;
        --inLeft;
    }
    // A set with shift states may owe a last sequence that returns to its initial state.
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    iconv_close(converter);
    return out;
}

} // namespace glimar
