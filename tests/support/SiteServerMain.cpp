// Serves a folder of files on 127.0.0.1 as a static site (the sample site of
// "./build.sh run", or any folder): prints the site's root URL, then serves until its
// standard input closes.
#include "support/StaticSite.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;
using glimar::test::StaticSite;

int main(int argc, char** argv) {
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    StaticSite site;
    site.AddFolder(argv[1]);
    std::cout << site.Root() << std::endl;
    // Serve until whoever started us closes our input.
    for (std::string ignored; std::getline(std::cin, ignored);) {
    }
    return 0;
}
