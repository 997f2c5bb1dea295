/*
 * Loads the shared libraries from the plug-in folder and starts each one through its exported
 * InitPlugin and GetPluginInterFace functions. It then files the returned interface into typed
 * registries by the flags that GetPluginType reports. The registries serve the program's hooks:
 * download plug-ins around a run, parser plug-ins for documents, filter plug-ins for link checks,
 * HTML parser plug-ins for text and tags, and observers for state changes. Every call goes through
 * PluginCall. Loops either stop at the first failure, report each failure and go on, or collect
 * the first failure and raise it after all plug-ins have run.
 */
#include "plugins/PluginSystem.h"

#include "base/FailureText.h"
#include "base/Url.h"
#include "engine/MainWindowProtocol.h"
#include "parsing/HTMLParser.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "plugins/Pak.h"
#include "plugins/PluginAction.h"
#include "rules/HTTPGlimarRules.h"
#include "services/Debug.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <optional>

namespace glimar {

namespace {

// The type flags and their registries, in the order they are tested.
constexpr uint16_t kTypeFlags[] = {PluginTypeParser, PluginTypeFilter, PluginTypeDownload,
                                   PluginTypeHTMLParser, PluginTypeObserver};

// The second "%s" is searched for only after the inserted name, so a "%s" inside the name itself
// is never replaced by the library path.
std::string FormatMissingExport(const char* name, const std::string& library) {
    std::string text = "Funktion %s wurde nicht vom Plugin %s exportiert oder konnte nicht "
                       "geladen werden";
    text.replace(text.find("%s"), 2, name);
    text.replace(text.find("%s", text.find(name) + std::strlen(name)), 2, library);
    return text;
}

// The extension of the file-name part: from its last "." on.
std::string_view Extension(std::string_view name) {
    // "lib.tar.so" gives ".so"; a name without a dot gives an empty view.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view FileNamePart(std::string_view path) {
    // Both separators count; a path with neither is returned whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A parser plug-in as the program's parser hands it a document.
class TParserPluginCall : public IParserPlugin {
public:
    // Wraps one parser interface; TakeDocument hands out these objects by the interface's index in
    // ParserRegistry.
    explicit TParserPluginCall(TInterfaceRef<IParserPluginInterface> plugin)
        : plugin_(std::move(plugin)) {}
    void SetAddLinkCallback(THTMLParser& parser) override {
        PluginCall("SetAddLinkCallback",
                   [&] { return plugin_->SetAddLinkCallback(AddPluginLinkCallback, &parser); });
    }
    void Parse(TDownloadProject& project, TDownloadLink& link, TStream& document,
               const std::string& localFile) override {
        TInterfaceRef<IDownLoadProject> projectAdapter = TDownloadProjectAdapter::Create(project);
        TInterfaceRef<IDownLoadLink> linkAdapter = TDownloadLinkAdapter::Create(link);
        // The document is rewound so the plug-in reads it from the start.
        document.SetPosition(0);
        TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(document);
        // Kept as a local so its converted text stays alive through the call.
        TWideArgument file(localFile);
        PluginCall("Parse", [&] {
            return plugin_->Parse(projectAdapter.Get(), linkAdapter.Get(), stream.Get(),
                                  file.Get());
        });
    }

private:
    TInterfaceRef<IParserPluginInterface> plugin_;
};

} // namespace

// ---- TPlugin ----

void* TPlugin::GetExport(const char* name) const {
    // A library that failed to load has no handle and gets the same missing-export error as an
    // absent symbol, so its InitPlugin fails and is reported.
    void* symbol = Handle ? dlsym(Handle, name) : nullptr;
    if (!symbol) throw EPluginError(FormatMissingExport(name, FileName), StatusFail);
    return symbol;
}

// ---- TPluginSystem: loading and life ----

std::filesystem::path TPluginSystem::DefaultPluginDir() {
    return FindBundled("Plugins");
}

TPluginSystem::TPluginSystem(std::filesystem::path pluginDir) : pluginDir_(std::move(pluginDir)) {
    Loaded();
}

TPluginSystem::~TPluginSystem() {
    // Shut-down and unhooking come before unloading, because the plug-ins' objects run code from
    // their libraries.
    if (initialised_) DeInitPlugins();
    Uninstall();
    for (auto& plugin : plugins_) {
        // Every reference into a library goes before the library does.
        plugin->PluginInterface.Reset();
        plugin->Application.Reset();
        // Loaded keeps dlclose away from the null handle of a failed dlopen.
        if (plugin->Loaded) dlclose(plugin->Handle);
    }
}

void TPluginSystem::Loaded() {
    std::vector<std::string> files;
    ListFilesRecursive(files, pluginDir_.string(), false);
    // From the last entry to the first: the plug-ins stand in reverse order of the listing.
    for (size_t i = files.size(); i-- > 0;) {
        const std::string_view name = FileNamePart(files[i]);
        // Files that are not ".so" are erased in place, so `files` ends up holding exactly the
        // names; the comparison is case-sensitive, so ".SO" is dropped.
        if (Extension(name) != ".so") {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        auto plugin = std::make_unique<TPlugin>();
        plugin->FileName = files[i];
        // RTLD_NOW resolves all symbols here, so a missing dependency fails at load; a failed load
        // still adds an entry, with Loaded false.
        plugin->Handle = dlopen(NativePath(files[i]).c_str(), RTLD_NOW | RTLD_LOCAL);
        plugin->Loaded = plugin->Handle != nullptr;
        plugins_.push_back(std::move(plugin));
        // Strips the three characters of ".so": "sub/foo.so" becomes "foo". With a listing of a.so
        // and b.so, plugins_ holds b then a, while names_ holds a then b.
        files[i] = std::string(name.substr(0, name.size() - 3));
    }
    names_ = std::move(files);
}

void TPluginSystem::Report(const std::string& message) const {
    // A plug-in's message may quote the address it was given, login and all.
    const std::string shown = HidePasswords(message);
    if (ShowError) {
        ShowError(shown);
    } else {
        report(this, shown);
    }
}

void TPluginSystem::InitPlugins() {
    // DeInitPlugins resets application_, so a later InitPlugins creates a new one. Its callbacks
    // capture `this`: terminate forwards to OnTerminate only if that is set when a plug-in asks.
    if (!application_) {
        application_ = TApplicationInterface::Create(
            {[this] {
                 if (OnTerminate) OnTerminate();
             },
             [this](IFilterActionPluginInterface* provider) { RegisterFilterAction(provider); }});
    }
    // The flag is set before the loop, so the destructor runs DeInitPlugins even when every
    // plug-in failed.
    initialised_ = true;
    for (auto& plugin : plugins_) {
        plugin->Application = application_;
        try {
            InitPlugin(*plugin);
        } catch (const std::exception& error) {
            // One plug-in's failure is reported and the rest are still initialised.
            Report(FailureReason(error));
        }
    }
}

void TPluginSystem::InitPlugin(TPlugin& plugin) {
    const auto init = reinterpret_cast<TInitPlugin>(plugin.GetExport("InitPlugin"));
    try {
        plugin.InitResult = init(plugin.Application.Get());
    } catch (...) {
        throw EPluginError(FailureLine("InitPlugin", "the plug-in raised an exception"),
                           StatusFail);
    }
    const auto get = reinterpret_cast<TGetPluginInterFace>(plugin.GetExport("GetPluginInterFace"));
    PluginCall("GetPluginInterFace", [&] {
        get(plugin.PluginInterface.Put());
        return StatusOK;
    });
    if (!plugin.PluginInterface)
        throw EPluginError(
            FailureLine("GetPluginInterFace", "no interface from " + plugin.FileName),
            StatusPointer);
    const TInterfaceRef<IBasicPluginInterFace>& object = plugin.PluginInterface;
    // GetPluginType is asked once per flag. A plug-in with several flags lands in several
    // registries: Parser|Observer goes to ParserRegistry and ObserverRegistry.
    for (const uint16_t flag : kTypeFlags) {
        uint16_t flags = 0;
        PluginCall("GetPluginType", [&] { return object->GetPluginType(&flags); });
        if (!(flags & flag)) continue;
        switch (flag) {
        case PluginTypeParser:
            ParserRegistry.push_back(
                object.Query<IParserPluginInterface>(IID_IParserPluginInterface, "QueryInterface"));
            // Pushed in step with ParserRegistry, so both vectors share indices.
            parserCalls_.push_back(std::make_unique<TParserPluginCall>(ParserRegistry.back()));
            break;
        case PluginTypeFilter:
            FilterRegistry.push_back(
                object.Query<IFilterPluginInterface>(IID_IFilterPluginInterface, "QueryInterface"));
            break;
        case PluginTypeDownload:
            DownloadRegistry.push_back(object.Query<IDownloadPluginInterface>(
                IID_IDownloadPluginInterface, "QueryInterface"));
            break;
        case PluginTypeHTMLParser:
            HTMLParserRegistry.push_back(object.Query<IHTMLParserPluginInterface>(
                IID_IHTMLParserPluginInterface, "QueryInterface"));
            break;
        case PluginTypeObserver:
            ObserverRegistry.push_back(object.Query<IObserverPluginInterface>(
                IID_IObserverPluginInterface, "QueryInterface"));
            break;
        }
    }
}

void TPluginSystem::RegisterFilterAction(IFilterActionPluginInterface* provider) {
    auto ref = TInterfaceRef<IFilterActionPluginInterface>::Share(provider);
    FilterActionRegistry.push_back(ref);
    // Providers that register before Install wait in FilterActionRegistry, and Install creates
    // their sources; providers that register after Install get a source at once.
    if (installed_) {
        actionSources_.push_back(std::make_unique<TPluginActionSource>(ref));
        RegisterFilterActionSource(actionSources_.back().get());
    }
}

void TPluginSystem::Install() {
    // A second Install does nothing, so action sources are never created twice.
    if (installed_) return;
    installed_ = true;
    SetFilterPlugins(this);
    SetHTMLParserPlugins(this);
    SetDownloadPlugins(this);
    SetParserPlugins(this);
    for (const auto& provider : FilterActionRegistry) {
        actionSources_.push_back(std::make_unique<TPluginActionSource>(provider));
        RegisterFilterActionSource(actionSources_.back().get());
    }
}

void TPluginSystem::Uninstall() {
    if (!installed_) return;
    installed_ = false;
    // A global slot is cleared only while it still points here, so another system that has
    // replaced it stays hooked.
    if (FilterPlugins() == this) SetFilterPlugins(nullptr);
    if (HTMLParserPlugins() == this) SetHTMLParserPlugins(nullptr);
    if (DownloadPlugins() == this) SetDownloadPlugins(nullptr);
    if (ParserPlugins() == this) SetParserPlugins(nullptr);
    UnregisterFilterActionSources();
    actionSources_.clear();
}

void TPluginSystem::DeInitPlugins() {
    if (!initialised_) return;
    initialised_ = false;
    for (auto& plugin : plugins_) {
        try {
            // A missing DeInitPlugin export is reported like a thrown exception, and the loop goes
            // on.
            const auto deinit = reinterpret_cast<TDeInitPlugin>(plugin->GetExport("DeInitPlugin"));
            try {
                deinit();
            } catch (...) {
                throw EPluginError(FailureLine("DeInitPlugin", "the plug-in raised an exception"),
                                   StatusFail);
            }
            // The interface is dropped here only for plug-ins whose InitPlugin returned true, and
            // only if DeInitPlugin did not throw; the others keep it until the destructor.
            if (plugin->InitResult) plugin->PluginInterface.Reset();
        } catch (const std::exception& error) {
            Report(FailureReason(error));
        }
        // Outside the try, so every plug-in's application reference is released, whether it failed
        // or not.
        plugin->Application.Reset();
    }
    // The program is unhooked and the action sources are removed before the registries are
    // emptied.
    Uninstall();
    DownloadRegistry.clear();
    parserCalls_.clear();
    ParserRegistry.clear();
    FilterRegistry.clear();
    HTMLParserRegistry.clear();
    ObserverRegistry.clear();
    FilterActionRegistry.clear();
    // Released last, after every plug-in has let go of it.
    application_.Reset();
}

// ---- Asking plug-ins ----

std::string TPluginSystem::NameOf(IBasicPluginInterFace& plugin) {
    TWideResult name;
    // The name arrives as wide text and is converted to bytes.
    PluginCall("GetName", [&] { return plugin.GetName(name.Put()); });
    return name.Bytes();
}

bool TPluginSystem::IsEnabled(IBasicPluginInterFace& plugin) {
    TInterfaceRef<IPluginSettings> settings;
    PluginCall("GetSettings", [&] { return plugin.GetSettings(settings.Put()); });
    if (!settings) return true;
    // A plug-in that returns without writing counts as disabled.
    TPluginBool enabled = 0;
    PluginCall("GetEnabled", [&] { return settings->GetEnabled(&enabled); });
    return enabled != 0;
}

void TPluginSystem::SetProjectSettings(const std::string& settingsArchive) {
    std::optional<TkypPak> pak;
    // If the path can't be mapped or checked, the error is reported and every plug-in still gets
    // fresh settings, just with nothing loaded.
    try {
        const std::filesystem::path path = NativePath(settingsArchive);
        if (std::filesystem::exists(path)) pak.emplace(path);
    } catch (const std::exception& error) {
        Report(FailureReason(error));
    }
    for (auto& plugin : plugins_) {
        if (!plugin->PluginInterface) continue;
        IBasicPluginInterFace& object = *plugin->PluginInterface.Get();
        try {
            TInterfaceRef<IPluginSettings> settings;
            PluginCall("CreateSettings", [&] { return object.CreateSettings(settings.Put()); });
            TMemoryStream data;
            // SetSettings below runs even when CreateSettings gave no settings or no item was
            // found.
            if (settings && pak && ReadPakItem(*pak, NameOf(object), data)) {
                TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(data);
                PluginCall("LoadFromStream",
                           [&] { return settings->LoadFromStream(stream.Get()); });
            }
            PluginCall("SetSettings", [&] { return object.SetSettings(settings.Get()); });
        } catch (const std::exception& error) {
            Report(FailureReason(error));
        }
    }
}

void TPluginSystem::ClearProjectSettings() {
    for (auto& plugin : plugins_) {
        if (!plugin->PluginInterface) continue;
        try {
            // Each plug-in's failure is reported and the others are still cleared.
            PluginCall("SetSettings",
                       [&] { return plugin->PluginInterface->SetSettings(nullptr); });
        } catch (const std::exception& error) {
            Report(FailureReason(error));
        }
    }
}

// ---- Download plug-ins ----

namespace {

// Runs `step` for every plug-in and returns the first error, so that one failing plug-in
// keeps none of the others from its start or its saving.
template <typename Registry, typename Step>
std::optional<EPluginError> ForEachCollectingErrors(Registry& registry, Step&& step) {
    // EPluginError is kept as raised; any other std::exception is wrapped with StatusFail;
    // exceptions of other types still propagate. If A and B fail and C succeeds, all three run and
    // A's error is returned.
    std::optional<EPluginError> first;
    for (auto& plugin : registry) {
        try {
            step(*plugin.Get());
        } catch (const EPluginError& error) {
            if (!first) first = error;
        } catch (const std::exception& error) {
            if (!first) first.emplace(FailureReason(error), StatusFail);
        }
    }
    return first;
}

} // namespace

void TPluginSystem::DownloadStarted(TDownloadProject& project) {
    // One adapter is shared by all plug-ins of the call.
    TInterfaceRef<IDownLoadProject> adapter = TDownloadProjectAdapter::Create(project);
    if (auto error =
            ForEachCollectingErrors(DownloadRegistry, [&](IDownloadPluginInterface& plugin) {
                if (!IsEnabled(plugin)) return;
                PluginCall("ProjectStarted", [&] { return plugin.ProjectStarted(adapter.Get()); });
            }))
        throw *error;
}

void TPluginSystem::LoadData(TDownloadProject&, const std::string& dataArchive) {
    const std::filesystem::path path = NativePath(dataArchive);
    // With no download plug-ins or no file, the archive is never opened; a missing item skips only
    // that plug-in.
    if (DownloadRegistry.empty() || !std::filesystem::exists(path)) return;
    TkypPak pak(path);
    if (auto error =
            ForEachCollectingErrors(DownloadRegistry, [&](IDownloadPluginInterface& plugin) {
                if (!IsEnabled(plugin)) return;
                TMemoryStream data;
                if (!ReadPakItem(pak, NameOf(plugin), data)) return;
                TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(data);
                PluginCall("LoadData", [&] { return plugin.LoadData(stream.Get()); });
            }))
        throw *error;
}

void TPluginSystem::SaveData(TDownloadProject&, const std::string& dataArchive) {
    if (DownloadRegistry.empty()) return;
    TkypPak pak(NativePath(dataArchive));
    std::optional<EPluginError> error =
        ForEachCollectingErrors(DownloadRegistry, [&](IDownloadPluginInterface& plugin) {
            if (!IsEnabled(plugin)) return;
            TMemoryStream data;
            // A fresh stream per plug-in; the item is replaced by whatever was written, even
            // nothing. If SaveData throws, ReplacePakItem is never reached and the old item stays.
            TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(data);
            PluginCall("SaveData", [&] { return plugin.SaveData(stream.Get()); });
            ReplacePakItem(pak, NameOf(plugin), data);
        });
    // Compacting and closing happen before any collected error is raised, so a failure doesn't
    // leave the archive open.
    pak.Compact();
    pak.Close();
    if (error) throw *error;
}

void TPluginSystem::DownloadEnded(TDownloadProject& project) {
    TInterfaceRef<IDownLoadProject> adapter = TDownloadProjectAdapter::Create(project);
    if (auto error =
            ForEachCollectingErrors(DownloadRegistry, [&](IDownloadPluginInterface& plugin) {
                if (!IsEnabled(plugin)) return;
                PluginCall("ProjectFinished",
                           [&] { return plugin.ProjectFinished(adapter.Get()); });
            }))
        throw *error;
}

bool TPluginSystem::ClaimLink(TDownloadProject& project, TDownloadLink& link) {
    // The adapters are created only when the first enabled plug-in is reached. A failing
    // HandleLink is not collected; it ends the walk.
    TInterfaceRef<IDownLoadProject> projectAdapter;
    TInterfaceRef<IDownLoadLink> linkAdapter;
    for (auto& plugin : DownloadRegistry) {
        if (!IsEnabled(*plugin.Get())) continue;
        if (!projectAdapter) {
            projectAdapter = TDownloadProjectAdapter::Create(project);
            linkAdapter = TDownloadLinkAdapter::Create(link);
        }
        TPluginBool taken = 0;
        PluginCall("HandleLink", [&] {
            return plugin->HandleLink(projectAdapter.Get(), linkAdapter.Get(), &taken);
        });
        // The first plug-in that takes the link wins, and later ones are not asked.
        if (taken) return true;
    }
    return false;
}

bool TPluginSystem::ShowData(IDownloadPluginInterface& plugin, const std::string& dataArchive) {
    const std::filesystem::path path = NativePath(dataArchive);
    if (!std::filesystem::exists(path)) return false;
    TMemoryStream data;
    {
        TkypPak pak(path);
        // The archive object is destroyed at the block's end, before the plug-in is called.
        if (!ReadPakItem(pak, NameOf(plugin), data)) return false;
    }
    TInterfaceRef<IPluginStream> stream = TStreamAdapter::Create(data);
    // No IsEnabled check: the caller's plug-in is asked directly.
    PluginCall("LoadData", [&] { return plugin.LoadData(stream.Get()); });
    // Not a status method: nothing to check, but an escaping exception stops here.
    PluginCall("ShowData", [&] {
        plugin.ShowData();
        return StatusOK;
    });
    return true;
}

// ---- Parser plug-ins ----

IParserPlugin* TPluginSystem::TakeDocument(TDownloadProject& project, TDownloadLink& link) {
    TInterfaceRef<IDownLoadProject> projectAdapter;
    TInterfaceRef<IDownLoadLink> linkAdapter;
    // The index ties ParserRegistry to parserCalls_, which owns the returned object.
    for (size_t i = 0; i < ParserRegistry.size(); ++i) {
        IParserPluginInterface& plugin = *ParserRegistry[i].Get();
        if (!IsEnabled(plugin)) continue;
        if (!projectAdapter) {
            projectAdapter = TDownloadProjectAdapter::Create(project);
            linkAdapter = TDownloadLinkAdapter::Create(link);
        }
        TPluginBool can = 0;
        PluginCall("CanParse",
                   [&] { return plugin.CanParse(projectAdapter.Get(), linkAdapter.Get(), &can); });
        if (can) return parserCalls_[i].get();
    }
    return nullptr;
}

// ---- Observers ----

void TPluginSystem::DownloadStateChanged(TDownloadProject& project, uint8_t state) {
    // Other values return before any adapter is created. Observers are not filtered by IsEnabled.
    if (state != 1 && state != 2 && state != 3) return;
    TInterfaceRef<IDownLoadProject> adapter = TDownloadProjectAdapter::Create(project);
    for (auto& observer : ObserverRegistry) {
        try {
            switch (state) {
            case 2:
                PluginCall("DownloadStarted",
                           [&] { return observer->DownloadStarted(adapter.Get()); });
                break;
            case 3:
                PluginCall("DownloadInterrupted",
                           [&] { return observer->DownloadInterrupted(adapter.Get()); });
                break;
            case 1:
                PluginCall("DownloadFinished",
                           [&] { return observer->DownloadFinished(adapter.Get()); });
                break;
            }
        } catch (const std::exception& error) {
            // One observer's failure is reported and the remaining observers are still told.
            Report(FailureReason(error));
        }
    }
}

void ObserveDownloadStates(TMainWindowAdapter& adapter, TPluginSystem& plugins,
                           TDownloadProject& project) {
    // The lambda keeps references only, and passes the state on as uint8_t.
    adapter.SetStateHook([&plugins, &project](TDownloadState state) {
        plugins.DownloadStateChanged(project, state);
    });
}

// ---- Filter plug-ins ----

namespace {

struct TAdapters {
    TInterfaceRef<IDownLoadProject> Project;
    TInterfaceRef<IDownLoadLink> Link;
    TAdapters(TDownloadProject& project, TDownloadLink& link)
        : Project(TDownloadProjectAdapter::Create(project)),
          Link(TDownloadLinkAdapter::Create(link)) {}
};

using TFilterQuestion = int32_t (IFilterPluginInterface::*)(IDownLoadProject*, IDownLoadLink*,
                                                            TPluginBool*);

// Asks the filter plug-ins in order until one gives `answer`; true when one did. Disabled
// plug-ins are skipped when `enabledOnly`.
bool SomeFilterAnswers(std::vector<TInterfaceRef<IFilterPluginInterface>>& registry,
                       TDownloadProject& project, TDownloadLink& link, const char* method,
                       TFilterQuestion question, bool answer, bool enabledOnly) {
    // An empty registry returns false without building adapters.
    if (registry.empty()) return false;
    TAdapters adapters(project, link);
    for (auto& plugin : registry) {
        if (enabledOnly && !TPluginSystem::IsEnabled(*plugin.Get())) continue;
        // The result starts opposite to `answer`, so a plug-in that returns without writing is not
        // counted: with `answer` false it starts at 1.
        TPluginBool result = answer ? 0 : 1;
        PluginCall(method, [&] {
            return (plugin.Get()->*question)(adapters.Project.Get(), adapters.Link.Get(), &result);
        });
        // The first matching answer ends the walk; a throwing plug-in ends it too.
        if ((result != 0) == answer) return true;
    }
    return false;
}

} // namespace

bool TPluginSystem::IsForced(TDownloadProject& project, TDownloadLink& link) {
    // Every plug-in is asked, disabled ones included, and any single "forced" answer decides.
    return SomeFilterAnswers(FilterRegistry, project, link, "IsForced",
                             &IFilterPluginInterface::IsForced, true, false);
}

// Asked while all say external; the first "not external" makes the link internal.
bool TPluginSystem::IsInternal(TDownloadProject& project, TDownloadLink& link) {
    // With no filter plug-ins the result is false, so the link is not internal.
    return SomeFilterAnswers(FilterRegistry, project, link, "IsExternal",
                             &IFilterPluginInterface::IsExternal, false, false);
}

bool TPluginSystem::AcceptBeforeRequest(TDownloadProject& project, TDownloadLink& link) {
    // Only enabled plug-ins are asked; one "false" rejects the link, and with none enabled it is
    // accepted.
    return !SomeFilterAnswers(FilterRegistry, project, link, "AcceptBeforeRequest",
                              &IFilterPluginInterface::AcceptBeforeRequest, false, true);
}

bool TPluginSystem::AcceptAfterHeader(TDownloadProject& project, TDownloadLink& link) {
    // The same rule as AcceptBeforeRequest, for the moment after the header arrives.
    return !SomeFilterAnswers(FilterRegistry, project, link, "AcceptAfterHeader",
                              &IFilterPluginInterface::AcceptAfterHeader, false, true);
}

// ---- HTML parser plug-ins ----

void TPluginSystem::HandleText(THTMLParser& parser, TDownloadProject& project, TDownloadLink& page,
                               const std::string& text) {
    if (HTMLParserRegistry.empty()) return;
    TAdapters adapters(project, page);
    TWideArgument wide(text);
    for (auto& plugin : HTMLParserRegistry) {
        // The callback is set before the enabled check, so every plug-in, disabled or not, points
        // at the current parser.
        PluginCall("SetAddLinkCallback",
                   [&] { return plugin->SetAddLinkCallback(AddPluginLinkCallback, &parser); });
        if (!IsEnabled(*plugin.Get())) continue;
        PluginCall("HandleText", [&] {
            return plugin->HandleText(adapters.Project.Get(), adapters.Link.Get(), wide.Get());
        });
    }
}

bool TPluginSystem::HandleTag(THTMLParser& parser, TDownloadProject& project, TDownloadLink& page,
                              const std::string& tagName, const std::string& tagText) {
    if (HTMLParserRegistry.empty()) return false;
    TAdapters adapters(project, page);
    TWideArgument name(tagName);
    TWideArgument text(tagText);
    // Unlike the filters, every enabled plug-in sees the tag even after one has claimed it; the
    // result is true if any claimed it.
    bool handled = false;
    for (auto& plugin : HTMLParserRegistry) {
        PluginCall("SetAddLinkCallback",
                   [&] { return plugin->SetAddLinkCallback(AddPluginLinkCallback, &parser); });
        if (!IsEnabled(*plugin.Get())) continue;
        TPluginBool claimed = 0;
        PluginCall("HandleTag", [&] {
            return plugin->HandleTag(adapters.Project.Get(), adapters.Link.Get(), name.Get(),
                                     text.Get(), &claimed);
        });
        if (claimed) handled = true;
    }
    return handled;
}

int32_t AddPluginLinkCallback(void* context, const TWideIn* url, uint8_t kind,
                              IDownLoadLink** link) {
    // The out parameter is cleared first, so every error return leaves it null.
    if (link) *link = nullptr;
    // Without a parser context, the call returns StatusPointer before anything is added.
    if (!context) return StatusPointer;
    return Guarded([&] {
        auto& parser = *static_cast<THTMLParser*>(context);
        TDownloadLink* added = nullptr;
        // Whatever byte the plug-in names becomes the link's kind, known or not.
        const int32_t status = parser.AddPluginLink(url ? BytesFromWide(*url) : std::string(),
                                                    static_cast<TLinkKind>(kind), &added);
        // A failing status from the parser is raised as an EPluginError that carries that status.
        if (!Succeeded(status)) throw EPluginError("AddLink failed", status);
        // The adapter is detached from its local reference and handed to the caller through *link;
        // *link stays null when no link was added.
        if (link && added) *link = TDownloadLinkAdapter::Create(*added).Detach();
    });
}

} // namespace glimar
