#pragma once
// Undoes a Content-Encoding the server applied although nobody asked for it (gzip, deflate),
// piece by piece as the body arrives, so that a page is parsed and saved as its text.
#include "base/Exception.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace glimar {

// A body that does not decode: the message says why.
class EDecodeError : public Exception {
public:
    using Exception::Exception;
};

class TContentDecoder {
public:
    using TSink = std::function<void(const char* data, size_t length)>;

    // The decoder for a Content-Encoding value, or none when the client does not undo it.
    static std::unique_ptr<TContentDecoder> For(std::string_view encoding);

    ~TContentDecoder();
    TContentDecoder(const TContentDecoder&) = delete;
    TContentDecoder& operator=(const TContentDecoder&) = delete;

    const std::string& Encoding() const { return encoding_; }
    // Decodes one piece and hands what it yields to sink, in pieces of at most 16 KB.
    // Raises EDecodeError.
    void Feed(const char* data, size_t length, const TSink& sink);
    // The body ended: raises EDecodeError when it stopped inside the encoded stream.
    void Finish(const TSink& sink);

private:
    struct TState;
    explicit TContentDecoder(std::string encoding);
    void Start(bool raw);
    void Inflate(const char* data, size_t length, const TSink& sink);

    std::string encoding_;
    std::unique_ptr<TState> state_;
    bool started_ = false;
    bool ended_ = false;
    std::string head_; // deflate: the first bytes, until they tell whether a zlib header leads
};

} // namespace glimar
