#pragma once
// A folder as a table of its files and their bytes, so a test can compare a whole run's
// copy with what it expects: a missing, an extra or a changed file all show.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glimar::test {

struct TreeFile {
    std::string Path;    // relative, with "/"; a folder that holds nothing ends with "/"
    std::string Content; // the file's bytes; empty for a folder
    bool operator==(const TreeFile&) const = default;
};

using FileTree = std::vector<TreeFile>; // sorted by path

// Every file below the folder, and every folder that holds nothing (an empty folder left
// behind is output too). Anything else (a link, a socket) is listed with the content "<?>".
FileTree ReadTree(const std::filesystem::path& folder);

// The folder holds exactly the expected files with exactly their bytes; the order of the
// expected table does not matter. On failure, every missing, extra and different file is
// named, with contents shortened.
[[nodiscard]] ::testing::AssertionResult TreeIs(const std::filesystem::path& folder,
                                                FileTree expected);

// A shortened, printable form of some bytes: escapes for what is not printable, the middle
// left out of long texts, and the length when something was left out.
std::string Shorten(const std::string& bytes, size_t from = 0);

} // namespace glimar::test
