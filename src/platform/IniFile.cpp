/*
 * Parses a settings text into the lines before any section and an ordered list of sections,
 * keeping comments, blank lines and junk lines word for word so that Text writes the file back
 * close to how it was read. Every typed reader and writer goes through ReadString or WriteString,
 * which look sections up through Find or FindOrAdd and compare names by SameText after
 * OneTrimmedLine has normalized them. The constructor loads the file once, and UpdateFile saves it
 * through Text and SavePrivateFile.
 */
#include "platform/IniFile.h"

#include "base/TextUtils.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace glimar {

namespace fs = std::filesystem;

namespace {

// A carriage return left by a line break of another system is a blank here too.
constexpr std::string_view kBlanks = " \t\r";

std::string OneLine(std::string_view text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

// Names and values as stored: on one line, trimmed.
std::string OneTrimmedLine(std::string_view name) {
    // Lookup names get the same normalizing as stored names, so " Net\r" finds the section "Net".
    const std::string line = OneLine(name);
    return std::string(TrimBlanks(line, kBlanks));
}

bool IsBlankLine(std::string_view line) {
    return TrimBlanks(line, kBlanks).empty();
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    // Read in binary so CRs reach SetText, which strips them; a missing file leaves the object
    // empty but keeps fileName_ for UpdateFile.
    std::ifstream in(NativePath(fileName_), std::ios::binary);
    if (!in) return;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    SetText(text);
}

void TIniFile::SetText(std::string_view text) {
    // Cleared first, so SetText replaces the content and never merges into it.
    preamble_.clear();
    sections_.clear();
    // A loop, so repeated byte order marks are all removed.
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line with no LF is still read, and a final LF adds no empty line, because the
        // loop ends once text is empty.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (line.ends_with('\r'))
            line.remove_suffix(1);

        const std::string_view trimmed = TrimBlanks(line, kBlanks);
        // The name runs from "[" to the first "]", or to the end when there is none, and anything
        // after the "]" is dropped: "[ Net ] ; x" gives "Net". Text rewrites the header as
        // "[Net]". A repeated header makes a second Section, which Find never reaches.
        if (trimmed.starts_with('[')) {
            const size_t close = trimmed.find(']');
            const std::string_view name = trimmed.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            sections_.push_back({std::string(TrimBlanks(name, kBlanks)), {}});
            continue;
        }
        // A non-entry keeps its raw, untrimmed line so Text gives it back unchanged.
        Line entry{{}, std::string(line)};
        const size_t equals = trimmed.find('=');
        // An entry needs a "=", must not start with ";" and must have a non-blank key; "=x" stays
        // a plain line. The key ends at the first "=", so "Proxy Port = a=b " gives key "Proxy
        // Port" and value "a=b".
        if (equals != std::string_view::npos && !trimmed.starts_with(';') &&
            !TrimBlanks(trimmed.substr(0, equals), kBlanks).empty()) {
            entry.key = std::string(TrimBlanks(trimmed.substr(0, equals), kBlanks));
            entry.value = std::string(TrimBlanks(trimmed.substr(equals + 1), kBlanks));
        }
        if (sections_.empty()) {
            // Lines before the first section are kept only as raw text, so a "Key=Value" line
            // there is written back but can never be read.
            preamble_.push_back(std::string(line));
        } else {
            sections_.back().lines.push_back(std::move(entry));
        }
    }
}

std::string TIniFile::Text() const {
    std::string text;
    for (const std::string& line : preamble_)
        text += line + "\n";
    // Sections are parted by one blank line unless the file already has one there.
    bool needGap = false;
    for (const Section& section : sections_) {
        if (needGap) text += "\n";
        text += "[" + section.name + "]\n";
        needGap = true;
        for (const Line& line : section.lines) {
            text += line.key.empty() ? line.value : line.key + "=" + line.value;
            text += "\n";
            // A section that ends in a blank line sets needGap to false and so gets no second
            // blank before the next header; a section with no lines keeps needGap true, and a
            // comment line sets it.
            needGap = !line.key.empty() || !IsBlankLine(line.value);
        }
    }
    return text;
}

const TIniFile::Section* TIniFile::Find(std::string_view section) const {
    const std::string name = OneTrimmedLine(section);
    for (const Section& candidate : sections_) {
        // Returns the first section of the name; a later duplicate is never found.
        if (SameText(candidate.name, name)) return &candidate;
    }
    return nullptr;
}

TIniFile::Section& TIniFile::FindOrAdd(std::string_view section) {
    const std::string name = OneTrimmedLine(section);
    for (Section& candidate : sections_) {
        if (SameText(candidate.name, name)) return candidate;
    }
    // A new section goes at the end of the file under the normalized name.
    sections_.push_back({name, {}});
    return sections_.back();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    const std::string name = OneTrimmedLine(key);
    if (const Section* found = Find(section)) {
        for (const Line& line : found->lines) {
            // The first matching entry wins; the test for an empty key keeps a key that normalizes
            // to "" from matching any non-entry line.
            if (!line.key.empty() && SameText(line.key, name)) return line.value;
        }
    }
    return std::string(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string name = OneTrimmedLine(key);
    const std::string text = OneTrimmedLine(value);
    Section& target = FindOrAdd(section);
    for (Line& line : target.lines) {
        if (!line.key.empty() && SameText(line.key, name)) {
            // Only the first matching entry is changed; later duplicates keep their old values.
            line.value = text;
            return;
        }
    }
    // New keys go after the section's last entry, before the blank lines that part it
    // from the next section.
    auto at = target.lines.end();
    // For the lines [a=1, "", ""] the new entry goes at index 1, giving [a=1, b=2, "", ""]; a
    // comment line stops the walk, so the entry goes after it.
    while (at != target.lines.begin() && std::prev(at)->key.empty() &&
           IsBlankLine(std::prev(at)->value))
        --at;
    target.lines.insert(at, Line{name, text});
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const std::string text = ReadString(section, key, "");
    std::string_view digits = text;
    // from_chars takes a "-" but no "+"; a sign must be followed by a digit.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The second test rejects "+-5", which from_chars would read as -5 once the "+" is gone; "+"
    // alone leaves digits empty and gives the default.
    if (digits.empty() || (text.starts_with('+') && !IsAsciiDigit(digits.front())))
        return defaultValue;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text ("5x", "1 2") and out-of-range values ("3000000000") both give the default;
    // leading blanks were already trimmed away by SetText.
    if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
    return value;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // "2" reads as true, while "yes" is no integer and gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
    return Find(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const std::string name = OneTrimmedLine(key);
    // Only the keys of the first section of that name are searched, the same entries ReadString
    // would see.
    const std::vector<std::string> keys = ReadSection(section);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return SameText(k, name); });
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* found = Find(section)) {
        for (const Line& line : found->lines) {
            if (!line.key.empty()) keys.push_back(line.key);
        }
    }
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        // Sections whose names differ only in case collapse to the first spelling: "[Net]" and
        // "[NET]" give "Net" once.
        const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return SameText(name, section.name);
        });
        if (!seen) names.push_back(section.name);
    }
    return names;
}

void TIniFile::EraseSection(std::string_view section) {
    const std::string name = OneTrimmedLine(section);
    // Removes every section of that name, including the duplicates that Find never reaches.
    std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, name); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    const std::string sectionName = OneTrimmedLine(section);
    const std::string name = OneTrimmedLine(key);
    // Unlike WriteString, deletes matching entries in every section of that name, and all of them,
    // not just the first.
    for (Section& s : sections_) {
        if (!SameText(s.name, sectionName)) continue;
        std::erase_if(s.lines, [&](const Line& line) {
            return !line.key.empty() && SameText(line.key, name);
        });
    }
}

void TIniFile::UpdateFile() const {
    const std::string folder = ExtractFilePath(fileName_);
    // The folders are made first so that the save has somewhere to write; a failure here is not
    // checked, so any error is reported by SavePrivateFile.
    if (!folder.empty()) ForcePrivateDirectories(folder);
    // The file may hold the proxy and dial-up passwords.
    SavePrivateFile(NativePath(fileName_), Text());
}

void WriteRectToIni(TIniFile& ini, std::string_view section, std::string_view prefix,
                    const TRect& rect) {
    const std::string name(prefix);
    // The prefix "Main" gives the keys "Main.Top", "Main.Left", "Main.Right" and "Main.Bottom".
    ini.WriteInteger(section, name + ".Top", rect.Top);
    ini.WriteInteger(section, name + ".Left", rect.Left);
    ini.WriteInteger(section, name + ".Right", rect.Right);
    ini.WriteInteger(section, name + ".Bottom", rect.Bottom);
}

TRect ReadRectFromIni(const TIniFile& ini, std::string_view section, std::string_view prefix) {
    const std::string name(prefix);
    TRect rect;
    // A missing or non-integer value reads as 0 for that side alone.
    rect.Top = ini.ReadInteger(section, name + ".Top", 0);
    rect.Left = ini.ReadInteger(section, name + ".Left", 0);
    rect.Right = ini.ReadInteger(section, name + ".Right", 0);
    rect.Bottom = ini.ReadInteger(section, name + ".Bottom", 0);
    return rect;
}

} // namespace glimar
