#pragma once
// One run of httpglimar-cli: settings and language, the project, the download thread and
// the terminal's side of the protocol.
#include "cli/CliOptions.h"
#include "engine/DownloadThread.h"

#include <cstdio>

namespace glimar::cli {

// Returns the exit status: 0 when the run ended and its start address arrived (whatever else
// failed or was filtered out); 1 when the start was aborted or the start address could not
// be fetched; 3 when the destination cannot be written (the run stopped, data saved); 130
// after Ctrl-C (SIGINT) and 143 after SIGTERM, once the run has been cancelled through its
// clean shutdown (data saved, the next run resumes). Raises TUsageError. When `err` is a
// terminal it shows a status line redrawn in place. Tests may shorten the engine's timings
// (the rate thread's 4.1 s round ends every run).
int Run(const TCliOptions& options, std::FILE* out, std::FILE* err,
        const TDownloadTimings& timings = {});

} // namespace glimar::cli
