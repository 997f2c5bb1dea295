#pragma once
// Bodies as servers send them with a Content-Encoding, made with zlib itself.
#include <string>

namespace glimar::test {

// text compressed; windowBits as deflateInit2 takes them: 31 gzip, 15 zlib-wrapped deflate,
// -15 bare deflate.
std::string Compressed(const std::string& text, int windowBits);

} // namespace glimar::test
