// Undoing a Content-Encoding piece by piece: every form a server may send, in any split.
#include "engine/ContentDecoder.h"

#include "support/Compressed.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

// Collects what the sink receives: the joined output and the size of the biggest single piece,
// which the first test bounds.
struct Decoded {
    std::string Text;
    size_t LargestPiece = 0;
};

// Cuts packed into pieces of pieceSize bytes, the last one shorter (2500 bytes in pieces of 1000
// go as 1000, 1000 and 500), feeds them in order, then calls Finish with the same sink; an
// EDecodeError from either call leaves this function.
Decoded Decode(TContentDecoder& decoder, const std::string& packed, size_t pieceSize) {
    Decoded result;
    const auto sink = [&](const char* data, size_t length) {
        result.Text.append(data, length);
        result.LargestPiece = std::max(result.LargestPiece, length);
    };
    for (size_t at = 0; at < packed.size(); at += pieceSize)
        decoder.Feed(packed.data() + at, std::min(pieceSize, packed.size() - at), sink);
    decoder.Finish(sink);
    return result;
}

std::string Page() {
    std::string page;
    // Stops once the page reaches 300000 bytes, so it ends a little past that; each line differs
    // from the others by the number it carries.
    for (int i = 0; page.size() < 300000; ++i)
        page += "<p><a href=\"p" + std::to_string(i * 7919 % 100003) + ".html\">" +
                std::to_string(i) + "</a></p>\n";
    return page;
}

TEST(ContentDecoder, DecodesEveryFormInAnySplitInBoundedPieces) {
    const std::string page = Page();
    const struct {
        const char* Encoding;
        int WindowBits;
    } forms[] = {{"gzip", 31}, {"x-gzip", 31}, {"deflate", 15}, {"Deflate ", -15}};
    for (const auto& form : forms) {
        const std::string packed = test::Compressed(page, form.WindowBits);
        // One byte, 1000 bytes and the whole body at once, so the compressed data is split at
        // every kind of place, including not at all.
        for (const size_t pieceSize : {size_t{1}, size_t{1000}, packed.size()}) {
            SCOPED_TRACE(std::string(form.Encoding) + " in pieces of " + std::to_string(pieceSize));
            auto decoder = TContentDecoder::For(form.Encoding);
            ASSERT_TRUE(decoder);
            const Decoded decoded = Decode(*decoder, packed, pieceSize);
            EXPECT_EQ(decoded.Text, page);
            // Even when the whole body arrives in one Feed, no sink call may pass more than 16384
            // bytes.
            EXPECT_LE(decoded.LargestPiece, 16384u);
        }
    }
}

TEST(ContentDecoder, OnlyGzipAndDeflateAreUndone) {
    for (const char* encoding : {"", "identity", "br", "compress"})
        EXPECT_FALSE(TContentDecoder::For(encoding)) << encoding;
}

TEST(ContentDecoder, ABodyThatDoesNotDecodeFails) {
    const std::string packed = test::Compressed("<html>a page of some length</html>", 31);
    const struct {
        const char* Name;
        const char* Encoding;
        std::string Body;
        const char* Why;
    } cases[] = {
        {"not gzip at all", "gzip", "<html>plain</html>", "is not valid gzip data"},
        {"cut short", "gzip", packed.substr(0, packed.size() / 2), "ends inside its gzip data"},
        {"one byte of deflate", "deflate", "x", "deflate data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoder = TContentDecoder::For(c.Encoding);
        try {
            // Pieces of 3 bytes; only an EDecodeError is caught, so any other exception fails the
            // test, and its text must name why.
            Decode(*decoder, c.Body, 3);
            ADD_FAILURE() << "decoded";
        } catch (const EDecodeError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Why), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace glimar
