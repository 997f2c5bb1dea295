#pragma once
// Finding or creating the project a command line names, and applying its options.
#include "cli/CliOptions.h"
#include "plugins/PluginSystem.h"
#include "project/ProjectLock.h"
#include "project/ProjectManagement.h"

#include <memory>
#include <string>

namespace glimar::cli {

// The project node for the command: for "download", the Quick Projects node named after
// the URL (created with the options dialog's defaults when it does not exist yet); for
// "run", the node at the given path. The project is locked into lock for the caller's run,
// then the options are applied and the options file saved, so later runs keep them. Raises
// TUsageError when "run" names no project, EProjectRunning when another run holds it, and
// Exception when its folder or files cannot be made.
TProjectNode& PrepareProject(TProjectTree& tree, const TCliOptions& options,
                             const std::string& defaultDownloadDir,
                             std::unique_ptr<TProjectLock>& lock);

// Raises TUsageError when the command line names a plug-in that none of the loaded ones is.
void CheckPluginChoices(const TCliOptions& options, const TPluginSystem& plugins);
// Stores the plug-ins' check marks that the command line gives in the project's plug-in
// settings, as the options dialog stores them.
void ApplyPluginChoices(const TCliOptions& options, const TPluginSystem& plugins,
                        const TDownloadProject& project);

} // namespace glimar::cli
