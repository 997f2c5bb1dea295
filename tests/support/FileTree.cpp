/*
 * Turns a folder into a table of relative paths and bytes sorted by path, and compares two such
 * tables by merging sorted lists. TreeIs sorts the expected table, rejects a duplicate path, reads
 * the actual table with ReadTree and walks both in step, adding a line for every missing, extra or
 * different entry. Shorten, and Quoted for folders, make the contents printable in those lines.
 */
#include "support/FileTree.h"

#include "support/TempHome.h"

#include <algorithm>
#include <cstdio>

namespace glimar::test {

namespace fs = std::filesystem;

namespace {

// A content is shown through a window of 60 bytes; when the window is placed around a difference,
// it starts 16 bytes before it.
constexpr size_t kShown = 60;  // bytes of a content shown in a difference
constexpr size_t kBefore = 16; // of them, before the first differing byte

// Plain byte-wise string order: "h/a/b.gif" sorts before "h/empty/", which sorts before
// "h/index.html".
void Sort(FileTree& tree) {
    std::sort(tree.begin(), tree.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.Path < b.Path; });
}

std::string Quoted(const TreeFile& file) {
    return file.Path.ends_with("/") ? std::string("(folder)") : Shorten(file.Content);
}

} // namespace

FileTree ReadTree(const fs::path& folder) {
    FileTree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Relative to the walked folder and with "/" separators, the same form the expected tables
        // are written in.
        const std::string path = entry.path().lexically_relative(folder).generic_string();
        // Tested before is_directory, which follows links: a link to a folder is listed as "<?>"
        // and is not taken for a folder.
        if (entry.is_symlink()) {
            tree.push_back({path, "<?>"});
        } else if (entry.is_directory()) {
            // A folder with something in it is implied by its files; only an empty one gets its
            // own entry, marked by a trailing "/".
            if (fs::is_empty(entry.path())) tree.push_back({path + "/", ""});
        } else if (entry.is_regular_file()) {
            tree.push_back({path, TempHome::ReadFile(entry.path())});
        } else {
            tree.push_back({path, "<?>"});
        }
    }
    Sort(tree);
    return tree;
}

std::string Shorten(const std::string& bytes, size_t from) {
    // The window moves only when the content is longer than 60 bytes and the difference lies past
    // byte 16. For 100 bytes and from = 90, start is 74 and end is 100, so the last 26 bytes are
    // shown after a leading "...".
    const size_t start = from > kBefore && bytes.size() > kShown ? from - kBefore : 0;
    const size_t end = std::min(bytes.size(), start + kShown);
    std::string shown = start > 0 ? "...\"" : "\"";
    for (size_t i = start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '"':
            shown += "\\\"";
            break;
        case '\\':
            shown += "\\\\";
            break;
        default:
            // Printable ASCII passes through; every other byte becomes a four-character \xNN
            // escape, so 0xff shows as \xff.
            if (c >= 0x20 && c < 0x7f) {
                shown += static_cast<char>(c);
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                shown += escaped;
            }
        }
    }
    shown += end < bytes.size() ? "\"..." : "\"";
    // The length is added only when bytes were left out at either end, so a short content stays a
    // plain quoted string.
    if (start > 0 || end < bytes.size()) shown += " (" + std::to_string(bytes.size()) + " bytes)";
    return shown;
}

::testing::AssertionResult TreeIs(const fs::path& folder, FileTree expected) {
    Sort(expected);
    // Sorting first puts equal paths next to each other, so comparing neighbours finds every
    // duplicate.
    for (size_t i = 1; i < expected.size(); ++i)
        if (expected[i].Path == expected[i - 1].Path)
            return ::testing::AssertionFailure()
                   << "the expected tree names " << expected[i].Path << " twice";
    if (!fs::is_directory(folder))
        return ::testing::AssertionFailure() << folder.string() << " is no folder";
    const FileTree actual = ReadTree(folder);
    std::string differences;
    auto want = expected.begin();
    auto have = actual.begin();
    // A merge over two sorted tables: a path found only in the expected table is missing, one
    // found only in the actual table is extra, and a path in both is compared by content.
    while (want != expected.end() || have != actual.end()) {
        if (have == actual.end() || (want != expected.end() && want->Path < have->Path)) {
            differences += "\n  missing: " + want->Path + " " + Quoted(*want);
            ++want;
        } else if (want == expected.end() || have->Path < want->Path) {
            differences += "\n  extra:   " + have->Path + " " + Quoted(*have);
            ++have;
        } else {
            if (want->Content != have->Content) {
                // The four-iterator form stops at the shorter content, so when one content is a
                // prefix of the other the difference is placed at the shorter length.
                const auto first = std::mismatch(want->Content.begin(), want->Content.end(),
                                                 have->Content.begin(), have->Content.end());
                const size_t at = static_cast<size_t>(first.first - want->Content.begin());
                differences += "\n  different: " + want->Path + " from byte " + std::to_string(at) +
                               "\n    expected: " + Shorten(want->Content, at) +
                               "\n    actual:   " + Shorten(have->Content, at);
            }
            ++want;
            ++have;
        }
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the files below " << folder.string() << " are not the expected ones:" << differences;
}

} // namespace glimar::test
