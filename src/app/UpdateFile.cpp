/*
 * Reads the update server's key=value description into a TUpdateFile, builds the description's
 * file name for a version, and checks what a downloaded package needs. ReadUpdateDescription loads
 * the file whole and hands the text to ParseUpdateDescription. DescriptionProblem then tells
 * whether the parsed DatFile and Sha256 allow a fetch. Sha256OfFile gives a file's digest in
 * lower-case hex, the same form as the parsed Sha256, which is lowered when it is read.
 */
#include "app/UpdateFile.h"

#include "base/TextUtils.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <sstream>

namespace glimar::app {

TUpdateFile ParseUpdateDescription(std::string_view text) {
    TUpdateFile description;
    bool existsGiven = false;
    std::string existsValue;
    // Each pass cuts off one line, and the last line needs no closing newline. A repeated key
    // keeps its last value.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only one carriage return is dropped, so a file with CRLF line ends reads like one with
        // LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        // The value is everything after the first "=", so "Changes=a=b" keeps "a=b".
        const std::string value(TrimBlanks(line.substr(equals + 1)));
        // Keys match without regard to case. Sha256 is lowered so that it reads like
        // Sha256OfFile's digest.
        if (SameText(key, "NewVersion"))
            description.NewVersion = value;
        else if (SameText(key, "Changes"))
            description.Changes = value;
        else if (SameText(key, "DatFile"))
            description.DatFile = value;
        else if (SameText(key, "FileList"))
            description.FileList = value;
        else if (SameText(key, "Sha256"))
            description.Sha256 = LowerCase(value);
        else if (SameText(key, "UpdateExists")) {
            existsGiven = true;
            existsValue = value;
        }
    }
    // Only the literal "0" means no update. "UpdateExists=" with an empty value, or "00", counts
    // as an update, and a missing key counts as none.
    description.UpdateExists = existsGiven && existsValue != "0";
    return description;
}

std::optional<TUpdateFile> ReadUpdateDescription(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // The test is bad() and not fail(). An empty file leaves nothing copied, which is no read
    // error, and parses to a description with UpdateExists false.
    if (in.bad()) return std::nullopt;
    return ParseUpdateDescription(text.str());
}

std::string UpdateFileName(std::string pattern, std::string_view version) {
    const size_t mark = pattern.find('?');
    // Only the first "?" is replaced, and a pattern without one comes back unchanged. For example,
    // "upd?.ini" with "2.1" gives "upd2.1.ini".
    if (mark != std::string::npos) pattern.replace(mark, 1, version);
    return pattern;
}

std::string DescriptionProblem(const TUpdateFile& description) {
    const std::string& name = description.DatFile;
    if (name.empty()) return "it names no package (no \"DatFile\" line)";
    // The name becomes a file of the update folder: nothing may lead out of it.
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "its package name \"" + name + "\" is not a plain file name";
    const std::string& sum = description.Sha256;
    // A SHA-256 is 32 bytes, so it takes 64 hex digits. isxdigit also accepts upper case, though
    // the parser has already lowered the text.
    const bool hex = sum.size() == 64 && std::all_of(sum.begin(), sum.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex) return "it gives no SHA-256 checksum of the package (no valid \"Sha256\" line)";
    return {};
}

std::string Sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EStreamError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno),
                           errno);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw EStreamError("Cannot compute the checksum of \"" + file.string() + "\"");
    std::array<char, 65536> buffer{};
    // Reads in 64 KiB blocks. The last read stops short at end of file and sets failbit, so gcount
    // still carries the final partial block and the loop then ends.
    while (in) {
        in.read(buffer.data(), buffer.size());
        if (in.gcount() > 0)
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // Only bad() marks a read failure, because the eof and fail bits from the last short read are
    // expected.
    if (in.bad())
        throw EStreamError("Cannot read file \"" + file.string() + "\". " + std::strerror(errno),
                           errno);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // For SHA-256, length comes back as 32, which gives 64 characters below, high nibble first.
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

} // namespace glimar::app
