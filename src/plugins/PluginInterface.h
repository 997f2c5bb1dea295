#pragma once
// The program's side of the plug-in interfaces: counted references to what plug-ins hand
// out, checked calls into them, and the objects the program hands to them (the
// application, a project, a link, a stream). Program-side objects turn every error into a
// failure status; calls into plug-ins turn every failure status (and any exception that a
// plug-in lets escape) into an EPluginError.
#include "HttpGlimarPlugin.h"
#include "base/FailureText.h"
#include "platform/Stream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace glimar {

class TDownloadLink;
class TDownloadProject;

class EPluginError : public Exception {
public:
    EPluginError(const std::string& message, int32_t status) : Exception(message), Status(status) {}
    int32_t Status;
};

// The text of a failure status.
std::string StatusText(int32_t status);

// Calls into a plug-in: a failure status or an escaping exception becomes an EPluginError
// "<method>: <reason>".
template <typename Call>
void PluginCall(std::string_view method, Call&& call) {
    int32_t status;
    try {
        status = call();
    } catch (...) {
        throw EPluginError(FailureLine(method, "the plug-in raised an exception"), StatusFail);
    }
    if (!Succeeded(status)) throw EPluginError(FailureLine(method, StatusText(status)), status);
}

// A counted reference: copies add a reference, the end of its life releases it.
template <typename Interface>
class TInterfaceRef {
public:
    TInterfaceRef() = default;
    TInterfaceRef(std::nullptr_t) {}
    // Takes over a reference that the caller already holds.
    static TInterfaceRef Adopt(Interface* object) {
        TInterfaceRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static TInterfaceRef Share(Interface* object) {
        if (object) object->AddRef();
        return Adopt(object);
    }
    TInterfaceRef(const TInterfaceRef& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    TInterfaceRef(TInterfaceRef&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)) {}
    TInterfaceRef& operator=(TInterfaceRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~TInterfaceRef() { Reset(); }

    // Releases; a plug-in that raises in Release is not allowed to take the program down.
    void Reset() noexcept {
        if (Interface* object = std::exchange(object_, nullptr)) {
            try {
                object->Release();
            } catch (...) {
            }
        }
    }
    // For out arguments: releases what it held and gives the slot to fill.
    Interface** Put() {
        Reset();
        return &object_;
    }
    // Gives the reference away, to an out argument.
    Interface* Detach() { return std::exchange(object_, nullptr); }
    Interface* Get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // The same object by another of its interfaces; a failing query raises.
    template <typename Other>
    TInterfaceRef<Other> Query(const TPluginGuid& iid, std::string_view what) const {
        TInterfaceRef<Other> other;
        PluginCall(what, [&] {
            return object_->QueryInterface(iid, reinterpret_cast<void**>(other.Put()));
        });
        if (!other) throw EPluginError(FailureLine(what, "no interface"), StatusNoInterface);
        return other;
    }

private:
    Interface* object_ = nullptr;
};

// A wide string that a plug-in handed out; freed with the holder.
class TWideResult {
public:
    TWideResult() = default;
    TWideResult(const TWideResult&) = delete;
    TWideResult& operator=(const TWideResult&) = delete;
    ~TWideResult() { WideFree(text_); }
    TWideString* Put() {
        WideFree(std::exchange(text_, nullptr));
        return &text_;
    }
    std::string Bytes() const { return BytesFromWide(text_); }

private:
    TWideString text_ = nullptr;
};

// A wide string the program hands in; freed with the holder.
class TWideArgument {
public:
    explicit TWideArgument(std::string_view bytes);
    TWideArgument(const TWideArgument&) = delete;
    TWideArgument& operator=(const TWideArgument&) = delete;
    ~TWideArgument() { WideFree(text_); }
    TWideIn Get() const { return text_; }

private:
    TWideString text_;
};

// The base of every object the program hands to plug-ins: one interface, a reference count
// and destruction at the last release (the only place where the program deletes an
// object by hand: its life is the plug-ins' references).
template <typename Interface>
class TProgramObject : public Interface {
public:
    int32_t QueryInterface(const TPluginGuid& iid, void** object) override {
        if (!object) return StatusPointer;
        if (iid == IID_IUnknown || iid == Identity()) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return StatusOK;
        }
        *object = nullptr;
        return StatusNoInterface;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }

    template <typename Self, typename... Args>
    static TInterfaceRef<Interface> Make(Args&&... args) {
        auto object = std::make_unique<Self>(std::forward<Args>(args)...);
        object->AddRef();
        return TInterfaceRef<Interface>::Adopt(object.release());
    }

protected:
    virtual ~TProgramObject() = default;
    virtual const TPluginGuid& Identity() const = 0;

private:
    std::atomic<uint32_t> count_{0};
};

// Runs a program-side method body: errors become failure statuses, never exceptions.
template <typename Body>
int32_t Guarded(Body&& body) noexcept {
    try {
        body();
        return StatusOK;
    } catch (const EPluginError& error) {
        return error.Status;
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    } catch (...) {
        return StatusFail;
    }
}

// The target of an out argument; a null one fails the call with StatusPointer.
template <typename T>
T& OutArgument(T* target) {
    if (!target) throw EPluginError("No result address", StatusPointer);
    return *target;
}

// A program stream lent to a plug-in (by reference: the stream must outlive the call).
class TStreamAdapter : public TProgramObject<IPluginStream> {
public:
    explicit TStreamAdapter(TStream& stream) : stream_(stream) {}
    static TInterfaceRef<IPluginStream> Create(TStream& stream) {
        return Make<TStreamAdapter>(stream);
    }

    int32_t Read(void* buffer, uint32_t count, uint32_t* done) override;
    int32_t Write(const void* buffer, uint32_t count, uint32_t* done) override;
    int32_t Seek(int64_t move, uint32_t origin, uint64_t* position) override;
    int32_t SetSize(uint64_t size) override;
    int32_t CopyTo(IPluginStream* target, uint64_t count, uint64_t* read,
                   uint64_t* written) override;
    int32_t Commit(uint32_t) override { return StatusOK; }
    int32_t Revert() override { return StatusOK; }
    int32_t LockRegion(uint64_t, uint64_t, uint32_t) override { return StatusNotImplemented; }
    int32_t UnlockRegion(uint64_t, uint64_t, uint32_t) override { return StatusNotImplemented; }
    int32_t Stat(TPluginStreamStat* stat, uint32_t flags) override;
    int32_t Clone(IPluginStream** copy) override;

protected:
    const TPluginGuid& Identity() const override { return IID_IPluginStream; }

private:
    TStream& stream_;
};

// A project lent to a plug-in for one call sequence; not owned.
class TDownloadProjectAdapter : public TProgramObject<IDownLoadProject> {
public:
    explicit TDownloadProjectAdapter(TDownloadProject& project) : project_(project) {}
    static TInterfaceRef<IDownLoadProject> Create(TDownloadProject& project) {
        return Make<TDownloadProjectAdapter>(project);
    }

#define GLIMAR_IMPLEMENT_FIELD(Name, Type)                                                         \
    int32_t Get##Name(TPluginField<Type>::Out value) override;                                     \
    int32_t Set##Name(TPluginField<Type>::In value) override;
    GLIMAR_PROJECT_FIELDS(GLIMAR_IMPLEMENT_FIELD)
#undef GLIMAR_IMPLEMENT_FIELD
    int32_t GetLink(int32_t index, IDownLoadLink** link) override;
    int32_t GetLinkCount(int32_t* count) override;
    int32_t GetRewritesLinks(TPluginBool* rewrites) override;
    int32_t GetInvalidCharReplacement(TWideString* replacement) override;

protected:
    const TPluginGuid& Identity() const override {
        return IID_IDownLoadProject;
    }

private:
    TDownloadProject& project_;
};

// A link lent to a plug-in for one call sequence; not owned.
class TDownloadLinkAdapter : public TProgramObject<IDownLoadLink> {
public:
    explicit TDownloadLinkAdapter(TDownloadLink& link) : link_(link) {}
    static TInterfaceRef<IDownLoadLink> Create(TDownloadLink& link) {
        return Make<TDownloadLinkAdapter>(link);
    }

    int32_t GetURLKind(uint8_t* kind) override;
    int32_t SetURLKind(uint8_t kind) override;
    int32_t GetForced(TPluginBool* forced) override;
    int32_t SetForceDownload(TPluginBool force) override;
    int32_t GetStatus(uint8_t* status) override;
    int32_t SetStatus(uint8_t status) override;
    int32_t GetBaseRelative(TPluginBool* value) override;
    int32_t SetBaseRelative(TPluginBool value) override;
    int32_t GetInvalidLocalName(TPluginBool* value) override;
    int32_t SetInvalidLocalName(TPluginBool value) override;
    int32_t GetKind(uint8_t* kind) override;
    int32_t SetKind(uint8_t kind) override;
    int32_t GetClientTag(int32_t* tag) override;
    int32_t SetClientTag(int32_t tag) override;
    int32_t GetSize(int32_t* size) override;
    int32_t SetSize(int32_t size) override;
    int32_t GetLevel(int32_t* level) override;
    int32_t SetLevel(int32_t level) override;
    int32_t GetExternalLevel(int32_t* level) override;
    int32_t SetExternalLevel(int32_t level) override;
    int32_t GetLastModified(double* date) override;
    int32_t SetLastModified(double date) override;
    int32_t GetPath(TWideString* path) override;
    int32_t SetPath(TWideIn path) override;
    int32_t GetLocalFileName(TWideString* name) override;
    int32_t SetLocalFileName(TWideIn name) override;
    int32_t GetContentType(TWideString* type) override;
    int32_t SetContentType(TWideIn type) override;
    int32_t GetStartDirectory(TWideString* directory) override;
    int32_t SetStartDirectory(TWideIn directory) override;
    int32_t GetTagName(TWideString* name) override;
    int32_t SetTagName(TWideIn name) override;
    int32_t GetServer(TWideString* server) override;
    int32_t SetServer(TWideIn server) override;
    int32_t GetHostDir(TWideString* folder) override;
    int32_t GetReference(int32_t index, IDownLoadLink** link) override;
    int32_t GetReferenceCount(int32_t* count) override;
    int32_t GetReferencedBy(int32_t index, IDownLoadLink** link) override;
    int32_t GetReferencedByCount(int32_t* count) override;
    int32_t IsExternal(TPluginBool* external) override;
    int32_t CheckBeforeDownload(TPluginBool* accepted) override;
    int32_t CheckAfterHeader(TPluginBool* accepted) override;
    int32_t Lock() override;
    int32_t Unlock() override;

protected:
    const TPluginGuid& Identity() const override { return IID_IDownLoadLink; }

private:
    TDownloadLink& link_;
};

// The application handed to every plug-in's InitPlugin.
class TApplicationInterface : public TProgramObject<IApplicationInterface> {
public:
    struct THandlers {
        std::function<void()> Terminate;
        std::function<void(IFilterActionPluginInterface*)> RegisterFilterAction;
    };
    explicit TApplicationInterface(THandlers handlers) : handlers_(std::move(handlers)) {}
    static TInterfaceRef<IApplicationInterface> Create(THandlers handlers) {
        return Make<TApplicationInterface>(std::move(handlers));
    }

    int32_t MakeAbsoluteURL(TWideIn base, TWideIn relative, TWideString* url) override;
    int32_t GetTagAttribute(TWideIn tag, TWideIn attribute, int32_t* position,
                            TWideString* value) override;
    int32_t EncodeURL(TWideIn text, TWideString* encoded) override;
    int32_t DecodeURL(TWideIn text, TWideString* decoded) override;
    int32_t ReservedCall(IPluginUnknown*, IDownLoadLink*, IDownLoadLink*, int32_t, int32_t,
                         int32_t) override {
        return StatusOK;
    }
    int32_t Terminate() override;
    int32_t RegisterFilterAction(IFilterActionPluginInterface* provider) override;

protected:
    const TPluginGuid& Identity() const override { return IID_IApplicationInterface; }

private:
    THandlers handlers_;
};

} // namespace glimar
