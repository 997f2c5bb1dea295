#pragma once
// Failure lines in the program's own words, one shape everywhere: the reporting place's
// fixed text, what failed for which URL or file, and why. Library exceptions (file system,
// number parsing, memory) never reach a user with their own text.
#include "base/Exception.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimar {

// "cannot create the folder /x/api for http://h/api/ref.html: Not a directory". Without a
// reason the line is what failed alone, without a subject the reason alone.
std::string FailureLine(std::string_view what, std::string_view why);

// The same line under the fixed text of the place that reports it, kept as it is. A name
// ("TDownloadThread.RequestDone", "TDownloadThread.LocationChanged()") stands on a line of
// its own; a lead-in that ends in its own joint (a blank, ":" or "->", as in "Error
// autosaving project´s data: " or "While removing client No (3):") runs on into the line.
std::string FailureLine(std::string_view prefix, std::string_view what, std::string_view why);

// A local path as a user reads it ("/x/site/127.0.0.1", no doubled separators).
std::string PathText(const std::filesystem::path& path);

// Why an exception happened, in plain words; the program's own exceptions keep their text.
std::string FailureReason(const std::exception& error);

} // namespace glimar
