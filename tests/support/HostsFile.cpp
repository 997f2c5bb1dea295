#include "support/HostsFile.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace glimar::test {

namespace {
constexpr const char* kVariable = "CARES_HOSTS";
}

// A folder of its own, not a TempHome: that would move the data home of the test.
HostsFile::HostsFile(const std::string& lines) {
    std::string pattern = (std::filesystem::temp_directory_path() / "glimar-hosts-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const std::filesystem::path file = folder_ / "hosts";
    std::ofstream(file, std::ios::binary) << lines;
    if (const char* previous = std::getenv(kVariable)) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    ::setenv(kVariable, file.c_str(), 1);
}

HostsFile::~HostsFile() {
    if (hadPrevious_)
        ::setenv(kVariable, previous_.c_str(), 1);
    else
        ::unsetenv(kVariable);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace glimar::test
