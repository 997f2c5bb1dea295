#pragma once
// The commands on the project tree that download nothing: list, show, rules, reset, delete,
// mkdir and move. Each works on the tree as the main window keeps it, with the window's own
// tree commands, and leaves a project that a run holds alone.
#include "cli/CliOptions.h"
#include "project/ProjectManagement.h"
#include "services/ProgramSettings.h"

#include <cstdio>

namespace glimar::cli {

// Returns the exit status: 0 done. Raises TUsageError for a tree path that names nothing
// fitting, and Exception (with the reason) when the files cannot be changed or a run holds a
// project; the tree and the files are then as they were.
int RunTreeCommand(const TCliOptions& options, TProjectTree& tree, const TProgramSettings& settings,
                   std::FILE* out, std::FILE* err);

// A word as a shell reads it back: quoted when it holds anything but plain characters.
std::string ShellWord(const std::string& word);

} // namespace glimar::cli
