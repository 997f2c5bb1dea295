#pragma once
// Language files: text files "<Name>.lng" (UTF-8) in the language folder, one "number=text"
// line per string, "\n" for a line break inside a text, ";" starting a comment line. The
// language's name is the file name without its extension.
#include "base/Exception.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

class TMessageTable;

class ELanguageLoadException : public Exception {
public:
    ELanguageLoadException() : Exception("Can not load language file!") {}
};

// One loaded language: hands out its strings by number. Front ends translate their windows
// from the same strings (a control's tag is its string number).
class TLanguage {
public:
    explicit TLanguage(std::string fileName) : FileName(std::move(fileName)) {}

    // Reads the file; throws ELanguageLoadException when it is missing or unreadable.
    // Lines that are not "number=text" are skipped.
    void Load();
    // The string of that number; a number the file lacks gives the empty text.
    std::string GetString(int number) const;
    // Parses the content of a language file (what Load does after reading it).
    void LoadFromText(std::string_view content);

    std::string FileName; // native path

private:
    std::map<int, std::string> strings_;
};

// Lists the language files of the language folder and switches the current language.
class TLangLoader {
public:
    // The table that a language switch fills; not owned, it must outlive the loader.
    explicit TLangLoader(TMessageTable& messages) : messages_(messages) {}

    // The language folder relative to the bundled files (data home first, then beside the
    // executable).
    std::string LangPath = "languages\\";

    std::filesystem::path LanguageFolder() const;
    // Every language folder: the data home's first, then the shipped one. A file in an
    // earlier folder hides one of the same name in a later folder.
    std::vector<std::filesystem::path> LanguageFolders() const;
    // The file of a language: the first folder's that has one.
    std::filesystem::path LanguageFile(std::string_view name) const;
    // Why a language could not be selected, in the program's words: the file that cannot be
    // read, or every folder that was looked in for it.
    std::string MissingLanguageReason(std::string_view name) const;
    // Fills Names() and FileNames() from the folder's "*.lng" files, sorted by name so that
    // menus do not depend on the order the file system lists them in.
    void Loaded();
    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& FileNames() const { return fileNames_; }

    // Frees the current language and puts the built-in texts back, then loads
    // "<name>.lng", makes it current and fills the message table from it. On failure
    // (ELanguageLoadException) no language is current and the built-in texts stay.
    void SelectLanguage(std::string_view name);
    const TLanguage* Current() const { return current_.get(); }

private:
    TMessageTable& messages_;
    std::vector<std::string> names_;
    std::vector<std::string> fileNames_; // same order as names_
    std::unique_ptr<TLanguage> current_;
};

} // namespace glimar
