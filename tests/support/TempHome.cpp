/*
 * Makes a fresh folder under the system temp directory and points HTTPGLIMAR_HOME at it and
 * HTTPGLIMAR_FAVORITES at its "Favorites" subfolder. On destruction it restores both variables and
 * deletes the folder with everything written below it.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace glimar::test {

namespace fs = std::filesystem;

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "glimar-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed and
    // afterwards holds the created folder's name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (const auto& [name, value] : {std::pair{"HTTPGLIMAR_HOME", path_},
                                      std::pair{"HTTPGLIMAR_FAVORITES", path_ / "Favorites"}}) {
        const char* before = std::getenv(name);
        // The earlier value is saved before it is overwritten (nullopt when unset), so the
        // destructor can put it back or unset the variable.
        previous_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

TempHome::~TempHome() {
    for (const auto& [name, value] : previous_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempHome::WriteFile(const std::string& relative, const std::string& content) const {
    const fs::path path = path_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string TempHome::ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace glimar::test
