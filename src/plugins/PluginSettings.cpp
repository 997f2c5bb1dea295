/*
 * Keeps each initialised plug-in's settings as one item of a pak archive, named by the plug-in's
 * name. ReadPluginSettings builds fresh settings for each plug-in and fills them from its item
 * when the archive exists. SavePluginSettings rebuilds the settings from the old item, applies the
 * enabled flag by position and replaces the item. ConfigurePlugin takes the item out, runs the
 * plug-in's dialog and adds the item back. The helpers wrap a TMemoryStream in a stream adapter
 * for the plug-in.
 */
#include "plugins/PluginSettings.h"

#include "platform/Paths.h"
#include "plugins/Pak.h"

#include <optional>

namespace glimar {

namespace {

// An empty reference after a successful call becomes an EPluginError with StatusPointer, so the
// callers below can dereference the result without a check.
TInterfaceRef<IPluginSettings> NewSettings(IBasicPluginInterFace& plugin) {
    TInterfaceRef<IPluginSettings> settings;
    PluginCall("CreateSettings", [&] { return plugin.CreateSettings(settings.Put()); });
    if (!settings) throw EPluginError("CreateSettings: no settings", StatusPointer);
    return settings;
}

void LoadSettings(IPluginSettings& settings, TMemoryStream& data) {
    // The stream may just have been filled, so its position is reset; the plug-in then reads the
    // item from its first byte.
    data.SetPosition(0);
    TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(data);
    PluginCall("LoadFromStream", [&] { return settings.LoadFromStream(stream.Get()); });
}

void SaveSettings(IPluginSettings& settings, TMemoryStream& data) {
    // Clearing drops any loaded bytes first, so the saved settings are the whole item.
    data.Clear();
    TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(data);
    PluginCall("SaveToStream", [&] { return settings.SaveToStream(stream.Get()); });
}

} // namespace

std::vector<TPluginSettingsEntry> ReadPluginSettings(const TPluginSystem& system,
                                                     const std::string& archive) {
    std::optional<TkypPak> pak;
    // Without the file, pak stays empty and every entry keeps the plug-in's fresh settings.
    if (const auto path = NativePath(archive); std::filesystem::exists(path)) pak.emplace(path);
    std::vector<TPluginSettingsEntry> entries;
    for (const auto& plugin : system.Plugins()) {
        // SavePluginSettings skips the same plug-ins, so the positions of its `enabled` values
        // line up with these entries.
        if (!plugin->PluginInterface) continue;
        IBasicPluginInterFace& object = *plugin->PluginInterface.Get();
        TPluginSettingsEntry entry{&object, TPluginSystem::NameOf(object), NewSettings(object)};
        TMemoryStream data;
        if (pak && ReadPakItem(*pak, entry.Name, data)) LoadSettings(*entry.Settings.Get(), data);
        // If the call succeeds without writing, the 0 stays and the plug-in counts as disabled.
        TPluginBool enabled = 0;
        PluginCall("GetEnabled", [&] { return entry.Settings->GetEnabled(&enabled); });
        TPluginBool canConfigure = 0;
        PluginCall("CanConfigure", [&] { return entry.Settings->CanConfigure(&canConfigure); });
        entry.Enabled = enabled != 0;
        entry.CanConfigure = canConfigure != 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void SavePluginSettings(const TPluginSystem& system, const std::string& archive,
                        const std::vector<bool>& enabled) {
    TkypPak pak(NativePath(archive));
    size_t index = 0;
    for (const auto& plugin : system.Plugins()) {
        if (!plugin->PluginInterface) continue;
        IBasicPluginInterFace& object = *plugin->PluginInterface.Get();
        const std::string name = TPluginSystem::NameOf(object);
        TInterfaceRef<IPluginSettings> settings = NewSettings(object);
        TMemoryStream data;
        if (ReadPakItem(pak, name, data)) LoadSettings(*settings.Get(), data);
        // The index counts only plug-ins with an interface, as the entries do; past the list's end
        // the default is enabled, so with two values a third plug-in is switched on.
        const bool on = index < enabled.size() ? enabled[index] : true;
        ++index;
        PluginCall("SetEnabled", [&] { return settings->SetEnabled(on ? 1 : 0); });
        SaveSettings(*settings.Get(), data);
        ReplacePakItem(pak, name, data);
    }
    // The archive is compacted once, after all items are replaced.
    pak.Compact();
    pak.Close();
}

bool ConfigurePlugin(IBasicPluginInterFace& plugin, const std::string& archive,
                     uintptr_t parentWindow) {
    TkypPak pak(NativePath(archive));
    const std::string name = TPluginSystem::NameOf(plugin);
    TInterfaceRef<IPluginSettings> settings = NewSettings(plugin);
    TMemoryStream data;
    // The item is extracted and then deleted, so the Add below leaves a single copy; when there is
    // none, the plug-in configures fresh settings and `data` stays empty.
    if (const int index = pak.Find(name); index >= 0) {
        pak.Extract(static_cast<size_t>(index), data);
        LoadSettings(*settings.Get(), data);
        pak.Delete(static_cast<size_t>(index));
    }
    TPluginBool changed = 0;
    PluginCall("Configure", [&] { return settings->Configure(parentWindow, &changed); });
    // The new settings replace the old bytes rather than follow them.
    if (changed) SaveSettings(*settings.Get(), data);
    // EndConfigure runs whether or not anything changed, after any saving.
    PluginCall("EndConfigure", [&] { return settings->EndConfigure(); });
    // When nothing changed, `data` still holds the old bytes, or nothing if there was no item, and
    // that goes back into the archive.
    pak.Add(data, name, 0);
    pak.Compact();
    pak.Close();
    return changed != 0;
}

} // namespace glimar
