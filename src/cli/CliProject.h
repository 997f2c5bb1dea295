#pragma once
// Finding or creating the project a command line names, and applying its options.
#include "cli/CliOptions.h"
#include "project/ProjectManagement.h"

#include <string>

namespace glimar::cli {

// The project node for the command: for "download", the Quick Projects node named after
// the URL (created with the options dialog's defaults when it does not exist yet); for
// "run", the node at the given path. The options are applied and the options file saved,
// so later runs keep them. Raises TUsageError when "run" names no project.
TProjectNode& PrepareProject(TProjectTree& tree, const TCliOptions& options,
                             const std::string& defaultDownloadDir);

} // namespace glimar::cli
