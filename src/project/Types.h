#pragma once
// The project model: a download project with its options and statistics, the links it
// knows, the link store with its URL tree, and the two state lists.
#include "base/Exception.h"
#include "base/RecursiveLock.h"
#include "base/SharedText.h"
#include "base/Url.h"
#include "platform/Stream.h"
#include "project/LinkList.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace glimar {

class TDownloadProject;
class TDownloadLinks;
struct TUrlTreeNode;

// How a link was found.
enum TLinkKind : uint8_t {
    lkObject = 0,
    lkPage = 1,
    lkBackground = 2,
    lkNone = 3,
    lkScriptRef = 4,
    lkScriptFile = 5,
    lkAppletCode = 6,
    lkAppletArchive = 7,
};

// A link's state.
enum TLinkStatus : uint8_t {
    lsNotDownloaded = 0,
    lsDownloaded = 1,
    lsFilteredOut = 2,
};

enum TProjectMode : uint8_t { pmOffline = 0, pmMirror = 1, pmStructure = 2, pmHalfAutomatic = 3 };
enum TScope : uint8_t { scDirectory = 0, scServer = 1, scDomain = 2 };
enum TJavaScriptMode : uint8_t { jsInterpret = 0, jsIgnore = 1, jsDelete = 2 };

// The phases in which filter rules are evaluated for a link.
enum TRulePhase : int { rpBeforeDownload = 0, rpAfterHeader = 1, rpAfterDownload = 2 };

// The project's filter rules as the admission checks run them: every rule in list order,
// with the given phase; actions may set a link's ForceDownload or ExcludedByRule.
class IFilterRules {
public:
    virtual ~IFilterRules() = default;
    virtual void RunPhase(TDownloadProject& project, TDownloadLink& link, TRulePhase phase) = 0;
};

// The filter plug-ins as the link checks ask them. The plug-in system installs its
// registry program-wide; without one, the program's own checks decide alone.
class IFilterPlugins {
public:
    virtual ~IFilterPlugins() = default;
    // True when some plug-in forces the link (asked in order, the first true ends it).
    virtual bool IsForced(TDownloadProject& project, TDownloadLink& link) = 0;
    // True when some plug-in calls the link internal (the first "not external" ends it).
    virtual bool IsInternal(TDownloadProject& project, TDownloadLink& link) = 0;
    // False when an enabled plug-in refuses the link (the first refusal ends it).
    virtual bool AcceptBeforeRequest(TDownloadProject& project, TDownloadLink& link) = 0;
    virtual bool AcceptAfterHeader(TDownloadProject& project, TDownloadLink& link) = 0;
};
void SetFilterPlugins(IFilterPlugins* plugins);
IFilterPlugins* FilterPlugins();

// The start domain of a server text ("http://www.a.host.com/"): its host, between the second
// and third "/", cut to what follows its second-last "." ("host.com"); a host with fewer
// dots stays whole. The reference of scope "domain".
std::string StartDomainOf(const std::string& server);

// The errors of loading a project's files.
class ELoadDataException : public Exception {
public:
    using Exception::Exception;
};

class ELoadLinksException : public ELoadDataException {
public:
    using ELoadDataException::ELoadDataException;
};

class TDownloadLink {
public:
    explicit TDownloadLink(TDownloadProject* project);
    TDownloadLink(const TDownloadLink&) = delete;
    TDownloadLink& operator=(const TDownloadLink&) = delete;

    // Members are grouped by size, so that the many links of a store carry no padding.
    TDownloadProject* Project; // not owned
    std::string Path;          // after Server, URL-encoded, without the fragment
    std::string LocalFileName; // relative to DestinationPath + HostDir, "\" separators
    std::string Anchor;
    // The texts that many links share: one server serves many links, and a project meets a
    // handful of content types, start folders and tag names.
    TSharedText HostDir; // host of Server + "\"
    TSharedText Server;  // scheme and host with "/"; the whole URL for non-HTTP links
    TSharedText ContentType;
    TSharedText StartDirectory;
    TSharedText TagName;
    std::vector<TDownloadLink*> References;   // links found on this page
    std::vector<TDownloadLink*> ReferencedBy; // pages this link was found on
    double LastModified = 0;
    // Bytes. Kept 64-bit so that files beyond 2 GiB keep their size; the files store it
    // in the smallest integer form as before.
    int64_t Size = 0;
    int32_t ClientTag = 0; // 0 idle, -1 being examined, else the fetching client's number
    int32_t Level = 0;
    int32_t ExternalLevel = 0;
    TLinkKind Kind = lkObject;
    TLinkStatus Status = lsNotDownloaded;
    TURLScheme URLKind = usHttp;
    bool ForceDownload = false;
    bool BaseRelative = false;
    bool InvalidLocalName = false;
    bool NeedsAuthentication = false;
    bool ExcludedByRule = false;
    bool OpenAfterDownload = false;
    void* StructureNode = nullptr; // the structure view's own
    TUrlTreeNode* TreeNode = nullptr;

    // Server := text; HostDir := its host followed by "\".
    void SetServer(TSharedText text);
    std::string URL() const { return Server + Path; }
    void AddReference(TDownloadLink* link) { References.push_back(link); }
    void AddReferencedBy(TDownloadLink* link) { ReferencedBy.push_back(link); }
    void CopyReferences(std::vector<TDownloadLink*>& list) const;

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    // For std::lock_guard and std::scoped_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    bool IsExternal();
    // Takes `server`, the https server of this link's own site, while the link was not
    // fetched yet: the secure address wins, a fetched link keeps the scheme it came by.
    // True when it changed.
    bool TakeSecureAddress(const std::string& server);
    bool IsForced();
    bool CheckBeforeDownload();
    bool CheckAfterHeader();

    // Threads through the store and through the state list the link is in.
    TLinkHook StoreHook;
    TLinkHook StateHook;

private:
    TRecursiveLock lock_;
};

// A node of the URL tree: one path segment. Children are kept in order and indexed by
// name, so a look-up does not walk the siblings.
struct TUrlTreeNode {
    TDownloadLink* Link = nullptr;
    std::string_view Name; // kept by the store's name arena
    TUrlTreeNode* FirstChild = nullptr;
    TUrlTreeNode* LastChild = nullptr;
    TUrlTreeNode* NextSibling = nullptr;
    TUrlTreeNode* Parent = nullptr;
    TUrlTreeNode* NextInBucket = nullptr; // the store's index of children by name
};

class ELinkTreeError : public Exception {
public:
    using Exception::Exception;
};

// Every link of a project, in store order, owned; with the URL tree for finding a URL.
class TDownloadLinks {
public:
    using ChangeEvent = std::function<void(TDownloadLinks&)>;
    using ProgressEvent = std::function<void(TDownloadProject&, int percent)>;

    explicit TDownloadLinks(TDownloadProject* project);
    ~TDownloadLinks();
    TDownloadLinks(const TDownloadLinks&) = delete;
    TDownloadLinks& operator=(const TDownloadLinks&) = delete;

    TDownloadProject* Project() const { return project_; }
    size_t Count() const { return list_.Count(); }
    TDownloadLink* operator[](size_t index) const { return list_.At(index); }
    long IndexOf(const TDownloadLink* link) const { return list_.IndexOf(link); }
    TDownloadLink* First() const { return list_.First(); }
    TDownloadLink* Next(const TDownloadLink* link) const { return list_.Next(link); }
    TDownloadLink* Last() const { return list_.Last(); }
    TDownloadLink* Prev(const TDownloadLink* link) const { return list_.Prev(link); }
    template <typename F>
    void ForEach(F&& visit) const {
        list_.ForEach(std::forward<F>(visit));
    }

    // The store takes ownership. Add appends and returns the index.
    size_t Add(std::unique_ptr<TDownloadLink> link);
    void Insert(size_t index, std::unique_ptr<TDownloadLink> link);
    // Inserts directly behind a member of the store: how a page's embedded objects go in.
    TDownloadLink* InsertBehind(TDownloadLink* page, std::unique_ptr<TDownloadLink> link);
    // The link of an address; an http and an https address of one host, port and path are
    // one link (see SiteKey).
    TDownloadLink* AlreadyFound(const std::string& address) const;
    // Calls visit with each link that AlreadyFound gives for `address` plus one character,
    // for all 256 characters, in one walk of the tree; a link may come more than once.
    void FoundOneLonger(const std::string& address,
                        const std::function<void(TDownloadLink*)>& visit) const;
    void Clear();
    // Whether a link of `server` entered the store with the local name `name`, which must end
    // in three digits: only such names (the numbered names of over-long paths) are indexed,
    // so that the parser's search for a free number does not walk the store.
    bool NumberedNameInUse(const std::string& server, const std::string& name) const;

    ChangeEvent OnChange;
    // The link that the last Add, Insert or InsertBehind put in, for OnChange handlers.
    TDownloadLink* LastChange() const { return lastChange_; }

    // The link data file; see ProjectFiles.cpp.
    static constexpr double CurrentVersion = 0.97;
    double LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path, const ProgressEvent& progress = {},
                    double version = CurrentVersion) const;
    // The uncompressed content of a link data file; returns the version read.
    double LoadFromStream(TStream& stream);

private:
    friend class TLinkTreeTest;
    void InsertURL(TDownloadLink* link);
    void IndexNumberedName(TDownloadLink* link);
    // The folder node whose children hold a key's last segment, with that segment; null
    // when a folder on the way is missing.
    const TUrlTreeNode* FolderOf(std::string_view key, std::string_view& name) const;
    TUrlTreeNode* FindChild(const TUrlTreeNode* parent, std::string_view name) const;
    TUrlTreeNode* AppendChild(TUrlTreeNode* parent, std::string_view name);
    void IndexChild(TUrlTreeNode* node);
    std::string_view KeepName(std::string_view name);

    TDownloadProject* project_;
    TDownloadLink* lastChange_ = nullptr;
    TLinkList list_{&TDownloadLink::StoreHook};
    std::deque<TUrlTreeNode> nodes_; // every tree node but the root, never moved
    TUrlTreeNode root_;
    // The names of the nodes, packed in blocks.
    std::vector<std::unique_ptr<char[]>> nameBlocks_;
    char* nameFree_ = nullptr;
    size_t nameSpace_ = 0;
    // The first child of each name below each node, chained through NextInBucket; a power of
    // two of buckets, at least one per indexed node.
    std::vector<TUrlTreeNode*> buckets_;
    size_t indexed_ = 0;
    // Local names ending in three digits, as the links had them when they entered the store.
    // Later the engine only appends a default document name, which never ends in a digit.
    std::unordered_multimap<std::string, TDownloadLink*> numberedNames_;
};

// The downloaded and filtered-out lists: ordered, not owning, each telling about changes.
class TStateList {
public:
    using ChangeEvent = std::function<void(TDownloadLink&)>;

    explicit TStateList(TLinkStatus status) : status_(status) {}

    size_t Count() const { return list_.Count(); }
    TDownloadLink* operator[](size_t index) const { return list_.At(index); }
    long IndexOf(const TDownloadLink* link) const { return list_.IndexOf(link); }
    bool Contains(const TDownloadLink* link) const { return list_.Contains(link); }
    template <typename F>
    void ForEach(F&& visit) const {
        list_.ForEach(std::forward<F>(visit));
    }

    // Appends, sets the link's Status, then raises OnChange.
    void Add(TDownloadLink* link);
    // Raises OnChange first, then removes; the link's Status stays as it was.
    void Delete(size_t index) { Remove(list_.At(index)); }
    void Remove(TDownloadLink* link);
    void Clear() { list_.Clear(); }
    void SetOnChange(ChangeEvent handler) { onChange_ = std::move(handler); }

private:
    TLinkStatus status_;
    TLinkList list_{&TDownloadLink::StateHook};
    ChangeEvent onChange_;
};

class TDownloadedList : public TStateList {
public:
    TDownloadedList() : TStateList(lsDownloaded) {}
};

class TFilteredOutList : public TStateList {
public:
    TFilteredOutList() : TStateList(lsFilteredOut) {}
};

class TDownloadProject {
public:
    TDownloadProject();
    ~TDownloadProject();
    TDownloadProject(const TDownloadProject&) = delete;
    TDownloadProject& operator=(const TDownloadProject&) = delete;

    bool UseMaxFileSize = false;
    bool UseMinFileSize = false;
    bool UseMaxFileCount = false;
    bool UseMinDriveSpace = false;
    bool UseMaxLevelCount = false;
    bool UseMaxProjSize = false;
    bool DownloadBackgrounds = false;
    bool FollowExternalLinks = false;
    bool SpareOption = false; // stored, copied and shown to plug-ins; nothing reads it
    bool UseMaxExternalLevelCount = false;
    bool FollowExternalImages = false;
    bool UseAuthentication = false;
    bool ResetOnProjectStart = false;
    std::string MirroringReplacement;
    std::string URL;
    std::string Destination;
    std::string DataFileName; // the .dat path; every other project file is named after it
    int32_t MaxFileSize = 0;  // KB
    int32_t MinFileSize = 0;  // KB
    int32_t MaxExternalLevelCount = 0;
    int32_t MaxFileCount = 0;
    int32_t MinDriveSpace = 0; // KB
    int32_t MaxLevelCount = 0;
    int32_t MaxProjSize = 0; // KB
    std::vector<std::string> ExcludeList;
    TProjectMode ProjectMode = pmOffline;
    uint8_t MirroringMode = 0;
    TScope Scope = scDirectory;
    TJavaScriptMode JavaScriptMode = jsInterpret;
    // Style sheets, <style> blocks and style attributes are read for the files they name.
    bool ParseStyleSheets = true;
    // Links that pages written today carry beside the classic ones: srcset, lazy images,
    // media, icons, frames, og:image and the like.
    bool ModernLinks = true;
    // For offline copies opened from file://: a link to a folder names the folder's default
    // document, and a link to a file that has no local copy points at its web address.
    bool LinkFolderDocuments = false;
    bool LinkMissingToWeb = false;
    // Politeness: robots.txt, a pause between two requests to one server (ms) and a cap on
    // the whole run's rate (bytes per second); 0 means none.
    bool HonourRobots = true;
    int32_t RequestWait = 0;
    int32_t RateLimit = 0;
    // A cookies file in the Netscape "cookies.txt" form, sent with matching requests and,
    // with UpdateCookies, kept up to date from the cookies servers set.
    std::string CookiesFile;
    bool UpdateCookies = false;
    // https: the server's certificate chain and name are checked (off: any certificate is
    // taken, as when the global setting is off); a PEM file of authorities trusted besides
    // the system's store.
    bool CheckCertificates = true;
    std::string CaCertificateFile;
    double DownloadStart = 0;
    double LastDuration = 0;
    uint32_t AverageCPS = 0;
    uint32_t PeekCPS = 0;
    // Derived by the engine at every start, never stored.
    std::string StartServer;
    std::string StartDomain;
    std::string StartPath;
    std::string DestinationPath;
    std::string StartURL;
    std::string UserName;
    std::string Password; // plain in memory, enciphered in the file
    TDownloadLinks Links;
    bool IsNew = true;
    bool StructureSelected = false;
    TFilteredOutList FilteredOutList;
    TDownloadedList DownloadedList;
    int64_t ProjectSize = 0;
    int64_t RunSize = 0;
    int32_t FileCount = 0;
    int32_t FilteredOutCount = 0;
    int32_t DownloadedCount = 0;
    std::unique_ptr<IFilterRules> FilterRules; // loaded by the engine for a run

    // Copies the options a template passes on (not the history) and clears IsNew.
    void AssignTo(TDownloadProject& target) const;
    void ResetStatistics();
    bool RewritesLinks() const { return ProjectMode != pmMirror; }
    std::string InvalidCharReplacement() const;

    void SaveToFile(const std::string& path) const;
    void LoadFromFile(const std::string& path);
    void LoadFromStream(TStream& stream);

    // Deletes the local file of every link below the destination (or the default folder
    // when Destination is empty), last link first, and removes emptied folders.
    void DeleteProjectFiles(const std::string& defaultFolder);

    // Runs the filter rules, if any, for a link.
    void RunFilterRules(TDownloadLink& link, TRulePhase phase);
};

// Sets the start address the user gave. A login in it ("http://user:password@host/") moves
// to the project's login fields, where it is stored enciphered, so the address is stored
// and shown without it and the requests still send it.
void SetProjectURL(TDownloadProject& project, std::string_view url);

} // namespace glimar
