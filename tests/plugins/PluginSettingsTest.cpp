/*
 * Checks the plug-in settings kept in a project's pak archive: one item per plug-in, named after
 * it, whose first byte is the enabled switch and whose further bytes are the plug-in's own
 * configuration. SettingsFolder loads two plug-ins, the Mail Collector example and the "twokinds"
 * test library, so the entries come back in the system's plug-in order, "Two Kinds" first. Reading
 * without an archive must not create one, while saving or configuring writes items that later
 * reads and calls find again.
 */
#include "plugins/PluginSettings.h"

#include "plugins/Pak.h"
#include "plugins/PluginFolder.h"

#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::test;

namespace {

// Gives the text "(none)" for a missing item, so a test sees an absent item apart from an empty
// one.
std::string Item(const std::string& archive, const std::string& name) {
    TkypPak pak(archive);
    TMemoryStream data;
    return ReadPakItem(pak, name, data) ? data.Data() : "(none)";
}

struct SettingsFolder {
    PluginFolder folder;
    // The archive only gets a path here; no test in this file writes it before it checks that it
    // is still absent.
    std::string archive = (folder.home.Path() / "p.prj.plugins").string();
    std::unique_ptr<LoadedPlugins> plugins;

    SettingsFolder() {
        folder.Add(ExamplePlugin("MailCollector"));
        folder.Add(TestPlugin("twokinds"));
        plugins = std::make_unique<LoadedPlugins>(folder.dir);
    }
};

} // namespace

TEST(PluginSettings, TheCheckListIsReadAndWrittenThroughTheArchive) {
    SettingsFolder f;
    // Without an archive every plug-in starts enabled, and nothing is created.
    std::vector<TPluginSettingsEntry> entries = ReadPluginSettings(f.plugins->system, f.archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "Two Kinds");
    EXPECT_EQ(entries[1].Name, "Mail Collector");
    EXPECT_TRUE(entries[0].Enabled && entries[1].Enabled);
    EXPECT_TRUE(entries[0].CanConfigure);
    EXPECT_FALSE(entries[1].CanConfigure);
    EXPECT_FALSE(std::filesystem::exists(f.archive));

    // The flags follow the order of the entries just read: true for "Two Kinds", false for "Mail
    // Collector".
    SavePluginSettings(f.plugins->system, f.archive, {true, false});
    EXPECT_EQ(Item(f.archive, "Two Kinds"), std::string(1, '\1'));
    EXPECT_EQ(Item(f.archive, "Mail Collector"), std::string(1, '\0'));
    // Compacted: header, two one-byte items, two entries.
    EXPECT_EQ(std::filesystem::file_size(f.archive), 86u + 2 + 2 * 266);

    entries = ReadPluginSettings(f.plugins->system, f.archive);
    EXPECT_TRUE(entries[0].Enabled);
    EXPECT_FALSE(entries[1].Enabled);
    EXPECT_TRUE(f.plugins->errors.empty());
}

TEST(PluginSettings, ConfigureStoresWhatThePluginsDialogChanged) {
    SettingsFolder f;
    SavePluginSettings(f.plugins->system, f.archive, {false, true});
    IBasicPluginInterFace* twoKinds = f.plugins->system.Plugins()[0]->PluginInterface.Get();
    IBasicPluginInterFace* mail = f.plugins->system.Plugins()[1]->PluginInterface.Get();

    EXPECT_TRUE(ConfigurePlugin(*twoKinds, f.archive, 42));
    // The second call's text follows the first one's, so the dialog is handed the stored bytes and
    // returns them with its own text added.
    EXPECT_TRUE(ConfigurePlugin(*twoKinds, f.archive, 7));
    // The new bytes replace the old ones; the enabled state stays.
    EXPECT_EQ(Item(f.archive, "Two Kinds"),
              std::string(1, '\0') + "configured for window 42;configured for window 7;");
    // A plug-in without a dialog changes nothing and keeps its item.
    EXPECT_FALSE(ConfigurePlugin(*mail, f.archive, 0));
    EXPECT_EQ(Item(f.archive, "Mail Collector"), std::string(1, '\1'));
    TkypPak pak(f.archive);
    // Replacing items adds no entries: two plug-ins still give two items.
    EXPECT_EQ(pak.Directory().Count(), 2u);
}
