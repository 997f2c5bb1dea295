/*
 * Translates between a stored project and the values its options dialog edits. On the way in,
 * numbers are clamped into the dialog's ranges and the rate limit is shown in KB; on the way out,
 * the login is moved out of the address. TProjectOptions is that dialog's model for one node. Its
 * constructor loads the values, the plug-in settings from "<base>.prj.plugins" and the filter
 * rules from "<base>.prj.rules". The exclude list, rule and plug-in edits act on these in memory.
 * Ok stores the values into the project, and Close, effective only once, writes plug-in settings
 * on every close but rules only after Ok.
 */
#include "app/ProjectOptions.h"

#include "app/ProjectTreeCommands.h"
#include "base/TextUtils.h"
#include "platform/Paths.h"
#include "plugins/PluginInterface.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <filesystem>

namespace glimar::app {

namespace {

// Out-of-range stored values show at the nearest bound, and storing them back writes the clamped
// number.
int16_t InRange(int32_t value, TNumberRange range) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, range.Min, range.Max));
}

// Rounded up: a limit of a few bytes must not show as 0, which means none.
int32_t RateInKB(int32_t bytesPerSecond) {
    // Worked through: 1000 bytes give (1000+1023)/1024 = 1 KB, 2048 give 2, and 0 stays 0. The sum
    // is done in 64 bits so a limit near the int32 maximum cannot overflow.
    return static_cast<int32_t>(std::clamp<int64_t>((int64_t{bytesPerSecond} + 1023) / 1024,
                                                    kRateRange.Min, kRateRange.Max));
}

} // namespace

TProjectOptionValues DefaultOptionValues(const std::string& presetURL) {
    TProjectOptionValues values;
    // The dialog shows an address's login in the login fields, never in the address.
    const TURLLogin login = LoginOf(presetURL);
    values.URL = WithoutLogin(presetURL);
    // Without a login in the preset, the default authentication fields stay as they are.
    if (login.Present) {
        values.UseAuthentication = true;
        values.UserName = login.User;
        values.Password = login.Password;
    }
    return values;
}

TProjectOptionValues OptionValuesOf(const TDownloadProject& p) {
    TProjectOptionValues v;
    v.URL = p.URL;
    v.Destination = p.Destination;
    v.UseAuthentication = p.UseAuthentication;
    v.UserName = p.UserName;
    v.Password = p.Password;
    v.ProjectMode = p.ProjectMode;
    // Any stored mode above 2 is shown as 2.
    v.MirroringMode = p.MirroringMode <= 2 ? p.MirroringMode : 2;
    v.MirroringReplacement = p.MirroringReplacement;
    v.Scope = p.Scope;
    v.FollowExternalLinks = p.FollowExternalLinks;
    v.UseMaxExternalLevelCount = p.UseMaxExternalLevelCount;
    v.MaxExternalLevelCount = InRange(p.MaxExternalLevelCount, kPercentRange);
    v.FollowExternalImages = p.FollowExternalImages;
    v.ExcludeList = p.ExcludeList;
    v.UseMaxFileSize = p.UseMaxFileSize;
    v.MaxFileSize = InRange(p.MaxFileSize, kWideRange);
    v.UseMinFileSize = p.UseMinFileSize;
    v.MinFileSize = InRange(p.MinFileSize, kPercentRange);
    v.UseMaxFileCount = p.UseMaxFileCount;
    v.MaxFileCount = InRange(p.MaxFileCount, kWideRange);
    v.UseMinDriveSpace = p.UseMinDriveSpace;
    v.MinDriveSpace = InRange(p.MinDriveSpace, kWideRange);
    v.UseMaxLevelCount = p.UseMaxLevelCount;
    v.MaxLevelCount = InRange(p.MaxLevelCount, kWideRange);
    v.UseMaxProjSize = p.UseMaxProjSize;
    v.MaxProjSize = InRange(p.MaxProjSize, kWideRange);
    v.JavaScriptMode = p.JavaScriptMode;
    v.DownloadBackgrounds = p.DownloadBackgrounds;
    v.ResetOnProjectStart = p.ResetOnProjectStart;
    v.ModernLinks = p.ModernLinks;
    v.LinkFolderDocuments = p.LinkFolderDocuments;
    v.LinkMissingToWeb = p.LinkMissingToWeb;
    v.HonourRobots = p.HonourRobots;
    // Clamped like the others but kept at its own width.
    v.RequestWait = std::clamp(p.RequestWait, kWaitRange.Min, kWaitRange.Max);
    v.RateLimit = RateInKB(p.RateLimit);
    v.CookiesFile = p.CookiesFile;
    v.UpdateCookies = p.UpdateCookies;
    v.CheckCertificates = p.CheckCertificates;
    v.CaCertificateFile = p.CaCertificateFile;
    return v;
}

void StoreOptionValues(const TProjectOptionValues& v, TDownloadProject& p) {
    // Set before SetProjectURL, which may replace them with a login found in the address.
    p.Destination = v.Destination;
    p.UseAuthentication = v.UseAuthentication;
    p.UserName = v.UserName;
    p.Password = v.Password;
    // A login typed into the address goes to the login fields instead.
    SetProjectURL(p, v.URL);
    p.ProjectMode = v.ProjectMode;
    // Outside mirror mode the stored mirroring choice is kept, so it survives switching modes away
    // and back.
    if (v.ProjectMode == pmMirror) p.MirroringMode = v.MirroringMode;
    p.MirroringReplacement = v.MirroringReplacement;
    p.Scope = v.Scope;
    p.FollowExternalLinks = v.FollowExternalLinks;
    p.UseMaxExternalLevelCount = v.UseMaxExternalLevelCount;
    p.MaxExternalLevelCount = v.MaxExternalLevelCount;
    p.FollowExternalImages = v.FollowExternalImages;
    p.ExcludeList = v.ExcludeList;
    p.UseMaxFileSize = v.UseMaxFileSize;
    p.MaxFileSize = v.MaxFileSize;
    p.UseMinFileSize = v.UseMinFileSize;
    p.MinFileSize = v.MinFileSize;
    p.UseMaxFileCount = v.UseMaxFileCount;
    p.MaxFileCount = v.MaxFileCount;
    p.UseMinDriveSpace = v.UseMinDriveSpace;
    p.MinDriveSpace = v.MinDriveSpace;
    p.UseMaxLevelCount = v.UseMaxLevelCount;
    p.MaxLevelCount = v.MaxLevelCount;
    p.UseMaxProjSize = v.UseMaxProjSize;
    p.MaxProjSize = v.MaxProjSize;
    p.JavaScriptMode = v.JavaScriptMode;
    p.DownloadBackgrounds = v.DownloadBackgrounds;
    p.ResetOnProjectStart = v.ResetOnProjectStart;
    p.ModernLinks = v.ModernLinks;
    p.LinkFolderDocuments = v.LinkFolderDocuments;
    p.LinkMissingToWeb = v.LinkMissingToWeb;
    p.HonourRobots = v.HonourRobots;
    p.RequestWait = v.RequestWait;
    // Unchanged when the field shows the stored limit, so 1000 bytes stay 1000 bytes.
    if (v.RateLimit != RateInKB(p.RateLimit)) p.RateLimit = v.RateLimit * 1024;
    p.CookiesFile = v.CookiesFile;
    p.UpdateCookies = v.UpdateCookies;
    p.CheckCertificates = v.CheckCertificates;
    p.CaCertificateFile = v.CaCertificateFile;
}

void ApplyNewProjectDefaults(TDownloadProject& project, const std::string& presetURL) {
    TProjectOptionValues values = DefaultOptionValues(presetURL);
    StoreOptionValues(values, project);
    // A new project shows the replace button set even though it is not in mirror mode.
    project.MirroringMode = values.MirroringMode;
}

TProjectOptions::TProjectOptions(TProjectTree& tree, TProjectNode& node,
                                 const std::string& presetURL, IDialogs& dialogs,
                                 const TPluginSystem* plugins)
    : tree_(tree), node_(node), dialogs_(dialogs), system_(plugins),
      projectFile_(tree.DiskBase(&node) + ".prj"), isTemplate_(app::IsTemplate(tree, node)) {
    // Every other member works on the node's project, so a node without one is refused at once.
    if (!node_.Project) throw Exception("The node " + NodePath(&node_) + " holds no project");
    // A new project starts from defaults built from the preset URL; an existing one shows its
    // stored options.
    Values = Project().IsNew ? DefaultOptionValues(presetURL) : OptionValuesOf(Project());
    if (system_) plugins_ = ReadPluginSettings(*system_, projectFile_ + ".plugins");
    // Without a rules file the list starts empty; it is written on a confirmed close.
    if (std::filesystem::exists(NativePath(projectFile_ + ".rules")))
        rules_.LoadFromFile(NativePath(projectFile_ + ".rules"));
}

void TProjectOptions::AddExclude() {
    if (!CanAddExclude()) return;
    Values.ExcludeList.push_back(ExcludeEntry);
    // The entry field is emptied for the next pattern.
    ExcludeEntry.clear();
}

bool TProjectOptions::CanRemoveExclude() const {
    // SelectedExclude is -1 when nothing is selected.
    return SelectedExclude >= 0 && static_cast<size_t>(SelectedExclude) < Values.ExcludeList.size();
}

void TProjectOptions::RemoveExclude() {
    if (!CanRemoveExclude()) return;
    Values.ExcludeList.erase(Values.ExcludeList.begin() + SelectedExclude);
    // The old index may now be past the end or name another entry, so the selection is dropped.
    SelectedExclude = -1;
}

// Rows are copies; changes go back through SetRuleName and SetRuleChecked by the same index.
std::vector<TRuleRow> TProjectOptions::RuleRows() {
    std::vector<TRuleRow> rows;
    for (size_t i = 0; i < rules_.Count(); ++i) {
        const TFilterRule& rule = rules_.Get(i);
        rows.push_back({rule.Name, rule.Enabled});
    }
    return rows;
}

void TProjectOptions::SetRuleName(size_t index, const std::string& name) {
    rules_.Get(index).Name = name;
}

void TProjectOptions::SetRuleChecked(size_t index, bool checked) {
    rules_.Get(index).Enabled = checked;
}

bool TProjectOptions::AddRule(IFilterRuleUI& ui) {
    THTTPGlimarRule& rule = rules_.AddRule();
    rule.Name = RuleText(rtNewRule);
    rule.Enabled = true;
    // A cancelled edit removes the rule just appended, which is the last one.
    if (rule.Edit(ui)) return true;
    rules_.Delete(rules_.Count() - 1);
    return false;
}

bool TProjectOptions::EditRule(size_t index, IFilterRuleUI& ui) {
    return rules_.Get(index).Edit(ui);
}

void TProjectOptions::DeleteRule(size_t index) {
    // Out-of-range indexes are ignored.
    if (index < rules_.Count()) rules_.Delete(index);
}

void TProjectOptions::MoveRule(size_t from, size_t to) {
    rules_.Move(from, to);
}

bool TProjectOptions::CanConfigure(size_t index) const {
    return index < plugins_.size() && plugins_[index].CanConfigure;
}

bool TProjectOptions::Configure(size_t index, uintptr_t window) {
    if (!CanConfigure(index)) return false;
    // The plug-in's configuration goes to the project's ".prj.plugins" file.
    return ConfigurePlugin(*plugins_[index].Plugin, projectFile_ + ".plugins", window);
}

IDownloadPluginInterface* TProjectOptions::DownloadPlugin(size_t index) const {
    if (!system_ || index >= plugins_.size()) return nullptr;
    // The flags start at 0, so the plug-in counts as a download plug-in only if GetPluginType sets
    // the download bit.
    uint16_t flags = 0;
    PluginCall("GetPluginType", [&] { return plugins_[index].Plugin->GetPluginType(&flags); });
    if ((flags & PluginTypeDownload) == 0) return nullptr;
    // The registered download interface is matched by the plug-in's name.
    for (const auto& plugin : system_->DownloadRegistry) {
        if (TPluginSystem::NameOf(*plugin.Get()) == plugins_[index].Name) return plugin.Get();
    }
    return nullptr;
}

bool TProjectOptions::CanShowData(size_t index) const {
    return DownloadPlugin(index) != nullptr;
}

bool TProjectOptions::ShowData(size_t index) {
    IDownloadPluginInterface* plugin = DownloadPlugin(index);
    if (!plugin || !system_) return false;
    // The system is not changed by showing data; only the plug-in is called.
    return const_cast<TPluginSystem*>(system_)->ShowData(
        *plugin, ChangeFileExtension(projectFile_, ".dat.plugins"));
}

bool TProjectOptions::Ok() {
    TDownloadProject& project = Project();
    // The warning comes only when the address, without its login, differs from a non-empty stored
    // one and the project's ".dat" file exists. Cancelling returns false with nothing stored, so
    // the dialog stays open.
    if (WithoutLogin(Values.URL) != project.URL && !project.URL.empty() &&
        std::filesystem::exists(NativePath(ChangeFileExtension(projectFile_, ".dat")))) {
        if (!dialogs_.WarnOkCancel(Msg(msgChangeUrlWarning))) return false;
    }
    StoreOptionValues(Values, project);
    // From now on the constructor reads stored options instead of defaults.
    project.IsNew = false;
    Close(true);
    return true;
}

void TProjectOptions::Cancel() {
    Close(false);
}

void TProjectOptions::Close(bool confirmed) {
    if (closed_) return;
    // A second call, such as Cancel after Ok, does nothing.
    closed_ = true;
    // Without plug-ins there is nothing to store, and no archive is made for nothing.
    if (system_ && !plugins_.empty()) {
        std::vector<bool> enabled;
        for (const TPluginSettingsEntry& entry : plugins_)
            enabled.push_back(entry.Enabled);
        SavePluginSettings(*system_, projectFile_ + ".plugins", enabled);
    }
    // Rules edited and then cancelled stay unsaved, while plug-in enable states are saved either
    // way.
    if (confirmed) rules_.SaveToFile(NativePath(projectFile_ + ".rules"));
}

} // namespace glimar::app
