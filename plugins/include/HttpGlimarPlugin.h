#pragma once
// HTTP Glimar plug-in SDK: the binary contract between the program and a plug-in library.
//
// A plug-in is a shared library ("<name>.so" in the program's "Plugins/" folder) that
// exports, with C linkage:
//   bool InitPlugin(glimar::IApplicationInterface* application);
//   void GetPluginInterFace(glimar::IBasicPluginInterFace** plugin); // one reference for the
//   caller void DeInitPlugin();
//
// Interfaces are abstract classes of pure virtual methods in slot order; slots 0 to 2 are
// query, add reference and release. The order of the methods is the contract: never
// reorder, never add a destructor or a data member. Every method but ShowData returns a
// status (0 success, a failure code otherwise) and passes its result through a last
// out-pointer. No exception may leave an implementation: turn it into a failure status.
//
// Strings are length-prefixed UTF-16 blocks allocated with malloc (one allocator per
// process): use WideAlloc/WideFree. An out string belongs to the caller, which frees it; an
// in string stays the caller's. A null string is the empty string. The program's texts
// are 8-bit; each byte becomes one UTF-16 unit (WideFromBytes) and back (BytesFromWide).
//
// Booleans travel as one byte (TPluginBool: 0 false, anything else true), dates as
// doubles (days since 1899-12-30). An out interface carries one reference for the
// receiver. The project and link objects that the program hands out are valid for the
// call only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace glimar {

// ---- Status codes ----
constexpr int32_t StatusOK = 0;
constexpr int32_t StatusFalse = 1; // success with a negative answer (stream reads at the end)
constexpr int32_t StatusNotImplemented = static_cast<int32_t>(0x80004001);
constexpr int32_t StatusNoInterface = static_cast<int32_t>(0x80004002);
constexpr int32_t StatusPointer = static_cast<int32_t>(0x80004003);
constexpr int32_t StatusFail = static_cast<int32_t>(0x80004005);
constexpr int32_t StatusUnexpected = static_cast<int32_t>(0x8000FFFF);
constexpr int32_t StatusOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t StatusInvalidArgument = static_cast<int32_t>(0x80070057);

inline bool Succeeded(int32_t status) {
    return status >= 0;
}

using TPluginBool = uint8_t;

// ---- Interface identities ----
struct TPluginGuid {
    uint32_t D1;
    uint16_t D2;
    uint16_t D3;
    uint8_t D4[8];
};
static_assert(sizeof(TPluginGuid) == 16);

inline bool operator==(const TPluginGuid& a, const TPluginGuid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The program's family of plug-in identities differs only in the first number.
constexpr TPluginGuid PluginFamilyGuid(uint32_t first) {
    return {first, 0x685F, 0x11D3, {0x93, 0x8B, 0x00, 0x00, 0xC0, 0x77, 0x4E, 0xE9}};
}

constexpr TPluginGuid IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr TPluginGuid IID_IApplicationInterface = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr TPluginGuid IID_IBasicPluginInterFace = PluginFamilyGuid(0x884CE940);
constexpr TPluginGuid IID_IParserPluginInterface = PluginFamilyGuid(0x884CE942);
constexpr TPluginGuid IID_IDownLoadLink = PluginFamilyGuid(0x884CE943);
constexpr TPluginGuid IID_IDownLoadProject = PluginFamilyGuid(0x884CE944);
constexpr TPluginGuid IID_IFilterPluginInterface = PluginFamilyGuid(0x884CE945);
constexpr TPluginGuid IID_IDownloadPluginInterface = PluginFamilyGuid(0x884CE947);
constexpr TPluginGuid IID_IHTMLParserPluginInterface = {
    0x62F41740, 0x6DD2, 0x11D3, {0x93, 0x8B, 0x00, 0x00, 0xC0, 0x77, 0x4E, 0xE9}};
constexpr TPluginGuid IID_IObserverPluginInterface = {
    0xAB7A1A20, 0xFACE, 0x11D4, {0xB4, 0x2D, 0x00, 0x40, 0x05, 0xA1, 0xD6, 0xD9}};
// The stream's identity is the standard one of COM streams.
constexpr TPluginGuid IID_IPluginStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Type flags of GetPluginType.
constexpr uint16_t PluginTypeParser = 1;
constexpr uint16_t PluginTypeFilter = 2;
constexpr uint16_t PluginTypeDownload = 4;
constexpr uint16_t PluginTypeHTMLParser = 8;
constexpr uint16_t PluginTypeObserver = 16;

// How a link was found (the kind of AddLink and of a link's Kind).
constexpr uint8_t LinkKindObject = 0;
constexpr uint8_t LinkKindPage = 1;
constexpr uint8_t LinkKindBackground = 2;
constexpr uint8_t LinkKindNone = 3;
constexpr uint8_t LinkKindScriptRef = 4;
constexpr uint8_t LinkKindScriptFile = 5;
constexpr uint8_t LinkKindAppletCode = 6;
constexpr uint8_t LinkKindAppletArchive = 7;

// A link's URLKind.
constexpr uint8_t URLKindHttp = 0;
constexpr uint8_t URLKindFtp = 1;
constexpr uint8_t URLKindMailto = 2;
constexpr uint8_t URLKindOtherScheme = 3;
constexpr uint8_t URLKindRelative = 4;
constexpr uint8_t URLKindAnchor = 5;
constexpr uint8_t URLKindJavaScript = 6;

// ---- Wide strings ----
// A block is [uint32 byte length][UTF-16 units][0 unit]; the string is the address of the
// first unit.
using TWideString = char16_t*;
using TWideIn = const char16_t*;

inline TWideString WideAlloc(const char16_t* units, size_t length) {
    if (length > (UINT32_MAX - 8) / 2) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(4 + length * 2 + 2));
    if (!block) return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(length * 2);
    std::memcpy(block, &bytes, 4);
    auto* text = reinterpret_cast<char16_t*>(block + 4);
    if (length) std::memcpy(text, units, length * 2);
    text[length] = 0;
    return text;
}
inline void WideFree(TWideIn text) {
    if (text) std::free(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(text) - 4));
}
inline size_t WideLength(TWideIn text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - 4, 4);
    return bytes / 2;
}
inline TWideString WideFromBytes(std::string_view bytes) {
    std::u16string units(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        units[i] = static_cast<unsigned char>(bytes[i]);
    return WideAlloc(units.data(), units.size());
}
// Units beyond one byte become "?".
inline std::string BytesFromWide(TWideIn text) {
    const size_t length = WideLength(text);
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = text[i] < 256 ? static_cast<char>(text[i]) : '?';
    return bytes;
}

// ---- Interfaces ----
class IPluginUnknown {
public:
    virtual int32_t QueryInterface(const TPluginGuid& iid, void** object) = 0; // 0
    virtual uint32_t AddRef() = 0;                                             // 1
    virtual uint32_t Release() = 0;                                            // 2
};

struct TPluginStreamStat {
    TWideString Name; // the caller frees it
    uint32_t Type;
    uint64_t Size;
    double Modified;
    double Created;
    double Accessed;
    uint32_t Mode;
    uint32_t LocksSupported;
    TPluginGuid ClassID;
    uint32_t StateBits;
    uint32_t Reserved;
};

// Seek origins.
constexpr uint32_t StreamSeekSet = 0;
constexpr uint32_t StreamSeekCurrent = 1;
constexpr uint32_t StreamSeekEnd = 2;

// A byte stream in the slot order of COM streams. Read returns StatusFalse when it read
// fewer bytes than asked.
class IPluginStream : public IPluginUnknown {
public:
    virtual int32_t Read(void* buffer, uint32_t count, uint32_t* done) = 0;        // 3
    virtual int32_t Write(const void* buffer, uint32_t count, uint32_t* done) = 0; // 4
    virtual int32_t Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;   // 5
    virtual int32_t SetSize(uint64_t size) = 0;                                    // 6
    virtual int32_t CopyTo(IPluginStream* target, uint64_t count, uint64_t* read,
                           uint64_t* written) = 0;                                    // 7
    virtual int32_t Commit(uint32_t flags) = 0;                                       // 8
    virtual int32_t Revert() = 0;                                                     // 9
    virtual int32_t LockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;   // 10
    virtual int32_t UnlockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0; // 11
    virtual int32_t Stat(TPluginStreamStat* stat, uint32_t flags) = 0;                // 12
    virtual int32_t Clone(IPluginStream** copy) = 0;                                  // 13
};

class IDownLoadLink;
class IDownLoadProject;
class IFilterActionPluginInterface;

// How a parser plug-in adds a link to the page being parsed, exactly as if the program's
// own parser had found it. `url` is the address of a wide string; the link comes back with
// one reference.
using TAddLinkCallback = int32_t (*)(void* context, const TWideIn* url, uint8_t kind,
                                     IDownLoadLink** link);

// The program, handed to InitPlugin.
class IApplicationInterface : public IPluginUnknown {
public:
    virtual int32_t MakeAbsoluteURL(TWideIn base, TWideIn relative, TWideString* url) = 0; // 3
    // `position` (1-based) is where the search starts and is moved behind the value.
    virtual int32_t GetTagAttribute(TWideIn tag, TWideIn attribute, int32_t* position,
                                    TWideString* value) = 0;           // 4
    virtual int32_t EncodeURL(TWideIn text, TWideString* encoded) = 0; // 5
    virtual int32_t DecodeURL(TWideIn text, TWideString* decoded) = 0; // 6
    virtual int32_t ReservedCall(IPluginUnknown* object, IDownLoadLink* first,
                                 IDownLoadLink* second, int32_t a, int32_t b,
                                 int32_t c) = 0;                                      // 7
    virtual int32_t Terminate() = 0;                                                  // 8
    virtual int32_t RegisterFilterAction(IFilterActionPluginInterface* provider) = 0; // 9
};

// The value types of the project's and link's fields as they cross the boundary.
template <typename T>
struct TPluginField {
    using In = T;
    using Out = T*;
};
struct TPluginText {};
template <>
struct TPluginField<TPluginText> {
    using In = TWideIn;
    using Out = TWideString*;
};

// The fields of IDownLoadProject with a getter and a setter each, from slot 3 on, in order.
#define GLIMAR_PROJECT_FIELDS(X)                                                                   \
    X(IsNew, glimar::TPluginBool)                    /* 3, 4 */                                    \
    X(StructureSelected, glimar::TPluginBool)        /* 5, 6 */                                    \
    X(StartServer, glimar::TPluginText)              /* 7, 8 */                                    \
    X(StartDomain, glimar::TPluginText)              /* 9, 10 */                                   \
    X(StartPath, glimar::TPluginText)                /* 11, 12 */                                  \
    X(DestinationPath, glimar::TPluginText)          /* 13, 14 */                                  \
    X(StartURL, glimar::TPluginText)                 /* 15, 16 */                                  \
    X(AverageCPS, uint32_t)                          /* 17, 18 */                                  \
    X(PeekCPS, uint32_t)                             /* 19, 20 */                                  \
    X(DownloadStart, double)                         /* 21, 22 */                                  \
    X(LastDuration, double)                          /* 23, 24 */                                  \
    X(ProjectSize, int64_t)                          /* 25, 26 */                                  \
    X(RunSize, int64_t)                              /* 27, 28 */                                  \
    X(FileCount, int32_t)                            /* 29, 30 */                                  \
    X(FilteredOutCount, int32_t)                     /* 31, 32 */                                  \
    X(DownloadedCount, int32_t)                      /* 33, 34 */                                  \
    X(JavaScriptMode, uint8_t)                       /* 35, 36 */                                  \
    X(Scope, uint8_t)                                /* 37, 38 */                                  \
    X(MirroringMode, uint8_t)                        /* 39, 40 */                                  \
    X(ProjectMode, uint8_t)                          /* 41, 42 */                                  \
    X(MaxFileSize, int32_t)                          /* 43, 44 */                                  \
    X(MaxExternalLevelCount, int32_t)                /* 45, 46 */                                  \
    X(MaxFileCount, int32_t)                         /* 47, 48 */                                  \
    X(MinDriveSpace, int32_t)                        /* 49, 50 */                                  \
    X(MaxLevelCount, int32_t)                        /* 51, 52 */                                  \
    X(MaxProjSize, int32_t)                          /* 53, 54 */                                  \
    X(MirroringReplacement, glimar::TPluginText)     /* 55, 56 */                                  \
    X(URL, glimar::TPluginText)                      /* 57, 58 */                                  \
    X(Destination, glimar::TPluginText)              /* 59, 60 */                                  \
    X(UseMaxFileSize, glimar::TPluginBool)           /* 61, 62 */                                  \
    X(UseMaxFileCount, glimar::TPluginBool)          /* 63, 64 */                                  \
    X(UseMinDriveSpace, glimar::TPluginBool)         /* 65, 66 */                                  \
    X(UseMaxLevelCount, glimar::TPluginBool)         /* 67, 68 */                                  \
    X(UseMaxProjSize, glimar::TPluginBool)           /* 69, 70 */                                  \
    X(DownloadBackgrounds, glimar::TPluginBool)      /* 71, 72 */                                  \
    X(FollowExternalLinks, glimar::TPluginBool)      /* 73, 74 */                                  \
    X(SpareOption, glimar::TPluginBool)              /* 75, 76 */                                  \
    X(UseMaxExternalLevelCount, glimar::TPluginBool) /* 77, 78 */                                  \
    X(FollowExternalImages, glimar::TPluginBool)     /* 79, 80 */

#define GLIMAR_DECLARE_FIELD(Name, Type)                                                           \
    virtual int32_t Get##Name(glimar::TPluginField<Type>::Out value) = 0;                          \
    virtual int32_t Set##Name(glimar::TPluginField<Type>::In value) = 0;

// A project of the program.
class IDownLoadProject : public IPluginUnknown {
public:
    GLIMAR_PROJECT_FIELDS(GLIMAR_DECLARE_FIELD)
    // Fails for an index outside 0 .. count - 1.
    virtual int32_t GetLink(int32_t index, IDownLoadLink** link) = 0;        // 81
    virtual int32_t GetLinkCount(int32_t* count) = 0;                        // 82
    virtual int32_t GetRewritesLinks(TPluginBool* rewrites) = 0;             // 83
    virtual int32_t GetInvalidCharReplacement(TWideString* replacement) = 0; // 84
};

// A link of a project.
class IDownLoadLink : public IPluginUnknown {
public:
    virtual int32_t GetURLKind(uint8_t* kind) = 0;                 // 3
    virtual int32_t SetURLKind(uint8_t kind) = 0;                  // 4
    virtual int32_t GetForced(TPluginBool* forced) = 0;            // 5
    virtual int32_t SetForceDownload(TPluginBool force) = 0;       // 6
    virtual int32_t GetStatus(uint8_t* status) = 0;                // 7
    virtual int32_t SetStatus(uint8_t status) = 0;                 // 8
    virtual int32_t GetBaseRelative(TPluginBool* value) = 0;       // 9
    virtual int32_t SetBaseRelative(TPluginBool value) = 0;        // 10
    virtual int32_t GetInvalidLocalName(TPluginBool* value) = 0;   // 11
    virtual int32_t SetInvalidLocalName(TPluginBool value) = 0;    // 12
    virtual int32_t GetKind(uint8_t* kind) = 0;                    // 13
    virtual int32_t SetKind(uint8_t kind) = 0;                     // 14
    virtual int32_t GetClientTag(int32_t* tag) = 0;                // 15
    virtual int32_t SetClientTag(int32_t tag) = 0;                 // 16
    virtual int32_t GetSize(int32_t* size) = 0;                    // 17
    virtual int32_t SetSize(int32_t size) = 0;                     // 18
    virtual int32_t GetLevel(int32_t* level) = 0;                  // 19
    virtual int32_t SetLevel(int32_t level) = 0;                   // 20
    virtual int32_t GetExternalLevel(int32_t* level) = 0;          // 21
    virtual int32_t SetExternalLevel(int32_t level) = 0;           // 22
    virtual int32_t GetLastModified(double* date) = 0;             // 23
    virtual int32_t SetLastModified(double date) = 0;              // 24
    virtual int32_t GetPath(TWideString* path) = 0;                // 25
    virtual int32_t SetPath(TWideIn path) = 0;                     // 26
    virtual int32_t GetLocalFileName(TWideString* name) = 0;       // 27
    virtual int32_t SetLocalFileName(TWideIn name) = 0;            // 28
    virtual int32_t GetContentType(TWideString* type) = 0;         // 29
    virtual int32_t SetContentType(TWideIn type) = 0;              // 30
    virtual int32_t GetStartDirectory(TWideString* directory) = 0; // 31
    virtual int32_t SetStartDirectory(TWideIn directory) = 0;      // 32
    virtual int32_t GetTagName(TWideString* name) = 0;             // 33
    virtual int32_t SetTagName(TWideIn name) = 0;                  // 34
    virtual int32_t GetServer(TWideString* server) = 0;            // 35
    // Also derives the host folder.
    virtual int32_t SetServer(TWideIn server) = 0;                            // 36
    virtual int32_t GetHostDir(TWideString* folder) = 0;                      // 37
    virtual int32_t GetReference(int32_t index, IDownLoadLink** link) = 0;    // 38
    virtual int32_t GetReferenceCount(int32_t* count) = 0;                    // 39
    virtual int32_t GetReferencedBy(int32_t index, IDownLoadLink** link) = 0; // 40
    virtual int32_t GetReferencedByCount(int32_t* count) = 0;                 // 41
    virtual int32_t IsExternal(TPluginBool* external) = 0;                    // 42
    virtual int32_t CheckBeforeDownload(TPluginBool* accepted) = 0;           // 43
    virtual int32_t CheckAfterHeader(TPluginBool* accepted) = 0;              // 44
    virtual int32_t Lock() = 0;                                               // 45
    virtual int32_t Unlock() = 0;                                             // 46
};

// A plug-in's settings for one project.
class IPluginSettings : public IPluginUnknown {
public:
    virtual int32_t LoadFromStream(IPluginStream* stream) = 0; // 3
    virtual int32_t CanConfigure(TPluginBool* can) = 0;        // 4
    // `parent` is the front end's window handle (0 without one).
    virtual int32_t Configure(uintptr_t parent, TPluginBool* changed) = 0; // 5
    virtual int32_t SaveToStream(IPluginStream* stream) = 0;               // 6
    virtual int32_t EndConfigure() = 0;                                    // 7
    virtual int32_t GetEnabled(TPluginBool* enabled) = 0;                  // 8
    virtual int32_t SetEnabled(TPluginBool enabled) = 0;                   // 9
};

// Every plug-in.
class IBasicPluginInterFace : public IPluginUnknown {
public:
    virtual int32_t GetPluginType(uint16_t* flags) = 0;             // 3
    virtual int32_t GetName(TWideString* name) = 0;                 // 4
    virtual int32_t Reserved5() = 0;                                // 5, never called
    virtual int32_t GetSettings(IPluginSettings** settings) = 0;    // 6
    virtual int32_t SetSettings(IPluginSettings* settings) = 0;     // 7, null clears
    virtual int32_t Reserved8() = 0;                                // 8, never called
    virtual int32_t CreateSettings(IPluginSettings** settings) = 0; // 9
};

// Parses documents of types other than HTML.
class IParserPluginInterface : public IBasicPluginInterFace {
public:
    virtual int32_t Reserved10() = 0;                                                 // 10
    virtual int32_t SetAddLinkCallback(TAddLinkCallback callback, void* context) = 0; // 11
    virtual int32_t CanParse(IDownLoadProject* project, IDownLoadLink* link,
                             TPluginBool* can) = 0; // 12
    // `localFile` is the document's full local path.
    virtual int32_t Parse(IDownLoadProject* project, IDownLoadLink* link, IPluginStream* document,
                          TWideIn localFile) = 0; // 13
};

// Decides about links.
class IFilterPluginInterface : public IBasicPluginInterFace {
public:
    virtual int32_t IsForced(IDownLoadProject* project, IDownLoadLink* link,
                             TPluginBool* forced) = 0; // 10
    virtual int32_t IsExternal(IDownLoadProject* project, IDownLoadLink* link,
                               TPluginBool* external) = 0; // 11
    virtual int32_t AcceptAfterHeader(IDownLoadProject* project, IDownLoadLink* link,
                                      TPluginBool* accepted) = 0; // 12
    virtual int32_t AcceptBeforeRequest(IDownLoadProject* project, IDownLoadLink* link,
                                        TPluginBool* accepted) = 0; // 13
};

// Handles links of schemes the program does not fetch and keeps data per project.
class IDownloadPluginInterface : public IBasicPluginInterFace {
public:
    virtual int32_t HandleLink(IDownLoadProject* project, IDownLoadLink* link,
                               TPluginBool* taken) = 0;  // 10
    virtual int32_t SaveData(IPluginStream* stream) = 0; // 11
    virtual int32_t LoadData(IPluginStream* stream) = 0; // 12
    // Not a status method: no arguments, no result, nothing checked.
    virtual void ShowData() = 0;                                    // 13
    virtual int32_t ProjectStarted(IDownLoadProject* project) = 0;  // 14
    virtual int32_t ProjectFinished(IDownLoadProject* project) = 0; // 15
};

// Takes part in parsing HTML pages.
class IHTMLParserPluginInterface : public IBasicPluginInterFace {
public:
    virtual int32_t HandleTag(IDownLoadProject* project, IDownLoadLink* link, TWideIn tagName,
                              TWideIn tagText, TPluginBool* handled) = 0; // 10
    virtual int32_t HandleText(IDownLoadProject* project, IDownLoadLink* link,
                               TWideIn text) = 0;                                     // 11
    virtual int32_t Reserved12() = 0;                                                 // 12
    virtual int32_t SetAddLinkCallback(TAddLinkCallback callback, void* context) = 0; // 13
};

// Watches downloads.
class IObserverPluginInterface : public IBasicPluginInterFace {
public:
    virtual int32_t DownloadStarted(IDownLoadProject* project) = 0;     // 10
    virtual int32_t DownloadInterrupted(IDownLoadProject* project) = 0; // 11
    virtual int32_t DownloadFinished(IDownLoadProject* project) = 0;    // 12
};

// One filter-rule action of a plug-in.
class IFilterActionInterface : public IPluginUnknown {
public:
    virtual int32_t Run() = 0;                                 // 3
    virtual int32_t Edit() = 0;                                // 4
    virtual int32_t GetPhases(uint8_t* phases) = 0;            // 5: bit n = phase n
    virtual int32_t GetTemplateText(TWideString* text) = 0;    // 6
    virtual int32_t GetDescription(TWideString* text) = 0;     // 7
    virtual int32_t GetLinkStart(int32_t* start) = 0;          // 8
    virtual int32_t GetLinkLength(int32_t* length) = 0;        // 9
    virtual int32_t GetClassID(TPluginGuid* id) = 0;           // 10
    virtual int32_t LoadFromStream(IPluginStream* stream) = 0; // 11
    virtual int32_t SaveToStream(IPluginStream* stream) = 0;   // 12
};

// The provider of a plug-in's filter-rule actions, registered with RegisterFilterAction.
class IFilterActionPluginInterface : public IBasicPluginInterFace {
public:
    // Must stay the same for as long as the plug-in is loaded.
    virtual int32_t GetFilterActionCount(int32_t* count) = 0;                            // 10
    virtual int32_t GetFilterAction(int32_t index, IFilterActionInterface** action) = 0; // 11
};

// The library's exports. Build plug-ins with hidden visibility and mark only these.
#define GLIMAR_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
using TInitPlugin = bool (*)(IApplicationInterface* application);
using TGetPluginInterFace = void (*)(IBasicPluginInterFace** plugin);
using TDeInitPlugin = void (*)();

// ---- Helpers for plug-in authors ----
// Reads the whole rest of a stream.
inline bool ReadAll(IPluginStream* stream, std::string& bytes) {
    char buffer[8192];
    for (;;) {
        uint32_t done = 0;
        const int32_t status = stream->Read(buffer, sizeof buffer, &done);
        if (!Succeeded(status)) return false;
        bytes.append(buffer, done);
        if (done < sizeof buffer) return true;
    }
}
inline bool WriteAll(IPluginStream* stream, std::string_view bytes) {
    uint32_t done = 0;
    return bytes.size() <= UINT32_MAX &&
           stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &done) == StatusOK &&
           done == bytes.size();
}

} // namespace glimar
