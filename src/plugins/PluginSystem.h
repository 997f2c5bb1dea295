#pragma once
// Finds the plug-in libraries ("*.so" in the plug-in folder and below), loads them, hands
// each the application interface and sorts it into the registries by its type flags. The
// registries are what the engine, the parser, the link checks, the rules and the main
// window call; every call into a plug-in is checked (see PluginInterface.h).
//
// Life: construction finds and loads (Loaded), InitPlugins initialises and fills the
// registries, Install makes them the program's (filter plug-ins, HTML parser plug-ins,
// filter actions), DeInitPlugins shuts down and empties them, destruction unloads.
#include "engine/EnginePlugins.h"
#include "parsing/HTMLParserPlugins.h"
#include "plugins/PluginInterface.h"
#include "project/Types.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glimar {

class THTMLParser;
class TMainWindowAdapter;
class TPluginActionSource;

// One loaded library.
struct TPlugin {
    bool Loaded = false;
    void* Handle = nullptr; // from dlopen
    std::string FileName;
    bool InitResult = false;
    TInterfaceRef<IBasicPluginInterFace> PluginInterface;
    TInterfaceRef<IApplicationInterface> Application;

    // The library's export; raises the missing-export message when it has none.
    void* GetExport(const char* name) const;
};

using TPlugins = std::vector<std::unique_ptr<TPlugin>>;

class TPluginSystem : public IFilterPlugins,
                      public IHTMLParserPlugins,
                      public IDownloadPlugins,
                      public IParserPlugins {
public:
    // Errors of initialisation, shut-down and the main thread's calls go here (the standard
    // error display); by default to the diagnostic log.
    using TErrorDisplay = std::function<void(const std::string& message)>;

    // Finds and loads the libraries in `pluginDir` (by default the bundled "Plugins" folder).
    explicit TPluginSystem(std::filesystem::path pluginDir = DefaultPluginDir());
    // Shuts down first when that has not been done, then unloads every loaded library.
    ~TPluginSystem() override;
    TPluginSystem(const TPluginSystem&) = delete;
    TPluginSystem& operator=(const TPluginSystem&) = delete;

    static std::filesystem::path DefaultPluginDir();

    TErrorDisplay ShowError;
    std::function<void()> OnTerminate; // a plug-in asked the application to end

    const std::filesystem::path& PluginDir() const { return pluginDir_; }
    const TPlugins& Plugins() const { return plugins_; }
    // The libraries' file names without folder and extension, in the order of the listing
    // (Plugins holds them the other way round).
    const std::vector<std::string>& Names() const { return names_; }

    void InitPlugins();
    void DeInitPlugins();
    // Makes the registries the program's: the link checks' filter plug-ins, the HTML
    // parser's plug-ins and the rules' filter actions. DeInitPlugins undoes it.
    void Install();

    // ---- Registries, in load order ----
    std::vector<TInterfaceRef<IParserPluginInterface>> ParserRegistry;
    std::vector<TInterfaceRef<IFilterPluginInterface>> FilterRegistry;
    std::vector<TInterfaceRef<IDownloadPluginInterface>> DownloadRegistry;
    std::vector<TInterfaceRef<IHTMLParserPluginInterface>> HTMLParserRegistry;
    std::vector<TInterfaceRef<IObserverPluginInterface>> ObserverRegistry;
    std::vector<TInterfaceRef<IFilterActionPluginInterface>> FilterActionRegistry;

    // Archive names are the program's path texts (PluginSettingsFileName,
    // PluginDataFileName); they are mapped to native paths here.

    // ---- Per-project settings around a queued download ----
    // Every plug-in gets new settings, filled from its item of `settingsArchive` (the
    // project's ".prj.plugins") when the archive exists and has one.
    void SetProjectSettings(const std::string& settingsArchive);
    void ClearProjectSettings();

    // ---- Download plug-ins, called by the download thread ----
    // Each walks the enabled plug-ins in order; one plug-in's failure keeps none of the
    // others from their call, and the first failure is raised afterwards.
    // Start of a run: ProjectStarted.
    void DownloadStarted(TDownloadProject& project) override;
    // Start of a run, after DownloadStarted: LoadData with the plug-in's item of
    // `dataArchive` (".dat.plugins") when that file exists and has one.
    void LoadData(TDownloadProject& project, const std::string& dataArchive) override;
    // End of a run: each plug-in's item of `dataArchive` is replaced by what its SaveData
    // writes; the archive is compacted once.
    void SaveData(TDownloadProject& project, const std::string& dataArchive) override;
    // End of a run, after SaveData: ProjectFinished.
    void DownloadEnded(TDownloadProject& project) override;
    // A link the engine does not fetch over HTTP: true when an enabled download plug-in
    // took it (the first that does decides).
    bool ClaimLink(TDownloadProject& project, TDownloadLink& link) override;
    // "Show Data": hands the plug-in its item of `dataArchive` and lets it show it. False
    // when the archive or the item is missing.
    bool ShowData(IDownloadPluginInterface& plugin, const std::string& dataArchive);

    // ---- Parser plug-ins ----
    // For a document that is not HTML: the first enabled parser plug-in that can parse it,
    // or none. The plug-in stays valid until DeInitPlugins.
    IParserPlugin* TakeDocument(TDownloadProject& project, TDownloadLink& link) override;

    // ---- Observers, on the main thread: state 2 running, 3 paused, 1 finished ----
    void DownloadStateChanged(TDownloadProject& project, uint8_t state);

    // ---- IFilterPlugins ----
    bool IsForced(TDownloadProject& project, TDownloadLink& link) override;
    bool IsInternal(TDownloadProject& project, TDownloadLink& link) override;
    bool AcceptBeforeRequest(TDownloadProject& project, TDownloadLink& link) override;
    bool AcceptAfterHeader(TDownloadProject& project, TDownloadLink& link) override;

    // ---- IHTMLParserPlugins ----
    void HandleText(THTMLParser& parser, TDownloadProject& project, TDownloadLink& page,
                    const std::string& text) override;
    bool HandleTag(THTMLParser& parser, TDownloadProject& project, TDownloadLink& page,
                   const std::string& tagName, const std::string& tagText) override;

    // The plug-in's name (GetName).
    static std::string NameOf(IBasicPluginInterFace& plugin);
    // GetSettings, then GetEnabled; a plug-in without settings takes part.
    static bool IsEnabled(IBasicPluginInterFace& plugin);

private:
    void Loaded();
    void Uninstall();
    void InitPlugin(TPlugin& plugin);
    void Report(const std::string& message) const;
    void RegisterFilterAction(IFilterActionPluginInterface* provider);

    std::filesystem::path pluginDir_;
    TPlugins plugins_;
    std::vector<std::string> names_;
    TInterfaceRef<IApplicationInterface> application_;
    std::vector<std::unique_ptr<TPluginActionSource>> actionSources_;
    std::vector<std::unique_ptr<IParserPlugin>> parserCalls_; // one per ParserRegistry entry
    bool initialised_ = false;
    bool installed_ = false;
};

// The observers' place in the main-window protocol: every state change that reaches
// `adapter` goes on to the observer plug-ins with `project`, the run's project. Both must
// outlive the adapter's run.
void ObserveDownloadStates(TMainWindowAdapter& adapter, TPluginSystem& plugins,
                           TDownloadProject& project);

// The callback that parser and HTML parser plug-ins receive, with the page's parser as
// context.
int32_t AddPluginLinkCallback(void* context, const TWideIn* url, uint8_t kind,
                              IDownLoadLink** link);

} // namespace glimar
