#pragma once
// A stream over a string that is not a TMemoryStream, for exercising the paths that code
// takes for any other kind of stream. Header-only so that fuzz targets, which link only the
// core library, can use it too.
#include "platform/Stream.h"

#include <string>

namespace glimar::test {

class PlainStream : public TStream {
public:
    explicit PlainStream(std::string data) : bytes_(std::move(data)) {}

    size_t Read(void* buffer, size_t count) override { return bytes_.Read(buffer, count); }
    size_t Write(const void* buffer, size_t count) override { return bytes_.Write(buffer, count); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override { return bytes_.Seek(offset, origin); }
    void SetSize(int64_t size) override { bytes_.SetSize(size); }

private:
    TMemoryStream bytes_; // held, not inherited: the scanners must not see a memory stream
};

} // namespace glimar::test
