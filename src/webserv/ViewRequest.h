#pragma once
// From the address a browser asks for to the project and the file of its copy. Pure: no
// file is touched here, so every address a browser (or anyone on this machine) may send is
// checked in one place before a path is built from it.
#include <string>
#include <string_view>
#include <vector>

namespace glimar::webserv {

enum class TViewOutcome {
    Serve,     // a file (or a folder's index.html) below the project's copy
    StartPage, // ",/" alone: the project's start page
    AddSlash,  // "/view/Projects/Site" without ",/": the same address with it
    Refused,   // an address that would leave the copy, or cannot be read
    NotView,   // not an address of ours
};

struct TViewRequest {
    TViewOutcome Outcome = TViewOutcome::NotView;
    std::string TreePath;    // decoded, "/Projects/My Site"
    std::string RawTreePath; // as it stood in the address, to build addresses from
    // Decoded names below the copy, each an ordinary file or folder name.
    std::vector<std::string> Segments;
    bool Folder = false; // the address ends with "/": the folder's index.html
    std::string Reason;  // why it was refused, in the program's words
};

// target: the request target as the browser sent it, still escaped ("/view/Projects/My%20
// Site,/127.0.0.1/a.html?x"); the query is not part of the file's name.
TViewRequest MapViewTarget(std::string_view target);

// A file name's content type by its extension, without regard to case; an unknown one is
// "application/octet-stream".
std::string ContentTypeOf(std::string_view fileName);

// A relative path ("127.0.0.1/docs/a b.html") escaped for an address: every byte but
// letters, digits, "-._~!$&'()*+,;=:@" and "/" becomes "%XX".
std::string EscapePathForAddress(std::string_view path);

} // namespace glimar::webserv
