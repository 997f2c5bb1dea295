#pragma once
// Building blocks for plug-in authors over HttpGlimarPlugin.h: reference counting, the
// usual settings object (an enabled flag and the plug-in's own bytes), the basic plug-in
// methods, checked calls back into the program and the three exports.
//
//   class TMyPlugin : public glimar::kit::TPlugin<TMyPlugin, glimar::IFilterPluginInterface> {
//       ...  // Name(), TypeFlags() and the type's methods
//   };
//   GLIMAR_EXPORT_PLUGIN(TMyPlugin)
#include "HttpGlimarPlugin.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace glimar::kit {

// Runs a method body: nothing may cross the boundary as an exception.
template <typename Body>
int32_t Guard(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    } catch (...) {
        return StatusFail;
    }
}

// A counted reference to something the program handed out.
template <typename Interface>
class TRef {
public:
    TRef() = default;
    explicit TRef(Interface* adopted) : object_(adopted) {}
    TRef(const TRef& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    TRef& operator=(TRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~TRef() {
        if (object_) object_->Release();
    }
    static TRef Share(Interface* object) {
        if (object) object->AddRef();
        return TRef(object);
    }
    Interface** Put() {
        *this = TRef();
        return &object_;
    }
    Interface* Get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    Interface* Detach() { return std::exchange(object_, nullptr); }

private:
    Interface* object_ = nullptr;
};

// A failure status from the program, carried out of a method body by Check.
struct TStatusError {
    int32_t Status;
};
inline void Check(int32_t status) {
    if (!Succeeded(status)) throw TStatusError{status};
}
template <typename Body>
int32_t GuardChecked(Body&& body) noexcept {
    try {
        return body();
    } catch (const TStatusError& error) {
        return error.Status;
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    } catch (...) {
        return StatusFail;
    }
}

// An out string for the program.
inline int32_t PutText(TWideString* out, std::string_view bytes) {
    if (!out) return StatusPointer;
    *out = WideFromBytes(bytes);
    return *out ? StatusOK : StatusOutOfMemory;
}

// A string the program handed out, freed here.
class TText {
public:
    TText() = default;
    TText(const TText&) = delete;
    TText& operator=(const TText&) = delete;
    ~TText() { WideFree(text_); }
    TWideString* Put() {
        WideFree(text_);
        text_ = nullptr;
        return &text_;
    }
    std::string Bytes() const { return BytesFromWide(text_); }

private:
    TWideString text_ = nullptr;
};

// A text field of a project or link, read through its getter.
template <typename Object, typename Getter>
std::string GetText(Object* object, Getter getter) {
    TText text;
    Check((object->*getter)(text.Put()));
    return text.Bytes();
}

// Reference counting and destruction for an object whose interfaces are `Interfaces`.
// `Self::Identities(iid)` answers the queries beyond IUnknown.
template <typename Self, typename... Interfaces>
class TObject : public Interfaces... {
public:
    int32_t QueryInterface(const TPluginGuid& iid, void** object) override {
        if (!object) return StatusPointer;
        *object = static_cast<Self*>(this)->Find(iid);
        if (!*object) return StatusNoInterface;
        AddRef();
        return StatusOK;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        const uint32_t left = --count_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

    template <typename... Args>
    static Self* New(Args&&... args) {
        auto object = std::make_unique<Self>(std::forward<Args>(args)...);
        object->AddRef();
        return object.release();
    }

protected:
    ~TObject() = default;

private:
    std::atomic<uint32_t> count_{0};
};

// The usual settings: an enabled flag (saved as one byte) and the plug-in's own bytes.
class TSettings final : public TObject<TSettings, IPluginSettings> {
public:
    bool Enabled = true;
    std::string Data;
    // The plug-in's own dialog over Data; returns whether it changed it. Without one the
    // settings cannot be configured.
    std::function<bool(uintptr_t parent, std::string& data)> OnConfigure;

    void* Find(const TPluginGuid& iid) {
        return iid == IID_IUnknown ? static_cast<IPluginSettings*>(this) : nullptr;
    }

    int32_t LoadFromStream(IPluginStream* stream) override {
        return Guard([&] {
            std::string bytes;
            if (!stream || !ReadAll(stream, bytes)) return StatusFail;
            Enabled = bytes.empty() || bytes[0] != 0;
            Data = bytes.empty() ? std::string() : bytes.substr(1);
            return StatusOK;
        });
    }
    int32_t CanConfigure(TPluginBool* can) override {
        if (!can) return StatusPointer;
        *can = OnConfigure ? 1 : 0;
        return StatusOK;
    }
    int32_t Configure(uintptr_t parent, TPluginBool* changed) override {
        if (!changed) return StatusPointer;
        return Guard([&] {
            *changed = OnConfigure && OnConfigure(parent, Data) ? 1 : 0;
            return StatusOK;
        });
    }
    int32_t SaveToStream(IPluginStream* stream) override {
        return Guard([&] {
            std::string bytes(1, Enabled ? 1 : 0);
            bytes += Data;
            return stream && WriteAll(stream, bytes) ? StatusOK : StatusFail;
        });
    }
    int32_t EndConfigure() override { return StatusOK; }
    int32_t GetEnabled(TPluginBool* enabled) override {
        if (!enabled) return StatusPointer;
        *enabled = Enabled ? 1 : 0;
        return StatusOK;
    }
    int32_t SetEnabled(TPluginBool enabled) override {
        Enabled = enabled != 0;
        return StatusOK;
    }
};

// The basic plug-in methods for a plug-in object implementing `Interfaces` (each derived
// from IBasicPluginInterFace). Self provides `static constexpr const char* Name` and
// `static constexpr uint16_t TypeFlags`, and may have `void Prepare(TSettings&)` to set up
// each new settings object. Without settings from the program, a default TSettings
// (enabled) is in force.
template <typename Self, typename... Interfaces>
class TPlugin : public TObject<Self, Interfaces...> {
public:
    using Primary = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    TPlugin() : settings_(TSettings::New()) {}

    void* Find(const TPluginGuid& iid) {
        void* found = nullptr;
        ((found = found ? found : Match<Interfaces>(iid)), ...);
        return found;
    }

    int32_t GetPluginType(uint16_t* flags) override {
        if (!flags) return StatusPointer;
        *flags = Self::TypeFlags;
        return StatusOK;
    }
    int32_t GetName(TWideString* name) override { return PutText(name, Self::Name); }
    int32_t Reserved5() override { return StatusOK; }
    int32_t GetSettings(IPluginSettings** settings) override {
        if (!settings) return StatusPointer;
        *settings = settings_.Get();
        if (*settings) (*settings)->AddRef();
        return StatusOK;
    }
    int32_t SetSettings(IPluginSettings* settings) override {
        settings_ = TRef<IPluginSettings>::Share(settings);
        return StatusOK;
    }
    int32_t Reserved8() override { return StatusOK; }
    int32_t CreateSettings(IPluginSettings** settings) override {
        if (!settings) return StatusPointer;
        return Guard([&] {
            TRef<IPluginSettings> made(TSettings::New());
            if constexpr (requires(Self & self, TSettings & fresh) { self.Prepare(fresh); })
                static_cast<Self*>(this)->Prepare(*static_cast<TSettings*>(made.Get()));
            *settings = made.Detach();
            return StatusOK;
        });
    }

protected:
    // The settings in force; the program only ever hands back the TSettings made here.
    TSettings* Settings() const { return static_cast<TSettings*>(settings_.Get()); }

private:
    template <typename Interface>
    void* Match(const TPluginGuid& iid) {
        if (iid == IID_IUnknown || iid == IID_IBasicPluginInterFace)
            return static_cast<IBasicPluginInterFace*>(static_cast<Interface*>(this));
        if (iid == Identity<Interface>()) return static_cast<Interface*>(this);
        return nullptr;
    }
    template <typename Interface>
    static constexpr TPluginGuid Identity() {
        if constexpr (std::is_same_v<Interface, IParserPluginInterface>)
            return IID_IParserPluginInterface;
        else if constexpr (std::is_same_v<Interface, IFilterPluginInterface>)
            return IID_IFilterPluginInterface;
        else if constexpr (std::is_same_v<Interface, IDownloadPluginInterface>)
            return IID_IDownloadPluginInterface;
        else if constexpr (std::is_same_v<Interface, IHTMLParserPluginInterface>)
            return IID_IHTMLParserPluginInterface;
        else if constexpr (std::is_same_v<Interface, IObserverPluginInterface>)
            return IID_IObserverPluginInterface;
        else
            return IID_IBasicPluginInterFace;
    }

    TRef<IPluginSettings> settings_;
};

// Each library keeps its own: these live in an unnamed namespace, so that no two plug-ins
// share them (a shared static would also keep the loader from ever unloading a library).
namespace {

// A file in the program's data home: $HTTPGLIMAR_HOME, else ~/.local/share/httpglimar.
inline std::string DataHomeFile(std::string_view name) {
    if (const char* home = std::getenv("HTTPGLIMAR_HOME"); home && *home)
        return std::string(home) + "/" + std::string(name);
    const char* user = std::getenv("HOME");
    return std::string(user ? user : ".") + "/.local/share/httpglimar/" + std::string(name);
}

// Appends bytes to a file that is the user's alone, as the program keeps its own files in
// the data home: made with mode 0600, and a looser mode found there tightened first. False
// when the file cannot be opened or written.
inline bool AppendPrivate(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat status {};
    bool done = ::fstat(fd, &status) == 0 && ::fchmod(fd, status.st_mode & 0600) == 0;
    while (done && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        done = written > 0;
        if (done) bytes.remove_prefix(static_cast<size_t>(written));
    }
    return ::close(fd) == 0 && done;
}

// The program's application interface, kept from InitPlugin to DeInitPlugin.
inline TRef<IApplicationInterface>& Application() {
    static TRef<IApplicationInterface> application;
    return application;
}

// Plugin::Init(application), when the plug-in has one.
template <typename Plugin>
bool InitHook(IApplicationInterface* application) {
    if constexpr (requires { Plugin::Init(application); })
        return Plugin::Init(application);
    else
        return true;
}

// The plug-in object, made once.
template <typename Plugin>
TRef<IBasicPluginInterFace>& Instance() {
    static TRef<IBasicPluginInterFace> instance;
    return instance;
}

} // namespace

} // namespace glimar::kit

// The three exports of a plug-in library whose plug-in object is `Plugin`. `Plugin` may
// define `static bool Init(glimar::IApplicationInterface*)` to do more at initialisation.
#define GLIMAR_EXPORT_PLUGIN(Plugin)                                                               \
    GLIMAR_PLUGIN_EXPORT bool InitPlugin(glimar::IApplicationInterface* application) {             \
        try {                                                                                      \
            glimar::kit::Application() =                                                           \
                glimar::kit::TRef<glimar::IApplicationInterface>::Share(application);              \
            glimar::kit::Instance<Plugin>() = glimar::kit::TRef<glimar::IBasicPluginInterFace>(    \
                static_cast<glimar::IBasicPluginInterFace*>(                                       \
                    static_cast<typename Plugin::Primary*>(Plugin::New())));                       \
            return glimar::kit::InitHook<Plugin>(application);                                     \
        } catch (...) {                                                                            \
            return false;                                                                          \
        }                                                                                          \
    }                                                                                              \
    GLIMAR_PLUGIN_EXPORT void GetPluginInterFace(glimar::IBasicPluginInterFace** plugin) {         \
        if (!plugin) return;                                                                       \
        *plugin = glimar::kit::Instance<Plugin>().Get();                                           \
        if (*plugin) (*plugin)->AddRef();                                                          \
    }                                                                                              \
    GLIMAR_PLUGIN_EXPORT void DeInitPlugin() {                                                     \
        glimar::kit::Instance<Plugin>() = glimar::kit::TRef<glimar::IBasicPluginInterFace>();      \
        glimar::kit::Application() = glimar::kit::TRef<glimar::IApplicationInterface>();           \
    }
