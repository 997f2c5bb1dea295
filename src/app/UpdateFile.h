#pragma once
// The update description ("key=value" lines) the update server keeps for each version of
// the program, and the checks a downloaded package must pass before it is handed over.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimar::app {

struct TUpdateFile {
    bool UpdateExists = false; // the key is there and is not "0"
    std::string NewVersion;
    std::string Changes; // ";" separates the lines shown to the user
    std::string DatFile; // the package's file name, on the server and locally
    std::string FileList;
    std::string Sha256; // the package's SHA-256, in hex

    bool operator==(const TUpdateFile&) const = default;
};

// Reads every line; spaces around the first "=" do not count, unknown keys are skipped.
TUpdateFile ParseUpdateDescription(std::string_view text);
// A missing or unreadable file: nothing (no update known).
std::optional<TUpdateFile> ReadUpdateDescription(const std::filesystem::path& file);

// The description's name for a version: its first "?" becomes the version.
std::string UpdateFileName(std::string pattern, std::string_view version);

// Why an announced update cannot be fetched and checked (no package, a package name that
// would leave the update folder, no checksum); empty when it can.
std::string DescriptionProblem(const TUpdateFile& description);

// The file's SHA-256 in lower-case hex; raises EStreamError when it cannot be read.
std::string Sha256OfFile(const std::filesystem::path& file);

} // namespace glimar::app
