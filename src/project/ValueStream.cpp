/*
 * Encodes and decodes the tagged values of the project files over a TStream. TValueWriter writes
 * one tag byte and then the value's little-endian bytes, choosing the narrowest integer or string
 * form. TValueReader reads that layout back and throws EValueStreamError on a wrong tag or an
 * early end. Floats are stored as 80-bit extended values converted by bit manipulation, and dates
 * as a double's raw bits. Peeking reads a tag and seeks back, so the stream must allow relative
 * seeks.
 */
#include "project/ValueStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace glimar {

namespace {

// Emits the bytes lowest first on any host; the unsigned cast makes the shifts fill with zeros, so
// an int16 of -2 gives FE FF.
template <typename T>
void WriteLittleEndian(TStream& stream, T value) {
    uint8_t bytes[sizeof(T)];
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    stream.WriteBuffer(bytes, sizeof bytes);
}

// Rebuilds the unsigned bits lowest byte first, and the final cast restores the sign, so FE FF
// read as int16_t is -2.
template <typename T>
T FromLittleEndian(const uint8_t* bytes) {
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        bits |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    }
    return static_cast<T>(bits);
}

double BitsToDouble(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t DoubleToBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// Rebiases the exponent from 1023 to 16383 and moves the 52-bit fraction under an explicit integer
// bit, so 1.0 becomes exponent 0x3FFF with mantissa 0x8000000000000000. Zero leaves both at 0 and
// keeps only its sign.
ExtendedBytes DoubleToExtended(double value) {
    const uint64_t bits = DoubleToBits(value);
    const bool negative = bits >> 63;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);

    uint16_t extendedExponent = 0;
    uint64_t mantissa = 0; // with the explicit integer bit
    // Infinity and NaN take the all-ones exponent, and the fraction is kept, so infinity has only
    // the integer bit set.
    if (exponent == 0x7FF) {
        extendedExponent = 0x7FFF;
        mantissa = (uint64_t{1} << 63) | (fraction << 11);
    } else if (exponent != 0) {
        extendedExponent = static_cast<uint16_t>(exponent - 1023 + 16383);
        mantissa = (uint64_t{1} << 63) | (fraction << 11);
    } else if (fraction != 0) {
        // A double subnormal is a normal number in the wider exponent range.
        int shift = 0;
        // Normalises until bit 52 is set; the loop ends because the fraction is non-zero here. The
        // smallest subnormal, fraction 1, gets shift 52 and exponent 1 - 1023 - 52 + 16383 =
        // 15309, which is 2^-1074.
        while (!(fraction & (uint64_t{1} << 52))) {
            fraction <<= 1;
            ++shift;
        }
        extendedExponent = static_cast<uint16_t>(1 - 1023 - shift + 16383);
        mantissa = fraction << 11;
    }
    if (negative) extendedExponent |= 0x8000;

    ExtendedBytes bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
    bytes[8] = static_cast<uint8_t>(extendedExponent);
    bytes[9] = static_cast<uint8_t>(extendedExponent >> 8);
    return bytes;
}

// Scales the mantissa as a whole integer by 2^(exponent - 16383 - 63), so 2^63 at exponent 0x3FFF
// gives 1.0. Converting the 64-bit mantissa to double keeps only 53 significant bits.
double ExtendedToDouble(const ExtendedBytes& bytes) {
    const uint64_t mantissa = FromLittleEndian<uint64_t>(bytes.data());
    const uint16_t signAndExponent = FromLittleEndian<uint16_t>(bytes.data() + 8);
    const bool negative = signAndExponent & 0x8000;
    const int exponent = signAndExponent & 0x7FFF;
    double magnitude;
    if (exponent == 0x7FFF) {
        // Shifting out the integer bit leaves only the fraction: zero means infinity, and anything
        // else becomes a NaN without its payload.
        magnitude = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::quiet_NaN();
    } else if (mantissa == 0) {
        // A zero mantissa is zero at any exponent, and applying the sign afterwards keeps negative
        // zero.
        magnitude = 0;
    } else {
        // ldexp handles overflow to infinity and underflow to subnormals; an extended
        // denormal (exponent 0) has the scale of exponent 1.
        magnitude = std::ldexp(static_cast<double>(mantissa), std::max(exponent, 1) - 16383 - 63);
    }
    return negative ? -magnitude : magnitude;
}

void TValueWriter::WriteTag(ValueTag tag) {
    const auto byte = static_cast<uint8_t>(tag);
    stream_.WriteBuffer(&byte, 1);
}

void TValueWriter::WriteBoolean(bool value) {
    WriteTag(value ? ValueTag::True : ValueTag::False);
}

// Picks the narrowest form by range: 100 gets tag Int8 and one byte, 200 gets tag Int16 and C8 00,
// and 40000 gets tag Int32.
void TValueWriter::WriteInteger(int32_t value) {
    if (value >= -128 && value <= 127) {
        WriteTag(ValueTag::Int8);
        WriteLittleEndian(stream_, static_cast<int8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
        WriteTag(ValueTag::Int16);
        WriteLittleEndian(stream_, static_cast<int16_t>(value));
    } else {
        WriteTag(ValueTag::Int32);
        WriteLittleEndian(stream_, value);
    }
}

// Values that fit in 32 bits go through WriteInteger, so ReadInteger can read them back; only
// wider values get the Int64 tag.
void TValueWriter::WriteInt64(int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
        WriteInteger(static_cast<int32_t>(value));
        return;
    }
    WriteTag(ValueTag::Int64);
    WriteLittleEndian(stream_, value);
}

void TValueWriter::WriteString(std::string_view value) {
    if (value.size() <= 255) {
        WriteTag(ValueTag::String);
        WriteLittleEndian(stream_, static_cast<uint8_t>(value.size()));
    } else {
        WriteTag(ValueTag::LString);
        WriteLittleEndian(stream_, static_cast<int32_t>(value.size()));
    }
    stream_.WriteBuffer(value.data(), value.size());
}

// Stores the double's raw bits, unlike WriteFloat, which converts to extended.
void TValueWriter::WriteDate(double value) {
    WriteTag(ValueTag::Date);
    WriteLittleEndian(stream_, DoubleToBits(value));
}

void TValueWriter::WriteFloat(double value) {
    WriteTag(ValueTag::Extended);
    const ExtendedBytes bytes = DoubleToExtended(value);
    stream_.WriteBuffer(bytes.data(), bytes.size());
}

// The size is taken once, and ReadString and AtEnd measure against it, so bytes added to the
// stream afterwards are not counted.
TValueReader::TValueReader(TStream& stream) : stream_(stream), size_(stream.Size()) {}

void TValueReader::ReadBytes(void* buffer, size_t count) {
    if (stream_.Read(buffer, count) != count) {
        throw EValueStreamError("Unexpected end of the value stream");
    }
}

ValueTag TValueReader::ReadTag() {
    uint8_t byte;
    ReadBytes(&byte, 1);
    return static_cast<ValueTag>(byte);
}

// Leaves the position on the tag, so the next read sees it again; an exhausted stream still throws
// from ReadTag.
ValueTag TValueReader::PeekTag() {
    const ValueTag tag = ReadTag();
    stream_.Seek(-1, SeekOrigin::Current);
    return tag;
}

void TValueReader::WrongTag(ValueTag tag) {
    throw EValueStreamError("Invalid value tag " + std::to_string(static_cast<int>(tag)) +
                            " in the value stream");
}

bool TValueReader::ReadBoolean() {
    const ValueTag tag = ReadTag();
    if (tag == ValueTag::True) return true;
    if (tag == ValueTag::False) return false;
    WrongTag(tag);
}

int64_t TValueReader::ReadInt64() {
    const ValueTag tag = PeekTag();
    // Other tags go to ReadInteger, which reads the tag again and rejects any tag that is not an
    // integer form.
    if (tag != ValueTag::Int64) return ReadInteger();
    ReadTag();
    uint8_t bytes[8];
    ReadBytes(bytes, sizeof bytes);
    return FromLittleEndian<int64_t>(bytes);
}

// Narrower forms sign-extend on return, so FF under Int8 reads as -1, not 255.
int32_t TValueReader::ReadInteger() {
    const ValueTag tag = ReadTag();
    uint8_t bytes[4];
    switch (tag) {
    case ValueTag::Int8:
        ReadBytes(bytes, 1);
        return FromLittleEndian<int8_t>(bytes);
    case ValueTag::Int16:
        ReadBytes(bytes, 2);
        return FromLittleEndian<int16_t>(bytes);
    case ValueTag::Int32:
        ReadBytes(bytes, 4);
        return FromLittleEndian<int32_t>(bytes);
    default:
        WrongTag(tag);
    }
}

std::string TValueReader::ReadString() {
    const ValueTag tag = ReadTag();
    uint32_t length;
    if (tag == ValueTag::String) {
        uint8_t byte;
        ReadBytes(&byte, 1);
        length = byte;
    } else if (tag == ValueTag::LString) {
        uint8_t bytes[4];
        ReadBytes(bytes, sizeof bytes);
        length = FromLittleEndian<uint32_t>(bytes);
    } else {
        WrongTag(tag);
    }
    // Checked before allocating: a damaged length must not become a huge allocation.
    if (length > static_cast<uint64_t>(size_ - stream_.Position())) {
        throw EValueStreamError("Unexpected end of the value stream");
    }
    std::string value(length, '\0');
    ReadBytes(value.data(), length);
    return value;
}

double TValueReader::ReadDate() {
    const ValueTag tag = ReadTag();
    if (tag != ValueTag::Date) WrongTag(tag);
    uint8_t bytes[8];
    ReadBytes(bytes, sizeof bytes);
    return BitsToDouble(FromLittleEndian<uint64_t>(bytes));
}

double TValueReader::ReadFloat() {
    const ValueTag tag = ReadTag();
    // Only the Extended tag is accepted, so an integer where a float belongs is an error, not a
    // conversion.
    if (tag != ValueTag::Extended) WrongTag(tag);
    ExtendedBytes bytes;
    ReadBytes(bytes.data(), bytes.size());
    return ExtendedToDouble(bytes);
}

void TValueReader::ReadListBegin() {
    const ValueTag tag = ReadTag();
    if (tag != ValueTag::List) WrongTag(tag);
}

bool TValueReader::EndOfList() {
    // Consumes only a Null tag; any other tag leaves the position on the element for the caller to
    // read.
    if (PeekTag() != ValueTag::Null) return false;
    ReadTag();
    return true;
}

} // namespace glimar
