/*
 * Keeps an in-memory password list tied to one file path, plus an optional selected row that gates
 * Apply and Delete. Load and Save turn the list's EPassWordListError into returned text instead of
 * letting it escape. Display rows carry the password only as a mask, and the file is written only
 * when Save is called.
 */
#include "app/PasswordsEditor.h"

#include "platform/Paths.h"

namespace glimar::app {

// Delegates to the path constructor, so both constructors set file_ the same way.
TPasswordsEditor::TPasswordsEditor() : TPasswordsEditor(DataHome() / "passwords.lst") {}

TPasswordsEditor::TPasswordsEditor(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::string> TPasswordsEditor::Load() {
    std::error_code error;
    // No list yet is the usual first start, not a fault.
    if (!std::filesystem::exists(file_, error)) return std::nullopt;
    try {
        list_.LoadFromFile(SystemPathText(file_));
    } catch (const EPassWordListError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> TPasswordsEditor::Save() const {
    try {
        list_.SaveToFile(SystemPathText(file_));
    } catch (const EPassWordListError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

TPasswordRow TPasswordsEditor::Row(size_t index) const {
    const TPassWordEntry& entry = list_[index];
    return {entry.URL, entry.UserName, Mask(entry.Password)};
}

void TPasswordsEditor::Select(std::optional<size_t> index) {
    // With three entries, Select(2) keeps index 2, while Select(3) or Select(nullopt) clears the
    // selection.
    selected_ = index && *index < list_.Count() ? index : std::nullopt;
}

size_t TPasswordsEditor::Add(const std::string& url, const std::string& userName,
                             const std::string& password) {
    return list_.Add(url, userName, password);
}

bool TPasswordsEditor::Apply(const std::string& url, const std::string& userName,
                             const std::string& password) {
    if (!selected_) return false;
    // Replaces all three fields at once and keeps the same row selected.
    list_[*selected_] = {url, userName, password};
    return true;
}

bool TPasswordsEditor::Delete() {
    if (!selected_) return false;
    list_.Delete(*selected_);
    // After the removal the old index would name the next entry, or lie past the end.
    selected_.reset();
    return true;
}

std::string TPasswordsEditor::Mask(const std::string& password) {
    // One star per character, not per byte: a UTF-8 continuation byte adds none.
    size_t characters = 0;
    for (unsigned char c : password) {
        // "aé" is the bytes 61 C3 A9; A9 & C0 is 80, so only two bytes count and the mask is "**".
        if ((c & 0xC0) != 0x80) ++characters;
    }
    return std::string(characters, '*');
}

} // namespace glimar::app
