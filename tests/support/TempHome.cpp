#include "support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace glimar::test {

namespace fs = std::filesystem;

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "glimar-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* home = std::getenv("HTTPGLIMAR_HOME")) {
        hadHome_ = true;
        previousHome_ = home;
    }
    ::setenv("HTTPGLIMAR_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadHome_) {
        ::setenv("HTTPGLIMAR_HOME", previousHome_.c_str(), 1);
    } else {
        ::unsetenv("HTTPGLIMAR_HOME");
    }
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
