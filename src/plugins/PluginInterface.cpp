/*
 * Implements the objects the program hands to plug-ins, plus the text for failure statuses. Each
 * interface method runs its body in Guarded: an EPluginError becomes its own status, bad_alloc
 * becomes StatusOutOfMemory, anything else becomes StatusFail, and a null out pointer fails with
 * StatusPointer through OutArgument. Incoming wide strings become bytes with BytesFromWide.
 * Outgoing strings are new wide strings left with the caller. Project and link accessors are
 * generated by macros, and each link handed out is a new adapter whose reference goes to the
 * plug-in.
 */
#include "plugins/PluginInterface.h"

#include "base/TextUtils.h"
#include "base/Url.h"
#include "parsing/TagScanner.h"
#include "project/Types.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace glimar {

std::string StatusText(int32_t status) {
    switch (status) {
    case StatusNotImplemented:
        return "Not implemented";
    case StatusNoInterface:
        return "No such interface supported";
    case StatusPointer:
        return "Invalid pointer";
    case StatusFail:
        return "Unspecified error";
    case StatusUnexpected:
        return "Catastrophic failure";
    case StatusOutOfMemory:
        return "Not enough storage is available to complete this operation";
    case StatusInvalidArgument:
        return "The parameter is incorrect";
    default: {
        char text[32];
        // Unknown statuses show as their 32-bit pattern in hex; for example, -1 gives "Error
        // 0xFFFFFFFF".
        std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<uint32_t>(status));
        return text;
    }
    }
}

TWideArgument::TWideArgument(std::string_view bytes) : text_(WideFromBytes(bytes)) {
    // A null conversion result is treated as allocation failure.
    if (!text_) throw std::bad_alloc();
}

namespace {

TWideString NewWide(std::string_view bytes) {
    TWideString text = WideFromBytes(bytes);
    if (!text) throw std::bad_alloc();
    return text;
}

// Field transfers between the program's types and those that cross the boundary.
void Store(bool field, TPluginBool* out) {
    // Booleans go out as 1 or 0, but Assign below reads any nonzero value as true, so a plug-in's
    // 2 becomes true.
    OutArgument(out) = field ? 1 : 0;
}
void Store(const std::string& field, TWideString* out) {
    OutArgument(out) = NewWide(field);
}
// The generic forms apply only when the field and interface types match exactly, as for int32_t
// and double.
template <typename T>
void Store(T field, T* out) {
    OutArgument(out) = field;
}
void Assign(bool& field, TPluginBool value) {
    field = value != 0;
}
void Assign(std::string& field, TWideIn value) {
    field = BytesFromWide(value);
}
void Assign(TSharedText& field, TWideIn value) {
    field = BytesFromWide(value);
}
template <typename T>
void Assign(T& field, T value) {
    field = value;
}
// Enumerations cross as their underlying integer, and every value of it is kept: a plug-in
// may set a byte that names no enumerator, as it always could.
template <typename E>
requires std::is_enum_v<E>
void Store(E field, std::underlying_type_t<E>* out) {
    OutArgument(out) = static_cast<std::underlying_type_t<E>>(field);
}
template <typename E>
requires std::is_enum_v<E>
void Assign(E& field, std::underlying_type_t<E> value) {
    field = static_cast<E>(value);
}

// The adapter of the link at `index` of a list of `count`; an index outside it fails.
template <typename At>
int32_t LinkAt(size_t count, int32_t index, IDownLoadLink** link, At at) {
    // The out slot is cleared first, so a rejected index leaves the plug-in holding null.
    if (link) *link = nullptr;
    // The negative check comes before the size_t cast, so -1 is refused instead of wrapping to a
    // huge index; with a count of 3, only indices 0 to 2 pass.
    if (index < 0 || static_cast<size_t>(index) >= count) return StatusInvalidArgument;
    return Guarded([&] {
        // The new adapter starts with one reference, which Detach hands to the plug-in; the
        // adapter only refers to the link, so the link must outlive that reference.
        OutArgument(link) = TDownloadLinkAdapter::Create(*at(static_cast<size_t>(index))).Detach();
    });
}

} // namespace

// ---- TStreamAdapter ----

int32_t TStreamAdapter::Read(void* buffer, uint32_t count, uint32_t* done) {
    uint32_t got = 0;
    const int32_t status = Guarded([&] {
        if (count && !buffer) throw EPluginError("No buffer", StatusPointer);
        got = static_cast<uint32_t>(stream_.Read(buffer, count));
    });
    // done is set on every path, and it is 0 when the body failed.
    if (done) *done = got;
    if (!Succeeded(status)) return status;
    // A short read is not an error: asking for 10 bytes with 4 left puts 4 in done and returns
    // StatusFalse.
    return got < count ? StatusFalse : StatusOK;
}

int32_t TStreamAdapter::Write(const void* buffer, uint32_t count, uint32_t* done) {
    uint32_t put = 0;
    const int32_t status = Guarded([&] {
        if (count && !buffer) throw EPluginError("No buffer", StatusPointer);
        put = static_cast<uint32_t>(stream_.Write(buffer, count));
    });
    if (done) *done = put;
    if (!Succeeded(status)) return status;
    // Unlike Read, a short write is a failure: it returns StatusFail with the partial count in
    // done.
    return put < count ? StatusFail : StatusOK;
}

int32_t TStreamAdapter::Seek(int64_t move, uint32_t origin, uint64_t* position) {
    return Guarded([&] {
        SeekOrigin from;
        switch (origin) {
        case StreamSeekSet:
            from = SeekOrigin::Beginning;
            break;
        case StreamSeekCurrent:
            from = SeekOrigin::Current;
            break;
        case StreamSeekEnd:
            from = SeekOrigin::End;
            break;
        // An origin other than the three known values fails before the stream is touched.
        default:
            throw EPluginError("Bad origin", StatusInvalidArgument);
        }
        // The absolute target is computed before moving, so a seek before the start fails without
        // moving the stream; at position 5, a move of -8 from the current point gives -3 and is
        // refused.
        const int64_t target = from == SeekOrigin::Beginning ? move
                               : from == SeekOrigin::Current ? stream_.Position() + move
                                                             : stream_.Size() + move;
        if (target < 0) throw EPluginError("Seek before the start", StatusInvalidArgument);
        // The stream is moved with the original relative arguments, and the absolute position it
        // returns goes to position when one is given.
        const int64_t now = stream_.Seek(move, from);
        if (position) *position = static_cast<uint64_t>(now);
    });
}

int32_t TStreamAdapter::SetSize(uint64_t size) {
    return Guarded([&] {
        // Values above the int64 maximum would turn negative in the cast, so they are refused.
        if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw EPluginError("Size too large", StatusInvalidArgument);
        stream_.SetSize(static_cast<int64_t>(size));
    });
}

int32_t TStreamAdapter::CopyTo(IPluginStream* target, uint64_t count, uint64_t* read,
                               uint64_t* written) {
    uint64_t in = 0;
    uint64_t out = 0;
    const int32_t status = Guarded([&] {
        if (!target) throw EPluginError("No target", StatusPointer);
        // The copy runs through a 64 KiB stack buffer in pieces and stops early when this stream
        // returns no bytes.
        char buffer[65536];
        while (in < count) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(count - in, sizeof buffer));
            const size_t got = stream_.Read(buffer, piece);
            if (got == 0) break;
            in += got;
            uint32_t put = 0;
            const int32_t result = target->Write(buffer, static_cast<uint32_t>(got), &put);
            out += put;
            // Any result other than StatusOK ends the copy, and that result becomes the call's
            // status, even when it is a success code such as StatusFalse.
            if (result != StatusOK) throw EPluginError("Write failed", result);
        }
    });
    if (read) *read = in;
    if (written) *written = out;
    return status;
}

int32_t TStreamAdapter::Stat(TPluginStreamStat* stat, uint32_t) {
    return Guarded([&] {
        TPluginStreamStat& result = OutArgument(stat);
        // The record is zeroed first, so every field not set here reads as 0.
        result = TPluginStreamStat{};
        result.Type = 2; // a stream
        result.Size = static_cast<uint64_t>(stream_.Size());
    });
}

int32_t TStreamAdapter::Clone(IPluginStream** copy) {
    // Two positions over one borrowed stream cannot be kept apart.
    if (copy) *copy = nullptr;
    return StatusNotImplemented;
}

// ---- TDownloadProjectAdapter ----

#define GLIMAR_DEFINE_FIELD(Name, Type)                                                            \
    int32_t TDownloadProjectAdapter::Get##Name(TPluginField<Type>::Out value) {                    \
        return Guarded([&] { Store(project_.Name, value); });                                      \
    }                                                                                              \
    int32_t TDownloadProjectAdapter::Set##Name(TPluginField<Type>::In value) {                     \
        return Guarded([&] { Assign(project_.Name, value); });                                     \
    }
// For each project field in the list, this expands to a getter that Stores the field into the out
// argument and a setter that Assigns the incoming value, each inside Guarded.
GLIMAR_PROJECT_FIELDS(GLIMAR_DEFINE_FIELD)
#undef GLIMAR_DEFINE_FIELD

int32_t TDownloadProjectAdapter::GetLink(int32_t index, IDownLoadLink** link) {
    // The lambda reads the list only after LinkAt has checked the index against the count passed
    // here.
    return LinkAt(project_.Links.Count(), index, link,
                  [&](size_t at) { return project_.Links[at]; });
}

int32_t TDownloadProjectAdapter::GetLinkCount(int32_t* count) {
    return Guarded([&] { OutArgument(count) = static_cast<int32_t>(project_.Links.Count()); });
}

int32_t TDownloadProjectAdapter::GetRewritesLinks(TPluginBool* rewrites) {
    return Guarded([&] { Store(project_.RewritesLinks(), rewrites); });
}

int32_t TDownloadProjectAdapter::GetInvalidCharReplacement(TWideString* replacement) {
    return Guarded([&] { Store(project_.InvalidCharReplacement(), replacement); });
}

// ---- TDownloadLinkAdapter ----

#define GLIMAR_LINK_FIELD(Name, Type, Abi)                                                         \
    int32_t TDownloadLinkAdapter::Get##Name(TPluginField<Abi>::Out value) {                        \
        return Guarded([&] { Store(static_cast<Type>(link_.Name), value); });                      \
    }                                                                                              \
    int32_t TDownloadLinkAdapter::Set##Name(TPluginField<Abi>::In value) {                         \
        return Guarded([&] { Assign(link_.Name, value); });                                        \
    }
// Each line yields a getter and a setter. The getter converts the field to Type first, so Store
// picks the matching overload: enumerations go out as their byte and strings as a new wide string.
// The setter takes the interface type Abi.
GLIMAR_LINK_FIELD(URLKind, TURLScheme, uint8_t)
GLIMAR_LINK_FIELD(Status, TLinkStatus, uint8_t)
GLIMAR_LINK_FIELD(BaseRelative, bool, TPluginBool)
GLIMAR_LINK_FIELD(InvalidLocalName, bool, TPluginBool)
GLIMAR_LINK_FIELD(Kind, TLinkKind, uint8_t)
GLIMAR_LINK_FIELD(ClientTag, int32_t, int32_t)
GLIMAR_LINK_FIELD(Level, int32_t, int32_t)
GLIMAR_LINK_FIELD(ExternalLevel, int32_t, int32_t)
GLIMAR_LINK_FIELD(LastModified, double, double)
GLIMAR_LINK_FIELD(Path, const std::string&, TPluginText)
GLIMAR_LINK_FIELD(LocalFileName, const std::string&, TPluginText)
GLIMAR_LINK_FIELD(ContentType, const TSharedText&, TPluginText)
GLIMAR_LINK_FIELD(StartDirectory, const TSharedText&, TPluginText)
GLIMAR_LINK_FIELD(TagName, const TSharedText&, TPluginText)
#undef GLIMAR_LINK_FIELD

int32_t TDownloadLinkAdapter::GetForced(TPluginBool* forced) {
    // The getter reports IsForced(), while the setter writes the ForceDownload field.
    return Guarded([&] { Store(link_.IsForced(), forced); });
}
int32_t TDownloadLinkAdapter::SetForceDownload(TPluginBool force) {
    return Guarded([&] { Assign(link_.ForceDownload, force); });
}
// Sizes beyond 32 bits are shown as the largest 32-bit value.
int32_t TDownloadLinkAdapter::GetSize(int32_t* size) {
    return Guarded([&] {
        // The size is clamped at both ends: 5,000,000,000 reads as 2147483647, and a value below
        // the int32 minimum reads as that minimum.
        OutArgument(size) = static_cast<int32_t>(std::clamp<int64_t>(
            link_.Size, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    });
}
int32_t TDownloadLinkAdapter::SetSize(int32_t size) {
    return Guarded([&] { link_.Size = size; });
}
int32_t TDownloadLinkAdapter::GetServer(TWideString* server) {
    return Guarded([&] { Store(link_.Server, server); });
}
int32_t TDownloadLinkAdapter::SetServer(TWideIn server) {
    // Setting goes through the link's SetServer, while reading returns the Server field directly.
    return Guarded([&] { link_.SetServer(BytesFromWide(server)); });
}
int32_t TDownloadLinkAdapter::GetHostDir(TWideString* folder) {
    return Guarded([&] { Store(link_.HostDir, folder); });
}

int32_t TDownloadLinkAdapter::GetReference(int32_t index, IDownLoadLink** link) {
    return LinkAt(link_.References.size(), index, link,
                  [&](size_t at) { return link_.References[at]; });
}
int32_t TDownloadLinkAdapter::GetReferenceCount(int32_t* count) {
    return Guarded([&] { OutArgument(count) = static_cast<int32_t>(link_.References.size()); });
}
int32_t TDownloadLinkAdapter::GetReferencedBy(int32_t index, IDownLoadLink** link) {
    return LinkAt(link_.ReferencedBy.size(), index, link,
                  [&](size_t at) { return link_.ReferencedBy[at]; });
}
int32_t TDownloadLinkAdapter::GetReferencedByCount(int32_t* count) {
    return Guarded([&] { OutArgument(count) = static_cast<int32_t>(link_.ReferencedBy.size()); });
}
int32_t TDownloadLinkAdapter::IsExternal(TPluginBool* external) {
    return Guarded([&] { Store(link_.IsExternal(), external); });
}
int32_t TDownloadLinkAdapter::CheckBeforeDownload(TPluginBool* accepted) {
    return Guarded([&] { Store(link_.CheckBeforeDownload(), accepted); });
}
int32_t TDownloadLinkAdapter::CheckAfterHeader(TPluginBool* accepted) {
    return Guarded([&] { Store(link_.CheckAfterHeader(), accepted); });
}
int32_t TDownloadLinkAdapter::Lock() {
    return Guarded([&] { link_.Lock(); });
}
int32_t TDownloadLinkAdapter::Unlock() {
    return Guarded([&] { link_.Unlock(); });
}

// ---- TApplicationInterface ----

int32_t TApplicationInterface::MakeAbsoluteURL(TWideIn base, TWideIn relative, TWideString* url) {
    return Guarded([&] { Store(ResolveURL(BytesFromWide(base), BytesFromWide(relative)), url); });
}

int32_t TApplicationInterface::GetTagAttribute(TWideIn tag, TWideIn attribute, int32_t* position,
                                               TWideString* value) {
    return Guarded([&] {
        // position is both input and output. A positive value is where the search starts; null,
        // zero or a negative value starts at 0, so -4 starts from 0. The position
        // GetAttributeValue leaves is written back, narrowed to int32_t.
        size_t found = position && *position > 0 ? static_cast<size_t>(*position) : 0;
        const std::string text =
            GetAttributeValue(BytesFromWide(tag), BytesFromWide(attribute), &found);
        Store(text, value);
        if (position) *position = static_cast<int32_t>(found);
    });
}

int32_t TApplicationInterface::EncodeURL(TWideIn text, TWideString* encoded) {
    return Guarded([&] { Store(EscapeURL(BytesFromWide(text)), encoded); });
}

int32_t TApplicationInterface::DecodeURL(TWideIn text, TWideString* decoded) {
    return Guarded([&] { Store(HTTPDecode(BytesFromWide(text)), decoded); });
}

int32_t TApplicationInterface::Terminate() {
    return Guarded([&] {
        // With no Terminate handler, the call does nothing and still succeeds.
        if (handlers_.Terminate) handlers_.Terminate();
    });
}

int32_t TApplicationInterface::RegisterFilterAction(IFilterActionPluginInterface* provider) {
    return Guarded([&] {
        if (!provider) throw EPluginError("No provider", StatusPointer);
        // Without a registration handler, the call fails with StatusUnexpected.
        if (!handlers_.RegisterFilterAction)
            throw EPluginError("Filter actions cannot be registered", StatusUnexpected);
        // The raw pointer is passed on as given; no reference is added here, so keeping the
        // provider is up to the handler.
        handlers_.RegisterFilterAction(provider);
    });
}

} // namespace glimar
