#pragma once
// Where the program keeps its files, and the one mapping from the program's own path
// texts (which use "\" as the separator) to native paths.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// The data home: $HTTPGLIMAR_HOME when set, else ~/.local/share/httpglimar/. It plays the
// part of "the program's folder" for settings, passwords and projects.
std::filesystem::path DataHome();

// The folder that holds the running executable.
std::filesystem::path InstallDir();

// A bundled read-only file or folder ("languages", "Plugins/x.so", ...): the data home's
// copy first, then the one beside the executable, then an installed one
// (<prefix>/share/httpglimar beside the executable's bin/), then the source tree the
// program was built from. Returns the data home's path when none exists. `installDir` is
// the executable's folder.
std::filesystem::path FindBundled(std::string_view relative,
                                  const std::filesystem::path& installDir = InstallDir());
// Every copy of it that exists, in that order: a user's own files in the data home come
// beside the shipped ones, not in their place.
std::vector<std::filesystem::path>
FindAllBundled(std::string_view relative, const std::filesystem::path& installDir = InstallDir());
// Every place looked in, in that order, whether it exists or not: what a user is told
// when none has the file.
std::vector<std::filesystem::path>
BundledCandidates(std::string_view relative,
                  const std::filesystem::path& installDir = InstallDir());

// The program's path texts keep "\" as they are stored; every file-system call goes
// through this mapping.
std::filesystem::path NativePath(std::string_view systemText);

// The reverse: a native path as the program's own text ("/" becomes "\").
std::string SystemPathText(const std::filesystem::path& path);

} // namespace glimar
