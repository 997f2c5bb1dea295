/*
 * Tests the tagged value stream. TValueWriter writes each value as a one-byte type tag plus
 * payload into a TMemoryStream, and TValueReader reads the same bytes back. Integers take the
 * narrowest tag that holds them, and strings switch to a long form past 255 bytes. Doubles convert
 * both ways through ten-byte extended values. Truncated or mistyped input raises
 * EValueStreamError.
 */
#include "project/ValueStream.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace glimar;

namespace {

// Builds a byte string from integers, each cast to char, so tables can list bytes numerically,
// including those above 0x7F.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes)
        text += static_cast<char>(byte);
    return text;
}

// Runs the given writes against a fresh memory stream and returns every byte they produced.
template <typename Write>
std::string Written(Write&& write) {
    TMemoryStream stream;
    TValueWriter writer(stream);
    write(writer);
    return stream.Data();
}

} // namespace

TEST(ValueStream, IntegersTakeTheSmallestTag) {
    struct Case {
        int64_t value;
        std::string bytes;
    };
    // Values sit on both sides of each width boundary. For example, 127 and -128 still fit the
    // smallest form while 128 needs the next, and 2147483648 is the first value beyond 32 bits.
    const Case cases[] = {
        {0, Bytes({2, 0})},
        {127, Bytes({2, 0x7F})},
        {-128, Bytes({2, 0x80})},
        {128, Bytes({3, 0x80, 0})},
        {-32768, Bytes({3, 0x00, 0x80})},
        {32768, Bytes({4, 0x00, 0x80, 0, 0})},
        {-2147483647 - 1, Bytes({4, 0, 0, 0, 0x80})},
        {2147483648LL, Bytes({19, 0, 0, 0, 0x80, 0, 0, 0, 0})},
        {5'000'000'000LL, Bytes({19, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string bytes = Written([&](TValueWriter& w) { w.WriteInt64(c.value); });
        EXPECT_EQ(bytes, c.bytes);
        TMemoryStream stream(bytes);
        EXPECT_EQ(TValueReader(stream).ReadInt64(), c.value);
        // Values that fit in 32 bits must encode identically through WriteInteger and WriteInt64.
        if (c.value == static_cast<int32_t>(c.value)) {
            EXPECT_EQ(Written([&](TValueWriter& w) { w.WriteInteger(int32_t(c.value)); }), bytes);
        }
    }
}

TEST(ValueStream, StringsUpTo255BytesAreShort) {
    // 255 bytes is the longest short string; one byte more forces the long form.
    const std::string exactly255(255, 'a'), longer(256, 'b');
    const std::string shortForm = Written([&](TValueWriter& w) { w.WriteString(exactly255); });
    const std::string longForm = Written([&](TValueWriter& w) { w.WriteString(longer); });
    EXPECT_EQ(shortForm.substr(0, 2), Bytes({6, 255}));
    EXPECT_EQ(longForm.substr(0, 5), Bytes({12, 0, 1, 0, 0}));
    TMemoryStream stream(shortForm + longForm);
    TValueReader reader(stream);
    EXPECT_EQ(reader.ReadString(), exactly255);
    EXPECT_EQ(reader.ReadString(), longer);
    // Both strings read back in order and use up the data exactly.
    EXPECT_TRUE(reader.AtEnd());
}

TEST(ValueStream, ExtendedValuesConvertBothWays) {
    struct Case {
        double value;
        std::string bytes;
    };
    const Case cases[] = {
        {0.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {1.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
        {-2.5, Bytes({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0})},
        {0.97, Bytes({0, 0x50, 0xB8, 0x1E, 0x85, 0xEB, 0x51, 0xF8, 0xFE, 0x3F})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // ExtendedBytes holds the ten-byte extended form of a double.
        const ExtendedBytes bytes = DoubleToExtended(c.value);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        EXPECT_EQ(ExtendedToDouble(bytes), c.value);
    }
    // These values have no table entry, but a subnormal, a large negative, an inexact fraction and
    // infinity must all survive the round trip unchanged.
    for (double value : {1e-310, -1e300, 123456.789, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(ExtendedToDouble(DoubleToExtended(value)), value);
    }
    // NaN is checked with isnan because it never compares equal to itself.
    EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
    // Beyond the double range an extended value becomes infinite, never garbage.
    const ExtendedBytes huge = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F};
    EXPECT_TRUE(std::isinf(ExtendedToDouble(huge)));
}

TEST(ValueStream, ReadErrorsAreValueStreamErrors) {
    // Each input must make ReadString throw EValueStreamError: an empty input, a value of another
    // type, or a truncated one, including a length claim far beyond the data.
    const std::string cases[] = {
        Bytes({}),                                // nothing at all
        Bytes({9}),                               // a boolean where a string belongs
        Bytes({6, 5, 'a', 'b'}),                  // short string ending early
        Bytes({12, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}), // a length far beyond the data
        Bytes({4, 1, 2}),                         // integer ending early
    };
    for (const std::string& bytes : cases) {
        TMemoryStream stream(bytes);
        EXPECT_THROW(TValueReader(stream).ReadString(), EValueStreamError);
    }
    TMemoryStream boolean(Bytes({6, 0}));
    // Other readers check the tag too. A string tag where a boolean belongs fails, and so does a
    // lone byte with nothing after it when a date is read.
    EXPECT_THROW(TValueReader(boolean).ReadBoolean(), EValueStreamError);
    TMemoryStream date(Bytes({5}));
    EXPECT_THROW(TValueReader(date).ReadDate(), EValueStreamError);
}
