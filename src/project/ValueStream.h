#pragma once
// The tagged value stream of the project files: a plain sequence of values, each one tag
// byte and its little-endian data. Fields are known only by their position, so readers
// check every tag and every length against what the stream still holds.
#include "base/Exception.h"
#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace glimar {

enum class ValueTag : uint8_t {
    Null = 0, // end of a list
    List = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Extended = 5,
    String = 6,
    False = 8,
    True = 9,
    LString = 12,
    Date = 17,
    Int64 = 19,
};

// A wrong tag or data that ends inside a value.
class EValueStreamError : public Exception {
public:
    using Exception::Exception;
};

// 80-bit x87 extended precision, converted without relying on the platform's long double.
using ExtendedBytes = std::array<uint8_t, 10>;
ExtendedBytes DoubleToExtended(double value);
double ExtendedToDouble(const ExtendedBytes& bytes);

class TValueWriter {
public:
    explicit TValueWriter(TStream& stream) : stream_(stream) {}

    void WriteBoolean(bool value);
    // The smallest of the 8-, 16- and 32-bit forms that holds the value.
    void WriteInteger(int32_t value);
    // An enumeration as the integer of its value.
    template <typename E>
    requires std::is_enum_v<E>
    void WriteEnum(E value) { WriteInteger(static_cast<std::underlying_type_t<E>>(value)); }
    // Tag 19 only when the value does not fit in 32 bits.
    void WriteInt64(int64_t value);
    // Up to 255 bytes as a short string, longer ones as a long string.
    void WriteString(std::string_view value);
    void WriteDate(double value);
    void WriteFloat(double value); // extended
    void WriteListBegin() { WriteTag(ValueTag::List); }
    void WriteListEnd() { WriteTag(ValueTag::Null); }

private:
    void WriteTag(ValueTag tag);
    TStream& stream_;
};

class TValueReader {
public:
    explicit TValueReader(TStream& stream);

    bool ReadBoolean();
    int32_t ReadInteger(); // tags 2, 3, 4
    // An enumeration stored as an integer. The fields are bytes: a stored integer beyond a
    // byte keeps its low eight bits, and a byte that names no value loads as it is, as the
    // files have always been read; an enumeration that could not hold every byte would
    // change what such files load, so it is refused here.
    template <typename E>
    requires std::is_enum_v<E> E ReadEnum() {
        static_assert(std::is_same_v<std::underlying_type_t<E>, uint8_t>,
                      "a stored enumeration must hold every byte");
        return static_cast<E>(static_cast<uint8_t>(ReadInteger()));
    }
    int64_t ReadInt64(); // tags 2, 3, 4, 19
    std::string ReadString();
    double ReadDate();
    double ReadFloat(); // extended
    void ReadListBegin();
    // True (and consumed) when the next value is the end of the list.
    bool EndOfList();
    bool AtEnd() { return stream_.Position() >= size_; }

private:
    ValueTag ReadTag();
    ValueTag PeekTag();
    void ReadBytes(void* buffer, size_t count);
    [[noreturn]] static void WrongTag(ValueTag tag);

    TStream& stream_;
    int64_t size_;
};

} // namespace glimar
