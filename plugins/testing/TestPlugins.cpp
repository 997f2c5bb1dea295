// Plug-ins that only the tests load: one source, built once per behaviour.
//   TWO_KINDS   type flags 6 (filter and download), well behaved
//   FAILING     filter, download and observer whose calls fail or throw
//   HALFWAY     type flags 10 (filter and HTML parser) that denies the HTML parser query
//   NO_DEINIT   exports no DeInitPlugin
//   NO_EXPORTS  exports none of the three functions
#include "HttpGlimarPluginKit.h"

#include <stdexcept>
#include <string>

using namespace glimar;

#if defined(NO_EXPORTS)

// The NO_EXPORTS build exports only this function and none of the plug-in entry points.
GLIMAR_PLUGIN_EXPORT int NotAPlugin() {
    return 1;
}

#else

namespace {

// Marked maybe_unused because the FAILING and HALFWAY builds never call it.
[[maybe_unused]] std::string PathOf(IDownLoadLink* link) {
    return kit::GetText(link, &IDownLoadLink::GetPath);
}

#if defined(TWO_KINDS) || defined(NO_DEINIT)

// Serves both the TWO_KINDS and NO_DEINIT builds; only the name differs between them.
class TTwoKinds final
    : public kit::TPlugin<TTwoKinds, IFilterPluginInterface, IDownloadPluginInterface> {
public:
#ifdef TWO_KINDS
    static constexpr const char* Name = "Two Kinds";
#else
    static constexpr const char* Name = "No DeInit";
#endif
    static constexpr uint16_t TypeFlags = PluginTypeFilter | PluginTypeDownload;

    // Its dialog appends a mark to the settings' data.
    void Prepare(kit::TSettings& settings) {
        // The dialog callback adds a mark naming the parent window, for example "configured for
        // window 42;" for parent 42, and always reports success.
        settings.OnConfigure = [](uintptr_t parent, std::string& data) {
            data += "configured for window " + std::to_string(parent) + ";";
            return true;
        };
    }

    // The bool from the search is stored as 1 or 0: forced when "forced" occurs anywhere in the
    // path.
    int32_t IsForced(IDownLoadProject*, IDownLoadLink* link, TPluginBool* forced) override {
        return kit::GuardChecked([&] {
            *forced = PathOf(link).find("forced") != std::string::npos;
            return StatusOK;
        });
    }
    // External unless the path contains "inside".
    int32_t IsExternal(IDownLoadProject*, IDownLoadLink* link, TPluginBool* external) override {
        return kit::GuardChecked([&] {
            *external = PathOf(link).find("inside") == std::string::npos;
            return StatusOK;
        });
    }
    // Accepts every link after its header.
    int32_t AcceptAfterHeader(IDownLoadProject*, IDownLoadLink*, TPluginBool* accepted) override {
        *accepted = 1;
        return StatusOK;
    }
    // Refused when the path contains "refuse".
    int32_t AcceptBeforeRequest(IDownLoadProject*, IDownLoadLink* link,
                                TPluginBool* accepted) override {
        return kit::GuardChecked([&] {
            *accepted = PathOf(link).find("refuse") == std::string::npos;
            return StatusOK;
        });
    }

    // Takes only FTP links, counting each in handled_. The status of GetURLKind is returned
    // unchanged.
    int32_t HandleLink(IDownLoadProject*, IDownLoadLink* link, TPluginBool* taken) override {
        uint8_t kind = 0;
        const int32_t status = link->GetURLKind(&kind);
        *taken = kind == URLKindFtp;
        if (*taken) ++handled_;
        return status;
    }
    // Writes the counters as text, for example "started 2 handled 3".
    int32_t SaveData(IPluginStream* stream) override {
        return WriteAll(stream, "started " + std::to_string(started_) + " handled " +
                                    std::to_string(handled_))
                   ? StatusOK
                   : StatusFail;
    }
    // Reads and discards the saved text, so the counters keep their current values.
    int32_t LoadData(IPluginStream* stream) override {
        std::string text;
        return ReadAll(stream, text) ? StatusOK : StatusFail;
    }
    void ShowData() override {}
    // started_ grows with each project start and is never reset.
    int32_t ProjectStarted(IDownLoadProject*) override {
        ++started_;
        return StatusOK;
    }
    int32_t ProjectFinished(IDownLoadProject*) override {
        return StatusOK;
    }

private:
    int started_ = 0;
    int handled_ = 0;
};
using TTestPlugin = TTwoKinds;

#elif defined(FAILING)

// Implements all four plug-in interfaces so that each kind of call can be made to fail.
class TFailing final
    : public kit::TPlugin<TFailing, IFilterPluginInterface, IDownloadPluginInterface,
                          IObserverPluginInterface, IHTMLParserPluginInterface> {
public:
    static constexpr const char* Name = "Failing";
    static constexpr uint16_t TypeFlags =
        PluginTypeFilter | PluginTypeDownload | PluginTypeObserver | PluginTypeHTMLParser;

    // HandleTag fails while HandleText and the other parser calls succeed.
    int32_t HandleTag(IDownLoadProject*, IDownLoadLink*, TWideIn, TWideIn, TPluginBool*) override {
        return StatusFail;
    }
    int32_t HandleText(IDownLoadProject*, IDownLoadLink*, TWideIn) override { return StatusOK; }
    int32_t Reserved12() override { return StatusOK; }
    int32_t SetAddLinkCallback(TAddLinkCallback, void*) override { return StatusOK; }

    // Status failures, as the contract allows.
    int32_t IsForced(IDownLoadProject*, IDownLoadLink*, TPluginBool*) override {
        return StatusFail;
    }
    int32_t AcceptBeforeRequest(IDownLoadProject*, IDownLoadLink*, TPluginBool*) override {
        return StatusInvalidArgument;
    }
    int32_t AcceptAfterHeader(IDownLoadProject*, IDownLoadLink*, TPluginBool*) override {
        return StatusUnexpected;
    }
    int32_t ProjectStarted(IDownLoadProject*) override { return StatusFail; }
    int32_t ProjectFinished(IDownLoadProject*) override { return StatusFail; }
    int32_t SaveData(IPluginStream*) override { return StatusFail; }
    int32_t LoadData(IPluginStream*) override { return StatusFail; }
    int32_t DownloadInterrupted(IDownLoadProject*) override { return StatusFail; }
    int32_t DownloadFinished(IDownLoadProject*) override { return StatusFail; }

    // Exceptions that break the contract and cross the boundary anyway.
    int32_t IsExternal(IDownLoadProject*, IDownLoadLink*, TPluginBool*) override {
        // Each throwing method lets its exception leave the plug-in unguarded.
        throw std::runtime_error("IsExternal broke");
    }
    int32_t HandleLink(IDownLoadProject*, IDownLoadLink*, TPluginBool*) override {
        throw std::runtime_error("HandleLink broke");
    }
    void ShowData() override { throw std::runtime_error("ShowData broke"); }
    int32_t DownloadStarted(IDownLoadProject*) override {
        throw std::runtime_error("DownloadStarted broke");
    }
};
using TTestPlugin = TFailing;

#elif defined(HALFWAY)

// The flags claim an HTML parser, but only the filter interface is in the base list, so a query
// for the parser interface is refused.
class THalfway final : public kit::TPlugin<THalfway, IFilterPluginInterface> {
public:
    static constexpr const char* Name = "Halfway";
    // Claims to parse HTML too, but has no such interface.
    static constexpr uint16_t TypeFlags = PluginTypeFilter | PluginTypeHTMLParser;

    // Forces, marks as external and accepts every link.
    int32_t IsForced(IDownLoadProject*, IDownLoadLink*, TPluginBool* forced) override {
        *forced = 1;
        return StatusOK;
    }
    int32_t IsExternal(IDownLoadProject*, IDownLoadLink*, TPluginBool* external) override {
        *external = 1;
        return StatusOK;
    }
    int32_t AcceptAfterHeader(IDownLoadProject*, IDownLoadLink*, TPluginBool* accepted) override {
        *accepted = 1;
        return StatusOK;
    }
    int32_t AcceptBeforeRequest(IDownLoadProject*, IDownLoadLink*, TPluginBool* accepted) override {
        *accepted = 1;
        return StatusOK;
    }
};
using TTestPlugin = THalfway;

#endif

} // namespace

#if defined(NO_DEINIT)
// Stores the application and creates the instance by hand. The cast reaches IBasicPluginInterFace
// through the filter interface, which fixes which base pointer is kept.
GLIMAR_PLUGIN_EXPORT bool InitPlugin(IApplicationInterface* application) {
    kit::Application() = kit::TRef<IApplicationInterface>::Share(application);
    kit::Instance<TTestPlugin>() =
        kit::TRef<IBasicPluginInterFace>(static_cast<IBasicPluginInterFace*>(
            static_cast<IFilterPluginInterface*>(TTestPlugin::New())));
    return true;
}
// Hands out the stored instance with one extra reference for the caller. It dereferences that
// pointer, so InitPlugin must have run first.
GLIMAR_PLUGIN_EXPORT void GetPluginInterFace(IBasicPluginInterFace** plugin) {
    *plugin = kit::Instance<TTestPlugin>().Get();
    (*plugin)->AddRef();
}
#else
// Every other build uses the kit's export macro; NO_DEINIT replaces it with the two hand-written
// exports above and no DeInitPlugin.
GLIMAR_EXPORT_PLUGIN(TTestPlugin)
#endif

#endif
