// Serves a folder of files on 127.0.0.1 as a static site (the sample site of
// "./build.sh run", or any folder): prints the site's root URL, then serves until its
// standard input closes. A "redirects.txt" in the folder lists "path target" pairs that
// are answered with 302.
#include "support/StaticSite.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using glimar::test::SitePage;
using glimar::test::StaticSite;

namespace {

std::string ContentTypeOf(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".htm", "text/html"},
        {".css", "text/css"},   {".js", "application/x-javascript"},
        {".gif", "image/gif"},  {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".txt", "text/plain"}};
    const auto found = types.find(path.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    StaticSite site;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() == "redirects.txt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        SitePage page;
        page.ContentType = ContentTypeOf(entry.path());
        page.Body.assign(std::istreambuf_iterator<char>(in), {});
        const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
        site.Add(path, page);
        // A folder's address serves its index page, as web servers do.
        if (entry.path().filename() == "index.html") {
            site.Add(path.substr(0, path.size() - std::string("index.html").size()), page);
        }
    }
    if (std::ifstream redirects(root / "redirects.txt"); redirects) {
        for (std::string line; std::getline(redirects, line);) {
            std::istringstream words(line);
            std::string from, to;
            if (line.starts_with('#') || !(words >> from >> to)) continue;
            site.Add(from, SitePage{.Status = 302, .Body = "", .Location = site.Url(to)});
        }
    }
    std::cout << site.Root() << std::endl;
    // Serve until whoever started us closes our input.
    for (std::string ignored; std::getline(std::cin, ignored);) {
    }
    return 0;
}
