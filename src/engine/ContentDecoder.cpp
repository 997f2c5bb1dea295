/*
 * Wraps a zlib inflate stream for a body that arrives in pieces. For picks a decoder by encoding
 * name, Feed starts the stream on the first data and passes the output to the sink, and Finish
 * reports a body cut off inside the stream. For deflate, the first bytes wait in head_ until two
 * of them show whether a zlib header leads. TState holds the zlib stream and releases it with the
 * decoder.
 */
#include "engine/ContentDecoder.h"

#include "base/TextUtils.h"

#include <array>
#include <zlib.h>

namespace glimar {

struct TContentDecoder::TState {
    z_stream Stream{};
    bool Open = false;
    ~TState() {
        // Open is set only after inflateInit2 succeeded, so a start that failed is never ended.
        if (Open) inflateEnd(&Stream);
    }
};

std::unique_ptr<TContentDecoder> TContentDecoder::For(std::string_view encoding) {
    // Example: " GZip " is trimmed and lowered to "gzip"; any other value, the empty one included,
    // gives null.
    const std::string name = LowerCase(std::string(TrimBlanks(encoding)));
    if (name == "gzip" || name == "x-gzip" || name == "deflate")
        return std::unique_ptr<TContentDecoder>(new TContentDecoder(name));
    return nullptr;
}

TContentDecoder::TContentDecoder(std::string encoding)
    : encoding_(std::move(encoding)), state_(std::make_unique<TState>()) {}

TContentDecoder::~TContentDecoder() = default;

void TContentDecoder::Start(bool raw) {
    // gzip: 16 + 15 reads a gzip header; deflate comes zlib-wrapped or, from some servers,
    // bare, which only its first two bytes tell apart.
    const int windowBits = encoding_ == "deflate" ? (raw ? -15 : 15) : 16 + 15;
    if (inflateInit2(&state_->Stream, windowBits) != Z_OK)
        throw EDecodeError("the decoder for Content-Encoding " + encoding_ + " cannot start");
    state_->Open = true;
    started_ = true;
}

void TContentDecoder::Feed(const char* data, size_t length, const TSink& sink) {
    if (length == 0 || ended_) return;
    if (!started_) {
        if (encoding_ != "deflate") {
            Start(false);
        } else {
            head_.append(data, length);
            if (head_.size() < 2) return;
            const auto first = static_cast<unsigned char>(head_[0]);
            const auto second = static_cast<unsigned char>(head_[1]);
            // Example: 0x78 0x9C has compression method 8, and 0x789C = 30876 = 31 × 996, so it is
            // read as zlib-wrapped; bytes that fail either test start a raw stream.
            const bool zlibHeader = (first & 0x0f) == 8 && (first * 256 + second) % 31 == 0;
            Start(!zlibHeader);
            const std::string held = std::move(head_);
            head_.clear();
            // The held bytes already include this piece, so returning here keeps it from being
            // inflated twice.
            Inflate(held.data(), held.size(), sink);
            return;
        }
    }
    Inflate(data, length, sink);
}

void TContentDecoder::Inflate(const char* data, size_t length, const TSink& sink) {
    z_stream& stream = state_->Stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(length);
    std::array<char, 16384> out;
    while (stream.avail_in > 0 && !ended_) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = out.size() - stream.avail_out;
        if (result == Z_STREAM_END) {
            if (produced > 0) sink(out.data(), produced);
            // gzip allows members one after another; what follows another stream is ignored.
            if (encoding_ != "deflate" && stream.avail_in > 0) {
                // inflateReset keeps the window bits, so the next member is read as gzip again.
                inflateReset(&stream);
                continue;
            }
            ended_ = true;
            break;
        }
        // A Z_BUF_ERROR that still produced output counts as progress; any other result but Z_OK
        // throws with zlib's message.
        if (result != Z_OK && !(result == Z_BUF_ERROR && produced > 0))
            throw EDecodeError("the body is not valid " + encoding_ + " data (" +
                               (stream.msg ? std::string(stream.msg) : "damaged stream") + ")");
        if (produced > 0) sink(out.data(), produced);
    }
    // Pending output with no input left: drain it.
    while (!ended_ && stream.avail_in == 0) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = out.size() - stream.avail_out;
        if (produced > 0) sink(out.data(), produced);
        if (result == Z_STREAM_END) ended_ = true;
        // A pass that yields nothing ends the drain, so the loop cannot spin.
        if (produced == 0 || (result != Z_OK && result != Z_STREAM_END)) break;
    }
}

void TContentDecoder::Finish(const TSink& sink) {
    // A deflate body of a single byte never gave its two bytes, so it is tried as a raw stream.
    if (!started_ && !head_.empty()) {
        const std::string held = std::move(head_);
        head_.clear();
        Start(true);
        Inflate(held.data(), held.size(), sink);
    }
    // An empty body never starts the stream, so it raises nothing.
    if (started_ && !ended_) throw EDecodeError("the body ends inside its " + encoding_ + " data");
}

} // namespace glimar
