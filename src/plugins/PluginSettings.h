#pragma once
// The options dialog's side of the plug-ins' per-project settings, kept in the project's
// ".prj.plugins" archive (named by its path text): one item per plug-in, named by the
// plug-in's name.
#include "plugins/PluginSystem.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace glimar {

// One line of the dialog's plug-in check list.
struct TPluginSettingsEntry {
    IBasicPluginInterFace* Plugin; // not owned: lives as long as the plug-in system
    std::string Name;
    TInterfaceRef<IPluginSettings> Settings;
    bool Enabled = true;
    bool CanConfigure = false;
};

// The dialog opens: every initialised plug-in's new settings, filled from its item when the
// archive exists and has one.
std::vector<TPluginSettingsEntry> ReadPluginSettings(const TPluginSystem& system,
                                                     const std::string& archive);

// The dialog closes: every plug-in's item is rewritten with its enabled state from the
// check list (`enabled`, in the order of ReadPluginSettings); then the archive is compacted.
void SavePluginSettings(const TPluginSystem& system, const std::string& archive,
                        const std::vector<bool>& enabled);

// The "configure" command: the plug-in's dialog over its settings from the archive; what it
// changed is stored back. Returns whether the plug-in reported a change.
bool ConfigurePlugin(IBasicPluginInterFace& plugin, const std::string& archive,
                     uintptr_t parentWindow);

} // namespace glimar
