#pragma once
// The project options dialog without widgets: the values of its controls, the check on OK,
// the project's rule list while the dialog is open (saved to ".prj.rules" on OK only) and
// the plug-ins' check marks (stored in ".prj.plugins" on OK and Cancel alike).
#include "app/Dialogs.h"
#include "plugins/PluginSettings.h"
#include "project/ProjectManagement.h"
#include "rules/FilterRulesDialog.h"
#include "rules/FilterRulesUI.h"
#include "rules/HTTPGlimarRules.h"
#include "rules/HTTPGlimarRulesEditors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glimar::app {

// The range of a number field. The dialog keeps its numbers as 16-bit values.
struct TNumberRange {
    int16_t Min;
    int16_t Max;
};
inline constexpr TNumberRange kPercentRange{0, 100};
inline constexpr TNumberRange kWideRange{0, 32767};
// The politeness fields are wider: up to ten minutes' wait, up to 2 GB per second.
struct TWideNumberRange {
    int32_t Min;
    int32_t Max;
};
inline constexpr TWideNumberRange kWaitRange{0, 600'000};
inline constexpr TWideNumberRange kRateRange{0, 2'000'000};

// What every control of the dialog shows; a value-for-value picture of the project's
// options that the dialog edits. Numbers are those of the spin fields.
struct TProjectOptionValues {
    // Start Data
    std::string URL;
    std::string Destination;
    bool UseAuthentication = false;
    std::string UserName;
    std::string Password;
    // Project Mode; the mirror buttons: 0 do not follow, 1 replace, 2 neither set
    TProjectMode ProjectMode = pmOffline;
    uint8_t MirroringMode = 1;
    std::string MirroringReplacement;
    // Scope
    TScope Scope = scDirectory;
    bool FollowExternalLinks = false;
    bool UseMaxExternalLevelCount = false;
    int16_t MaxExternalLevelCount = 0; // kPercentRange
    bool FollowExternalImages = true;
    // File Extensions, kept exactly as typed
    std::vector<std::string> ExcludeList{"zip", ".exe"};
    // Limits
    bool UseMaxFileSize = false;
    int16_t MaxFileSize = 0; // KB, kWideRange
    bool UseMinFileSize = false;
    int16_t MinFileSize = 0; // KB, kPercentRange
    bool UseMaxFileCount = false;
    int16_t MaxFileCount = 0; // kWideRange
    bool UseMinDriveSpace = false;
    int16_t MinDriveSpace = 0; // KB, kWideRange
    bool UseMaxLevelCount = false;
    int16_t MaxLevelCount = 0; // kWideRange
    bool UseMaxProjSize = false;
    int16_t MaxProjSize = 0; // KB, kWideRange
    // Misc
    TJavaScriptMode JavaScriptMode = jsInterpret;
    bool DownloadBackgrounds = true;
    bool ResetOnProjectStart = false;
    // Links
    bool ModernLinks = true;
    bool LinkFolderDocuments = false;
    bool LinkMissingToWeb = false;
    // Politeness
    bool HonourRobots = true;
    int32_t RequestWait = 0; // ms, kWaitRange
    int32_t RateLimit = 0;   // KB per second, kRateRange; 0 none
    std::string CookiesFile;
    bool UpdateCookies = false;
    // https: servers' certificates checked, against the system's authorities and those of
    // the file (PEM) when one is named.
    bool CheckCertificates = true;
    std::string CaCertificateFile;

    bool operator==(const TProjectOptionValues&) const = default;
};

// The dialog's defaults for a new project, with the preset URL in the URL field.
TProjectOptionValues DefaultOptionValues(const std::string& presetURL = {});
// The controls loaded from a project; a number outside its field's range shows the nearest
// end of the range.
TProjectOptionValues OptionValuesOf(const TDownloadProject& project);
// Stores the controls into the project as OK does: the mirror handling only while mirror
// mode is chosen, the extension list replaced. IsNew is left alone.
void StoreOptionValues(const TProjectOptionValues& values, TDownloadProject& project);
// Gives a project the options a new project shows in the dialog (for projects made without
// it); IsNew stays set.
void ApplyNewProjectDefaults(TDownloadProject& project, const std::string& presetURL = {});

// The rule list's row: the rule's name and its check mark.
struct TRuleRow {
    std::string Name;
    bool Checked;
};

class TProjectOptions {
public:
    static constexpr const char* Title = "Eigenschaften";

    // Opens on the node's project: the controls (the project's values, or the defaults with
    // the preset URL while the project is new), the rule list from P + ".rules" and the
    // plug-ins' settings from P + ".plugins", P being the node's ".prj" file. `plugins` may
    // be null (no plug-ins loaded). Errors reading the rules file pass to the caller.
    TProjectOptions(TProjectTree& tree, TProjectNode& node, const std::string& presetURL,
                    IDialogs& dialogs, const TPluginSystem* plugins);

    TDownloadProject& Project() { return *node_.Project; }
    // The project's ".prj" file (P).
    const std::string& ProjectFile() const { return projectFile_; }
    // A template's options show no URL and no destination.
    bool IsTemplate() const { return isTemplate_; }

    // The controls; the view writes into them as the user changes them.
    TProjectOptionValues Values;

    // Which controls are enabled by the others.
    bool CredentialsEnabled() const { return Values.UseAuthentication; }
    bool MirrorHandlingEnabled() const { return Values.ProjectMode == pmMirror; }
    bool ExternalDepthEnabled() const { return Values.FollowExternalLinks; }

    // ---- Excluded extensions ----
    std::string ExcludeEntry; // the entry field
    int SelectedExclude = -1; // the selected list entry, -1 for none
    bool CanAddExclude() const { return !ExcludeEntry.empty(); }
    // Appends the entry field (no check for duplicates or a leading "."), clears it.
    void AddExclude();
    bool CanRemoveExclude() const;
    void RemoveExclude();

    // ---- Advanced filters ----
    std::vector<TRuleRow> RuleRows();
    THTTPGlimarRules& Rules() { return rules_; }
    void SetRuleName(size_t index, const std::string& name);
    void SetRuleChecked(size_t index, bool checked);
    // "New Rule", enabled, appended, and its dialog opened at once; cancelled, it is removed
    // again. True when the rule stays.
    bool AddRule(IFilterRuleUI& ui);
    // The rule's dialog; true when confirmed (on cancel the rule is as before).
    bool EditRule(size_t index, IFilterRuleUI& ui);
    void DeleteRule(size_t index);
    // Moves a rule to another place in the list (the order in which rules run).
    void MoveRule(size_t from, size_t to);

    // ---- Plug-ins, in load order ----
    std::vector<TPluginSettingsEntry>& Plugins() { return plugins_; }
    void SetPluginChecked(size_t index, bool checked) { plugins_.at(index).Enabled = checked; }
    bool CanConfigure(size_t index) const;
    // The plug-in's own dialog over its settings for this project; true when it reported a
    // change.
    bool Configure(size_t index, uintptr_t window);
    // Download plug-ins show the data they collected in the project's runs.
    bool CanShowData(size_t index) const;
    // False when there is nothing stored for the plug-in.
    bool ShowData(size_t index);

    // OK: warns with entry 41 when the URL of a downloaded project changes; answered with
    // Cancel, nothing is stored, the dialog stays open and false is returned. Otherwise the
    // controls go into the project, IsNew is cleared, the plug-ins' check marks and the rules
    // file are written, and true is returned.
    bool Ok();
    // Cancel: only the plug-ins' check marks are written; project and rules stay.
    void Cancel();

private:
    void Close(bool confirmed);
    IDownloadPluginInterface* DownloadPlugin(size_t index) const;

    TProjectTree& tree_;
    TProjectNode& node_;
    IDialogs& dialogs_;
    const TPluginSystem* system_;
    std::string projectFile_;
    bool isTemplate_;
    THTTPGlimarRules rules_;
    std::vector<TPluginSettingsEntry> plugins_;
    bool closed_ = false;
};

} // namespace glimar::app
