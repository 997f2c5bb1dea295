#include "project/Types.h"

#include "base/TextUtils.h"
#include "base/UrlSplit.h"
#include "platform/FileUtils.h"
#include "project/LocalPath.h"
#include "services/Debug.h"

#include <algorithm>

namespace glimar {

namespace {

IFilterPlugins* filterPlugins = nullptr;

// The last two dot-separated labels of a host: the reference of scope "domain".
std::string LastTwoLabels(const std::string& host) {
    if (host.starts_with('[')) return host; // an IPv6 literal is its own domain
    const size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    const size_t previous = host.rfind('.', last - 1);
    return previous == std::string::npos ? host : host.substr(previous + 1);
}

// The host of a server text: between its second and third "/".
std::string HostOfServer(const std::string& server) {
    size_t start = server.find('/');
    if (start != std::string::npos) start = server.find('/', start + 1);
    if (start == std::string::npos) return {};
    const size_t end = server.find('/', start + 1);
    return server.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The extension of a local name, dot included; empty when its last part has no ".".
std::string FileExtension(const std::string& name) {
    const size_t dot = name.find_last_of(".\\/");
    return dot != std::string::npos && name[dot] == '.' ? name.substr(dot) : std::string();
}

} // namespace

void SetFilterPlugins(IFilterPlugins* plugins) {
    filterPlugins = plugins;
}
IFilterPlugins* FilterPlugins() {
    return filterPlugins;
}

std::string StartDomainOf(const std::string& server) {
    return LastTwoLabels(HostOfServer(server));
}

// ---- TDownloadLink ----

TDownloadLink::TDownloadLink(TDownloadProject* project) : Project(project) {}

void TDownloadLink::SetServer(TSharedText text) {
    Server = text;
    // The host folder follows from the server alone, and most links of a run have the
    // server of the link before them.
    thread_local TSharedText lastServer;
    thread_local TSharedText lastHostDir;
    if (text != lastServer || lastHostDir.empty()) {
        std::string folder = HostFolderName(ParseURL(text).Host);
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        lastServer = text;
        lastHostDir = folder;
    }
    HostDir = lastHostDir;
}

void TDownloadLink::CopyReferences(std::vector<TDownloadLink*>& list) const {
    list.insert(list.end(), References.begin(), References.end());
}

bool TDownloadLink::IsExternal() {
    if (BaseRelative) return false;
    const TDownloadProject& project = *Project;
    bool external = true;
    switch (project.Scope) {
    case scDirectory:
        external = !(Path.compare(0, StartDirectory.size(), StartDirectory) == 0 &&
                     SameSite(Server, project.StartServer));
        break;
    case scServer:
        // http and https of one host and port are one server: sites serve both.
        external = !SameSite(Server, project.StartServer);
        break;
    case scDomain:
        external = StartDomainOf(Server) != project.StartDomain;
        break;
    }
    if (external && filterPlugins && filterPlugins->IsInternal(*Project, *this)) return false;
    return external;
}

bool TDownloadLink::TakeSecureAddress(const std::string& server) {
    const std::lock_guard held(*this);
    if (Status != lsNotDownloaded || ClientTag != 0) return false;
    if (!StartsText("https://", server) || StartsText("https://", Server)) return false;
    if (!SameSite(Server, server)) return false;
    SetServer(server);
    return true;
}

bool TDownloadLink::IsForced() {
    return ForceDownload || (filterPlugins && filterPlugins->IsForced(*Project, *this));
}

bool TDownloadLink::CheckBeforeDownload() {
    TDownloadProject& project = *Project;
    bool accepted = true;
    if (InvalidLocalName) accepted = false;
    if (project.ProjectMode == pmStructure && Kind != lkPage) accepted = false;
    if (project.ProjectMode == pmHalfAutomatic) accepted = false;
    if (IsExternal()) {
        const bool linksRefused =
            !project.FollowExternalLinks ||
            (project.UseMaxExternalLevelCount && project.MaxExternalLevelCount < ExternalLevel);
        const bool imagesRefused = !project.FollowExternalImages || Kind == lkPage;
        if (linksRefused && imagesRefused) accepted = false;
    }
    if (!project.DownloadBackgrounds && Kind == lkBackground) accepted = false;
    // At the last allowed level pages are not fetched, but their embedded files are.
    if (project.UseMaxLevelCount &&
        ((Level == project.MaxLevelCount && Kind == lkPage && Level > 0) ||
         project.MaxLevelCount < Level)) {
        accepted = false;
    }
    if (project.UseMaxFileCount &&
        project.MaxFileCount < static_cast<int64_t>(project.DownloadedList.Count()) + 1) {
        accepted = false;
    }
    if (const std::string extension = FileExtension(LocalFileName); !extension.empty()) {
        for (const std::string& entry : project.ExcludeList) {
            if (extension == entry || extension == "." + entry) accepted = false;
        }
    }
    if (project.JavaScriptMode != jsInterpret && Kind == lkScriptRef) accepted = false;
    project.RunFilterRules(*this, rpBeforeDownload);
    if (IsForced()) return true;
    return accepted && !ExcludedByRule;
}

bool TDownloadLink::CheckAfterHeader() {
    TDownloadProject& project = *Project;
    bool accepted = true;
    const bool isHtml = ContentType == "text/html";
    if (project.ProjectMode == pmStructure && !isHtml) accepted = false;
    if (InvalidLocalName) accepted = false;
    if (project.UseMaxFileSize && int64_t{project.MaxFileSize} * 1024 < Size) accepted = false;
    if (project.UseMinFileSize && !isHtml && Size < int64_t{project.MinFileSize} * 1024) {
        accepted = false;
    }
    if (project.UseMaxProjSize && Size + project.RunSize >= int64_t{project.MaxProjSize} * 1024) {
        accepted = false;
    }
    if (project.UseMinDriveSpace) {
        const std::string drive = project.Destination.empty() ? "." : project.Destination;
        if (int64_t{project.MinDriveSpace} * 1024 >=
            static_cast<int64_t>(DiskFreeBytes(drive)) - Size) {
            accepted = false;
        }
    }
    if (project.UseMaxFileCount && project.MaxFileCount < project.DownloadedCount + 1) {
        accepted = false;
    }
    project.RunFilterRules(*this, rpAfterHeader);
    if (IsForced()) return true;
    return accepted && !ExcludedByRule;
}

// ---- TDownloadLinks ----

TDownloadLinks::TDownloadLinks(TDownloadProject* project) : project_(project) {}

TDownloadLinks::~TDownloadLinks() {
    Clear();
}

size_t TDownloadLinks::Add(std::unique_ptr<TDownloadLink> link) {
    TDownloadLink* added = link.release();
    const size_t index = list_.Append(added);
    IndexNumberedName(added);
    InsertURL(added);
    lastChange_ = added;
    if (OnChange) OnChange(*this);
    return index;
}

void TDownloadLinks::Insert(size_t index, std::unique_ptr<TDownloadLink> link) {
    TDownloadLink* inserted = link.get();
    list_.InsertAt(index, inserted);
    link.release();
    IndexNumberedName(inserted);
    InsertURL(inserted);
    lastChange_ = inserted;
    if (OnChange) OnChange(*this);
}

TDownloadLink* TDownloadLinks::InsertBehind(TDownloadLink* page,
                                            std::unique_ptr<TDownloadLink> link) {
    TDownloadLink* inserted = link.get();
    list_.InsertBefore(page ? list_.Next(page) : nullptr, inserted);
    link.release();
    IndexNumberedName(inserted);
    InsertURL(inserted);
    lastChange_ = inserted;
    if (OnChange) OnChange(*this);
    return inserted;
}

namespace {

// Children of one folder whose names differ only in their last character go to this many
// neighbouring buckets, so that the names one character longer than a given one are all in
// the few buckets behind the bucket of that name.
constexpr size_t kLastCharSpread = 16;

size_t StemHash(const TUrlTreeNode* parent, std::string_view stem) {
    return std::hash<std::string_view>()(stem) ^
           (std::hash<const void*>()(parent) * 0x9E3779B97F4A7C15ull);
}

size_t ChildHash(const TUrlTreeNode* parent, std::string_view name) {
    if (name.empty()) return StemHash(parent, name);
    return StemHash(parent, name.substr(0, name.size() - 1)) +
           static_cast<unsigned char>(name.back()) % kLastCharSpread;
}

constexpr size_t kNameBlock = 64 * 1024;

} // namespace

TUrlTreeNode* TDownloadLinks::FindChild(const TUrlTreeNode* parent, std::string_view name) const {
    if (buckets_.empty()) return nullptr;
    TUrlTreeNode* node = buckets_[ChildHash(parent, name) & (buckets_.size() - 1)];
    while (node && (node->Parent != parent || node->Name != name))
        node = node->NextInBucket;
    return node;
}

// The file of a name, given the first child of that name: a folder of the same name may come
// first ("/api/ref.html" found before "/api"); the file is the first that carries a link.
static TDownloadLink* FileFrom(const TUrlTreeNode* first) {
    for (const TUrlTreeNode* node = first; node; node = node->NextSibling)
        if (node->Link && node->Name == first->Name) return node->Link;
    return nullptr;
}

std::string_view TDownloadLinks::KeepName(std::string_view name) {
    if (name.size() > nameSpace_) {
        nameSpace_ = std::max(kNameBlock, name.size());
        nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(nameSpace_));
        nameFree_ = nameBlocks_.back().get();
    }
    std::copy(name.begin(), name.end(), nameFree_);
    const std::string_view kept(nameFree_, name.size());
    nameFree_ += name.size();
    nameSpace_ -= name.size();
    return kept;
}

void TDownloadLinks::IndexChild(TUrlTreeNode* node) {
    if (++indexed_ > buckets_.size()) {
        std::vector<TUrlTreeNode*> grown(std::max<size_t>(64, buckets_.size() * 2));
        for (TUrlTreeNode* chain : buckets_) {
            while (TUrlTreeNode* moved = chain) {
                chain = moved->NextInBucket;
                TUrlTreeNode*& head =
                    grown[ChildHash(moved->Parent, moved->Name) & (grown.size() - 1)];
                moved->NextInBucket = head;
                head = moved;
            }
        }
        buckets_.swap(grown);
    }
    TUrlTreeNode*& head = buckets_[ChildHash(node->Parent, node->Name) & (buckets_.size() - 1)];
    node->NextInBucket = head;
    head = node;
}

TUrlTreeNode* TDownloadLinks::AppendChild(TUrlTreeNode* parent, std::string_view name) {
    // Only the first child of a name is indexed: look-ups take the first match in order.
    const bool firstOfName = !FindChild(parent, name);
    TUrlTreeNode* node = &nodes_.emplace_back();
    node->Name = KeepName(name);
    node->Parent = parent;
    (parent->LastChild ? parent->LastChild->NextSibling : parent->FirstChild) = node;
    parent->LastChild = node;
    if (firstOfName) IndexChild(node);
    return node;
}

// Walks the segments of a key ("http:", the host, the folders; a "/" right after another
// only moves on) and calls visit for each; returns the position of the last "/" (npos when
// there is none).
template <typename Visit>
static size_t WalkSegments(std::string_view key, Visit&& visit) {
    size_t lastSlash = std::string::npos;
    for (size_t i = key.find('/'); i != std::string::npos; i = key.find('/', i + 1)) {
        const size_t start = lastSlash == std::string::npos ? 0 : lastSlash + 1;
        if (i != start) visit(key.substr(start, i - start));
        lastSlash = i;
    }
    return lastSlash;
}

void TDownloadLinks::InsertURL(TDownloadLink* link) {
    try {
        // One key for an address under http and https: the copy holds one file per page.
        const std::string key = SiteKey(link->Server + link->Path);
        TUrlTreeNode* node = &root_;
        const size_t lastSlash = WalkSegments(key, [&](std::string_view segment) {
            if (node->Link) {
                report(this,
                       node->FirstChild ? "Warning: A File may not have subfolders #1"
                                        : "Warning: A File may not have subfolders #2",
                       nullptr, rfStructureWarning);
            }
            TUrlTreeNode* child = node->FirstChild ? FindChild(node, segment) : nullptr;
            node = child ? child : AppendChild(node, segment);
        });
        if (lastSlash == std::string::npos || node == &root_) return;
        TUrlTreeNode* leaf = AppendChild(node, std::string_view(key).substr(lastSlash + 1));
        leaf->Link = link;
        link->TreeNode = leaf;
    } catch (const std::exception& error) {
        throw ELinkTreeError(std::string("Exception in Links.InsertURL->") + error.what());
    }
}

static bool EndsInThreeDigits(const std::string& name) {
    return name.size() >= 3 && std::all_of(name.end() - 3, name.end(), IsAsciiDigit);
}

void TDownloadLinks::IndexNumberedName(TDownloadLink* link) {
    if (EndsInThreeDigits(link->LocalFileName)) numberedNames_.emplace(link->LocalFileName, link);
}

bool TDownloadLinks::NumberedNameInUse(const std::string& server, const std::string& name) const {
    const auto [first, last] = numberedNames_.equal_range(name);
    for (auto entry = first; entry != last; ++entry)
        if (SameSite(entry->second->Server, server) && entry->second->LocalFileName == name)
            return true;
    return false;
}

const TUrlTreeNode* TDownloadLinks::FolderOf(std::string_view key, std::string_view& name) const {
    const TUrlTreeNode* node = &root_;
    const size_t lastSlash = WalkSegments(key, [&](std::string_view segment) {
        if (node) node = node->FirstChild ? FindChild(node, segment) : nullptr;
    });
    name = key.substr(lastSlash + 1); // the whole key when it has no "/"
    return node;
}

TDownloadLink* TDownloadLinks::AlreadyFound(const std::string& address) const {
    try {
        const std::string url = SiteKey(address);
        std::string_view name;
        const TUrlTreeNode* folder = FolderOf(url, name);
        return folder && folder != &root_ ? FileFrom(FindChild(folder, name)) : nullptr;
    } catch (const std::exception& error) {
        throw ELinkTreeError(std::string("Exception in Links.AlreadyFound->") + error.what());
    }
}

// Whether the key of an address plus any character is the address's key plus that
// character: so once the address has a scheme and its path, query or fragment has begun.
static bool KeyGrowsWithAddress(std::string_view address) {
    const size_t scheme = SchemeEnd(address);
    return scheme != std::string_view::npos &&
           address.find_first_of("/?#", scheme + 3) != std::string_view::npos;
}

void TDownloadLinks::FoundOneLonger(const std::string& address,
                                    const std::function<void(TDownloadLink*)>& visit) const {
    auto visitFound = [&](TDownloadLink* link) {
        if (link) visit(link);
    };
    if (!KeyGrowsWithAddress(address)) {
        // The character may still end the host or the scheme: ask for each address.
        std::string longer = address + ' ';
        for (int c = 0; c < 256; ++c) {
            longer.back() = static_cast<char>(c);
            visitFound(AlreadyFound(longer));
        }
        return;
    }
    try {
        const std::string key = SiteKey(address);
        std::string_view name;
        const TUrlTreeNode* folder = FolderOf(key, name);
        if (!folder) return;
        // A "/" makes the last segment a folder holding the file "", or, right after
        // another "/", only moves on: the same file again.
        if (!name.empty()) {
            if (const TUrlTreeNode* sub = FindChild(folder, name))
                visitFound(FileFrom(FindChild(sub, "")));
        } else if (folder != &root_) {
            visitFound(FileFrom(FindChild(folder, "")));
        }
        // Any other character lengthens the last segment: its files are indexed in the few
        // buckets from the one of its name on.
        if (folder == &root_ || buckets_.empty()) return;
        const size_t mask = buckets_.size() - 1;
        const size_t first = StemHash(folder, name);
        for (size_t i = 0; i < kLastCharSpread; ++i) {
            for (const TUrlTreeNode* node = buckets_[(first + i) & mask]; node;
                 node = node->NextInBucket) {
                if (node->Parent == folder && node->Name.size() == name.size() + 1 &&
                    node->Name.starts_with(name)) {
                    visitFound(FileFrom(node));
                }
            }
        }
    } catch (const std::exception& error) {
        throw ELinkTreeError(std::string("Exception in Links.FoundOneLonger->") + error.what());
    }
}

void TDownloadLinks::Clear() {
    list_.ForEach([this](TDownloadLink* link) {
        list_.Remove(link);
        std::unique_ptr<TDownloadLink> owned(link);
    });
    lastChange_ = nullptr;
    buckets_.clear();
    indexed_ = 0;
    nodes_.clear();
    nameBlocks_.clear();
    nameFree_ = nullptr;
    nameSpace_ = 0;
    numberedNames_.clear();
    root_ = TUrlTreeNode{};
}

// ---- state lists ----

void TStateList::Add(TDownloadLink* link) {
    list_.Append(link);
    link->Status = status_;
    if (onChange_) onChange_(*link);
}

void TStateList::Remove(TDownloadLink* link) {
    if (!list_.Contains(link)) return;
    if (onChange_) onChange_(*link);
    list_.Remove(link);
}

// ---- TDownloadProject ----

TDownloadProject::TDownloadProject() : Links(this) {}

TDownloadProject::~TDownloadProject() {
    // The state lists only refer to links: unhook them before the store frees the links.
    DownloadedList.Clear();
    FilteredOutList.Clear();
}

void SetProjectURL(TDownloadProject& project, std::string_view url) {
    const TURLLogin login = LoginOf(url);
    project.URL = WithoutLogin(url);
    if (!login.Present) return;
    project.UseAuthentication = true;
    project.UserName = login.User;
    project.Password = login.Password;
}

void TDownloadProject::AssignTo(TDownloadProject& target) const {
    target.UseMaxFileSize = UseMaxFileSize;
    target.UseMaxFileCount = UseMaxFileCount;
    target.UseMinDriveSpace = UseMinDriveSpace;
    target.UseMaxLevelCount = UseMaxLevelCount;
    target.UseMaxProjSize = UseMaxProjSize;
    target.UseMinFileSize = UseMinFileSize;
    target.DownloadBackgrounds = DownloadBackgrounds;
    target.FollowExternalLinks = FollowExternalLinks;
    target.SpareOption = SpareOption;
    target.UseMaxExternalLevelCount = UseMaxExternalLevelCount;
    target.FollowExternalImages = FollowExternalImages;
    target.ResetOnProjectStart = ResetOnProjectStart;
    target.MirroringReplacement = MirroringReplacement;
    target.URL = URL;
    target.Destination = Destination;
    target.MaxFileSize = MaxFileSize;
    target.MinFileSize = MinFileSize;
    target.MaxExternalLevelCount = MaxExternalLevelCount;
    target.MaxFileCount = MaxFileCount;
    target.MinDriveSpace = MinDriveSpace;
    target.MaxLevelCount = MaxLevelCount;
    target.MaxProjSize = MaxProjSize;
    target.ExcludeList = ExcludeList;
    target.ProjectMode = ProjectMode;
    target.MirroringMode = MirroringMode;
    target.Scope = Scope;
    target.UserName = UserName;
    target.Password = Password;
    target.UseAuthentication = UseAuthentication;
    target.ParseStyleSheets = ParseStyleSheets;
    target.ModernLinks = ModernLinks;
    target.LinkFolderDocuments = LinkFolderDocuments;
    target.LinkMissingToWeb = LinkMissingToWeb;
    target.HonourRobots = HonourRobots;
    target.RequestWait = RequestWait;
    target.RateLimit = RateLimit;
    target.CookiesFile = CookiesFile;
    target.UpdateCookies = UpdateCookies;
    target.CheckCertificates = CheckCertificates;
    target.CaCertificateFile = CaCertificateFile;
    target.IsNew = false;
}

void TDownloadProject::ResetStatistics() {
    ProjectSize = 0;
    FileCount = 0;
    DownloadedCount = 0;
    FilteredOutCount = 0;
    AverageCPS = 0;
    PeekCPS = 0;
    LastDuration = 0;
    DownloadStart = 0;
}

std::string TDownloadProject::InvalidCharReplacement() const {
    if (ProjectMode != pmMirror) return ",";
    switch (MirroringMode) {
    case 0:
        return "";
    case 1:
        return MirroringReplacement;
    default:
        return ",";
    }
}

void TDownloadProject::RunFilterRules(TDownloadLink& link, TRulePhase phase) {
    if (FilterRules) FilterRules->RunPhase(*this, link, phase);
}

void TDownloadProject::DeleteProjectFiles(const std::string& defaultFolder) {
    std::string folder = Destination.empty() ? defaultFolder : Destination;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    for (TDownloadLink* link = Links.Last(); link; link = Links.Prev(link)) {
        const auto path = LinkLocalPath(folder, *link);
        RemoveConfinedFile(DestinationRoot(folder), path);
        RemoveEmptyFolders(path.parent_path().string());
    }
}

} // namespace glimar
