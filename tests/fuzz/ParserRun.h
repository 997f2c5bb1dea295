#pragma once
// What the page-parser fuzz targets share: a temporary folder for the project's files, one
// document parsed in pieces of a given size, and the check that every link's file lies
// below the destination.
#include "fuzz/FuzzCheck.h"
#include "parsing/HTMLParser.h"
#include "project/LocalPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

namespace glimar::fuzz {

// A folder of this process below the temporary folder, removed when the process exits.
inline const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("glimar-parser-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return path;
    }();
    return folder;
}

// Parses `text` as `document` of its project, fed in pieces of `piece` bytes, and returns
// the bytes the parser saved. A link the store cannot take refuses the document; the run
// stays defined.
inline std::string ParseInPieces(TDownloadLink& document, std::string_view text, size_t piece) {
    std::filesystem::create_directories(LinkLocalPath(document).parent_path());
    THTMLParser parser(*document.Project);
    TMemoryStream input;
    parser.Open(document, input);
    try {
        for (size_t fed = 0; fed < text.size(); fed += piece) {
            input.WriteString(text.substr(fed, piece));
            parser.Parse();
        }
        parser.Parse();
    } catch (const Exception&) {
    }
    parser.Close();
    std::ifstream file(LinkLocalPath(document), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void CheckFilesBelow(TDownloadProject& project, const std::filesystem::path& below) {
    project.Links.ForEach([&](TDownloadLink* link) {
        const std::filesystem::path relative = LinkLocalPath(*link).lexically_relative(below);
        Check(!relative.empty() && *relative.begin() != "..", "file outside the destination");
    });
}

} // namespace glimar::fuzz
