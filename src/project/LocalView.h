#pragma once
// What the main program and its local web server agree on: the address under which a
// project's copy is shown, and the file in the data home where a running server says
// where it listens.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace glimar {

constexpr const char* ViewerHost = "127.0.0.1";
constexpr int DefaultViewerPort = 8137;
// The server answers this path with ViewerIdentity, a blank and its process number, so a
// client knows the port is the server of its address file and not another program's (or
// another data home's server that took the port of one that is gone).
constexpr const char* ViewerIdentityPath = "/webserv";
constexpr const char* ViewerIdentity = "httpglimar-webserv";

// "/view" + the tree path escaped as the program escapes URLs + ",/". A "#" is escaped too,
// since a browser would take the rest of the address for a place in the page.
std::string ViewPath(std::string_view treePath);

// "<data home>/webserv.address".
std::filesystem::path ViewerAddressFile();

struct TViewerAddress {
    int Port = 0;
    pid_t Pid = 0;
};

// The file holds "http://127.0.0.1:<port>/" and the server's process number on the next
// line. Nothing when the file is missing or not of that form.
std::optional<TViewerAddress> ReadViewerAddress(const std::filesystem::path& file);
// Written beside the final name and renamed over it, so a reader never sees half a file.
// Raises Exception with the file and the reason when it cannot be written.
void WriteViewerAddress(const std::filesystem::path& file, const TViewerAddress& address);

} // namespace glimar

namespace glimar {

// Whether the server of the address answers on its port within timeoutMs (asks
// ViewerIdentityPath). Another program or process on the port, or nothing, gives false.
bool ViewerAnswers(const TViewerAddress& address, int timeoutMs);

} // namespace glimar
