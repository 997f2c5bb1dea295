#pragma once
// The passwords dialog without its widgets: its own copy of "passwords.lst", the selected
// row, and the commands. Nothing reaches the file before Save.
#include "project/Passwords.h"

#include <filesystem>
#include <optional>
#include <string>

namespace glimar::app {

struct TPasswordRow {
    std::string URL;
    std::string UserName;
    std::string MaskedPassword; // one "*" per character
};

class TPasswordsEditor {
public:
    // file: the list to edit, "passwords.lst" in the data home unless a test says otherwise.
    TPasswordsEditor();
    explicit TPasswordsEditor(std::filesystem::path file);

    // Reads the file into the list (a missing file is an empty list). Returns the error text
    // to show, or nothing; what was read before an error stays.
    std::optional<std::string> Load();
    // Writes the whole list. Returns the error text to show, or nothing.
    std::optional<std::string> Save() const;

    size_t Count() const { return list_.Count(); }
    TPasswordRow Row(size_t index) const;
    const TPassWordEntry& Entry(size_t index) const { return list_[index]; }

    std::optional<size_t> Selected() const { return selected_; }
    // An index outside the list clears the selection.
    void Select(std::optional<size_t> index);
    // "Apply" and "Delete" need a selected row.
    bool CanApply() const { return selected_.has_value(); }
    bool CanDelete() const { return selected_.has_value(); }

    // Appends an entry from the fields and returns its row.
    size_t Add(const std::string& url, const std::string& userName, const std::string& password);
    // Writes the fields into the selected entry; false without a selection.
    bool Apply(const std::string& url, const std::string& userName, const std::string& password);
    // Deletes the selected entry; nothing stays selected. False without a selection.
    bool Delete();

    static std::string Mask(const std::string& password);

private:
    std::filesystem::path file_;
    TPassWordList list_;
    std::optional<size_t> selected_;
};

} // namespace glimar::app
