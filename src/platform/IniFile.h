#pragma once
// The settings files: "[Section]" lines followed by "Key=Value" lines. Section and key
// names are kept as first written ("Number Of Tries", "TimeOut-Length") and looked up
// without regard to ASCII case, as the settings files always were. The whole file is held
// in memory; changes reach the disk only through UpdateFile, which replaces the file
// atomically.
#include "base/Exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace glimar {

class TIniFile {
public:
    // Reads the file (a program path text; "\" or "/"). A missing or unreadable file reads
    // as empty. Lines ending in CR LF and a leading UTF-8 byte order mark are accepted.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    // Values are read without the blanks, tabs and CRs around them; a missing key gives the
    // default.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A line break cannot live inside a line of the file, so each CR or LF of a section,
    // key or value is written as a blank.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Decimal text with an optional sign; anything else, or a value outside 32 bits, gives
    // the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);

    // Written as "1" and "0"; any integer reads, non-zero being true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The keys of a section in file order (empty when there is no such section).
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> ReadSections() const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // Replaces the file by the current content as a private file (SavePrivateFile), so a
    // failure never leaves half a file. Creates missing folders, private too.
    // Raises EStreamError "cannot write <file>: <reason>" on failure.
    void UpdateFile() const;

    // The file's text as UpdateFile writes it, and the reverse (used by the file reader).
    std::string Text() const;
    void SetText(std::string_view text);

private:
    struct Line {
        std::string key;   // empty for a line that is not an entry (comment, blank, junk)
        std::string value; // the entry's value, or the whole line of a non-entry
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    const Section* Find(std::string_view section) const;
    Section& FindOrAdd(std::string_view section);

    std::string fileName_;
    std::vector<std::string> preamble_; // lines before the first section
    std::vector<Section> sections_;
};

// A window rectangle.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TRect&) const = default;
};

// The keys prefix + ".Top", ".Left", ".Right", ".Bottom", written in this order; each reads
// with the default 0.
void WriteRectToIni(TIniFile& ini, std::string_view section, std::string_view prefix,
                    const TRect& rect);
TRect ReadRectFromIni(const TIniFile& ini, std::string_view section, std::string_view prefix);

} // namespace glimar
