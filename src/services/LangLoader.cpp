/*
 * Reads language files and keeps track of the current language. TLangLoader lists the .lng files
 * across the language folders. SelectLanguage turns a name into one file, has TLanguage parse its
 * number=text lines into a map, and copies those strings into the message table. The table is
 * reset before each attempt, so a failed switch leaves the built-in texts in place.
 */
#include "services/LangLoader.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "platform/Paths.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace glimar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".lng";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A string number: decimal digits only, small enough for an int.
bool ParseNumber(std::string_view text, int& number) {
    // Nine digits at most keeps the value at or below 999999999, under the limit of a 32-bit int;
    // signs and blanks fail the digit test, so the caller trims first.
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    number = value;
    return true;
}

// "\n" is a line break and "\\" a backslash; any other backslash stays as written, so texts
// with paths need no doubling.
std::string Unescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone trailing backslash, or one before any other character as in "\t", is copied as
        // written.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            result += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

void TLanguage::Load() {
    std::error_code error;
    // A directory or a missing path is rejected before opening; binary mode keeps CR bytes, which
    // LoadFromText strips.
    if (!fs::is_regular_file(fs::path(FileName), error)) throw ELanguageLoadException();
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw ELanguageLoadException();
    std::string content(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw ELanguageLoadException();
    LoadFromText(content);
}

void TLanguage::LoadFromText(std::string_view content) {
    // Cleared first so that a reload never keeps strings from earlier content.
    strings_.clear();
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    while (!content.empty()) {
        const size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        const std::string_view trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        // The key is the trimmed text before the first '=' and the value is everything after it,
        // untrimmed: "  12 = Fertig" stores " Fertig" under 12. A later line with the same number
        // replaces an earlier one.
        const size_t equals = line.find('=');
        int number = 0;
        if (equals == std::string_view::npos ||
            !ParseNumber(TrimBlanks(line.substr(0, equals)), number))
            continue;
        strings_[number] = Unescape(line.substr(equals + 1));
    }
}

std::string TLanguage::GetString(int number) const {
    const auto found = strings_.find(number);
    return found == strings_.end() ? std::string() : found->second;
}

namespace {

std::string LanguageRelativePath(const std::string& langPath) {
    // Trailing '/' characters are stripped from the native form before it goes to the bundled-file
    // lookups.
    std::string relative = NativePath(langPath).string();
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    return relative;
}

} // namespace

fs::path TLangLoader::LanguageFolder() const {
    return FindBundled(LanguageRelativePath(LangPath));
}

std::vector<fs::path> TLangLoader::LanguageFolders() const {
    return FindAllBundled(LanguageRelativePath(LangPath));
}

fs::path TLangLoader::LanguageFile(std::string_view name) const {
    const std::string fileName = std::string(name) + std::string(kExtension);
    for (const fs::path& folder : LanguageFolders()) {
        std::error_code error;
        if (fs::is_regular_file(folder / fileName, error)) return folder / fileName;
    }
    // When no folder has the file, the path under LanguageFolder() is returned even though it is
    // not a regular file, so a later Load throws.
    return LanguageFolder() / fileName;
}

std::string TLangLoader::MissingLanguageReason(std::string_view name) const {
    const std::string fileName = std::string(name) + std::string(kExtension);
    const fs::path file = LanguageFile(name);
    std::error_code error;
    // An existing path means the file was found but could not be read as a regular file; otherwise
    // every candidate folder is listed, separated by commas.
    if (fs::exists(file, error))
        return "its file " + PathText(file) + " cannot be read; the built-in texts are used";
    std::string folders;
    for (const fs::path& folder : BundledCandidates(LanguageRelativePath(LangPath))) {
        if (!folders.empty()) folders += ", ";
        folders += PathText(folder);
    }
    return fileName + " is in none of the language folders looked in (" + folders +
           "); the built-in texts are used";
}

void TLangLoader::Loaded() {
    struct Entry {
        std::string name;
        std::string fileName;
    };
    std::vector<Entry> entries;
    for (const fs::path& folder : LanguageFolders()) {
        std::error_code error;
        // A folder that is missing or fails to list just ends its own loop and adds no entries.
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path& path = it->path();
            std::error_code typeError;
            if (path.extension() != kExtension || !it->is_regular_file(typeError)) continue;
            const std::string name = path.stem().string();
            // Folders are scanned in LanguageFolders order, so the first file seen for a name wins
            // and later ones with that name are skipped.
            const bool hidden = std::any_of(entries.begin(), entries.end(),
                                            [&](const Entry& entry) { return entry.name == name; });
            if (!hidden) entries.push_back({name, path.string()});
        }
    }
    // std::string comparison orders by bytes, so upper-case names sort before lower-case ones.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    names_.clear();
    fileNames_.clear();
    for (auto& entry : entries) {
        names_.push_back(std::move(entry.name));
        fileNames_.push_back(std::move(entry.fileName));
    }
}

void TLangLoader::SelectLanguage(std::string_view name) {
    // Cleared before any check, so every failure below leaves no current language.
    current_.reset();
    messages_.Reset();
    // A name is a file name in the language folder, never a path to somewhere else.
    if (name.empty() || name.find_first_of("/\\") != name.npos) throw ELanguageLoadException();
    auto language = std::make_unique<TLanguage>(LanguageFile(name).string());
    language->Load();
    // current_ is set only after Load has succeeded; if Load throws, the unique_ptr frees the new
    // object.
    current_ = std::move(language);
    messages_.LoadFrom(*current_);
}

} // namespace glimar
