#pragma once
// httpglimar-cli run in this process, as its main runs it, with what it prints caught.
#include "cli/CliOptions.h"
#include "cli/CliRun.h"

#include <cstdio>
#include <string>
#include <vector>

namespace glimar::test {

// The exit status; `output` (when given) receives standard output and error as written.
inline int RunCli(const cli::TCliOptions& options, std::string* output = nullptr) {
    std::FILE* out = std::tmpfile();
    const int status = cli::Run(options, out, out, {.RatePeriodMs = 50});
    if (output) {
        std::rewind(out);
        output->clear();
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            output->append(buffer, n);
    }
    std::fclose(out);
    return status;
}

inline int RunCli(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    return RunCli(cli::ParseCommandLine(arguments), output);
}

} // namespace glimar::test
