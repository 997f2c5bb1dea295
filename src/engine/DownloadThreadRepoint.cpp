// The end of a run that rewrites links: saved pages pointed where their links lead now (the
// local copy, or the web address of a link that has none), and the pages still holding a
// link to a local file that does not exist counted. Only pages that may need it are read.
#include "base/FailureText.h"
#include "base/Url.h"
#include "engine/DownloadThread.h"
#include "parsing/CssParser.h"
#include "parsing/HTMLParser.h"
#include "parsing/SavedPageLinks.h"
#include "project/LocalPath.h"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace glimar {

// Whether each link has its file on disk, looked up once per link: the end of a run asks
// about the same links twice, to mend the pages and to count those still broken. The
// folders met lately stay entered, so that a look-up costs one question to the system.
class TLocalFiles {
public:
    explicit TLocalFiles(const TDownloadProject& project)
        : root_(DestinationRoot(project.DestinationPath)) {}
    bool Has(const TDownloadLink& link) {
        const auto [entry, added] = known_.try_emplace(&link, false);
        if (added && !link.LocalFileName.empty() && link.LocalFileName.back() != '\\') {
            const auto path = LinkLocalPath(link);
            const TConfinedFolder* folder = Folder(path.parent_path());
            entry->second = folder && folder->EntryKind(path.filename()) == ConfinedKind::File;
        }
        return entry->second;
    }
    // What Has answered for the link before, without asking again: safe from several
    // threads at once while nobody calls Has.
    bool Answered(const TDownloadLink& link) const {
        const auto found = known_.find(&link);
        return found != known_.end() && found->second;
    }

private:
    static constexpr size_t kKeptFolders = 64;

    // The folder entered, or none when it cannot be (missing, or a link on the way).
    const TConfinedFolder* Folder(const std::filesystem::path& path) {
        auto found = folders_.find(path.native());
        if (found == folders_.end()) {
            if (folders_.size() >= kKeptFolders) folders_.clear();
            std::optional<TConfinedFolder> folder;
            try {
                folder.emplace(root_, path, false);
            } catch (const std::exception&) {
            }
            found = folders_.emplace(path.native(), std::move(folder)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    std::filesystem::path root_;
    std::unordered_map<const TDownloadLink*, bool> known_;
    std::unordered_map<std::string, std::optional<TConfinedFolder>> folders_;
};

namespace {

bool RewrittenLink(const TDownloadLink& link) {
    return link.URLKind == usHttp || link.URLKind == usRelative;
}

// A saved page the parser rewrote.
bool IsRewrittenPage(const TDownloadProject& project, const TDownloadLink& page) {
    return page.Status == lsDownloaded && ParsesDocument(project, page.ContentType);
}

std::string PagesText(size_t count) {
    return std::to_string(count) + (count == 1 ? " page" : " pages");
}

} // namespace

void TDownloadThread::SettlePages() {
    TLocalFiles files(*project_);
    // After a fault the pages stay as written; what they lack is still counted.
    if (endedCleanly_) RepointPages(files);
    CountBrokenPages(files);
}

void TDownloadThread::RepointPages(TLocalFiles& files) {
    TDownloadProject& project = *project_;
    if (!project.LinkMissingToWeb && !project.LinkFolderDocuments) return;
    auto fetchedNow = [&](const TDownloadLink* link) {
        const auto found = runOutcomes_.find(link);
        return found != runOutcomes_.end() && found->second == TRunOutcome::Fetched;
    };
    auto settledNow = [&](const TDownloadLink* link) { return runOutcomes_.contains(link); };
    // What the disk said of the link: once asked, the answer may be read from any thread.
    const auto answeredToWeb = [&](const TDownloadLink& link) {
        return project.LinkMissingToWeb && !files.Answered(link);
    };
    const auto goesToWeb = [&](const TDownloadLink& link) {
        files.Has(link);
        return answeredToWeb(link);
    };
    // A page written in this run named every link's local file as it was then; an older page
    // named it as the run before left it. Either needs reading only when one of its links
    // leads elsewhere now.
    auto needsMending = [&](const TDownloadLink& page) {
        const bool writtenNow = fetchedNow(&page);
        for (const TDownloadLink* link : page.References) {
            if (!RewrittenLink(*link)) continue;
            if (renamed_.contains(link)) return true;
            if (writtenNow ? goesToWeb(*link) : settledNow(link) && files.Has(*link)) return true;
        }
        return false;
    };
    std::unordered_set<const TDownloadLink*> seen;
    std::unordered_set<const TDownloadLink*> chosen;
    auto consider = [&](const TDownloadLink* page) {
        if (!seen.insert(page).second) return;
        if (IsRewrittenPage(project, *page) && needsMending(*page)) chosen.insert(page);
    };
    for (const auto& [link, outcome] : runOutcomes_) {
        if (outcome == TRunOutcome::Fetched) consider(link);
        if (files.Has(*link))
            for (const TDownloadLink* page : link->ReferencedBy)
                consider(page);
    }
    for (const auto& [link, oldName] : renamed_)
        for (const TDownloadLink* page : link->ReferencedBy)
            consider(page);
    // Store order, so that what is said of the pages comes in the order a user knows them.
    std::vector<const TDownloadLink*> pages;
    if (!chosen.empty())
        project.Links.ForEach([&](const TDownloadLink* link) {
            if (chosen.contains(link)) pages.push_back(link);
        });

    // Every question to the disk is asked here, so that the pages can be mended side by side.
    for (const TDownloadLink* page : pages)
        for (const TDownloadLink* link : page->References)
            if (RewrittenLink(*link)) files.Has(*link);
    const auto root = DestinationRoot(project.DestinationPath);
    const int64_t limit = int64_t{std::max<int32_t>(settings_.MaxPageSize, 1)} * 1024 * 1024;
    struct TMended {
        bool Unmended = false;
        bool ToWeb = false;
        bool ToLocal = false;
        std::string Failure; // the line to log, when mending failed
    };
    // Reads only what no other thread changes now: the links, the renames, the disk's answers.
    const auto mend = [&](const TDownloadLink& page) {
        TMended mended;
        TLinkTargets targets;
        for (const TDownloadLink* link : page.References) {
            if (!RewrittenLink(*link)) continue;
            const std::string local =
                EscapeLocalURL(RelativeLocalPath(page, *link, link->LocalFileName));
            const std::string web = link->URL();
            const std::string& target = answeredToWeb(*link) ? web : local;
            targets[local] = target;
            targets[web] = target;
            if (const auto old = renamed_.find(link); old != renamed_.end())
                targets[EscapeLocalURL(RelativeLocalPath(page, *link, old->second))] = target;
        }
        const auto path = LinkLocalPath(page);
        auto fresh = path;
        fresh += ".relinking";
        try {
            std::string text;
            {
                const auto input = OpenLinkFile(page, ConfinedOpen::Read);
                const int64_t size = input->Size();
                if (size > limit) { // not a page this program wrote
                    mended.Unmended = true;
                    return mended;
                }
                text.resize(static_cast<size_t>(size));
                input->ReadBuffer(text.data(), text.size());
            }
            const std::optional<int64_t> modified = ConfinedModifiedTime(root, path);
            const TRepointResult result =
                RepointLinks(text, IsStyleSheetType(page.ContentType), targets);
            if (result.Replaced == 0) return mended;
            // A new file renamed over the page: a failure leaves the page as it was.
            {
                const auto output = OpenConfinedFile(root, fresh, ConfinedOpen::Create);
                output->WriteString(text);
            }
            if (modified) SetConfinedModifiedTime(root, fresh, *modified);
            RenameConfined(root, fresh, path);
            mended.ToWeb = result.ToWeb;
            mended.ToLocal = result.ToLocal;
        } catch (const std::exception& error) {
            mended.Unmended = true;
            RemoveConfinedFile(root, fresh);
            mended.Failure = FailureLine("cannot point the links of " + page.URL() + " in " +
                                             PathText(path) + " where they lead now",
                                         FailureReason(error));
        }
        return mended;
    };
    // Pages are read, mended and written on every core; pages that share a file (should two
    // ever do) go to the same share, one after the other in store order.
    std::vector<TMended> outcomes(pages.size());
    const size_t shares = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::vector<size_t>> share(std::min(shares, std::max<size_t>(pages.size(), 1)));
    for (size_t i = 0; i < pages.size(); ++i) {
        const size_t file = std::hash<std::string>{}(LinkLocalPath(*pages[i]).native());
        share[file % share.size()].push_back(i);
    }
    const auto mendShare = [&](const std::vector<size_t>& indices) {
        for (const size_t i : indices)
            outcomes[i] = mend(*pages[i]);
    };
    std::vector<std::future<void>> others;
    for (size_t s = 1; s < share.size(); ++s)
        others.push_back(std::async(std::launch::async, mendShare, std::cref(share[s])));
    mendShare(share.front());
    for (auto& other : others)
        other.get();

    // Told in store order, as if mended one after the other.
    size_t toWeb = 0;
    size_t toLocal = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const TMended& mended = outcomes[i];
        if (mended.Unmended) unmended_.insert(pages[i]);
        if (!mended.Failure.empty()) ErrorLog(mended.Failure);
        toWeb += mended.ToWeb;
        toLocal += mended.ToLocal;
    }
    if (!pages.empty())
        Log(PagesText(toWeb) + " pointed at web addresses, " + PagesText(toLocal) +
            " pointed at local copies");
}

void TDownloadThread::CountBrokenPages(TLocalFiles& files) {
    TDownloadProject& project = *project_;
    // A page points its missing links at the web once the end of a run has mended it: not
    // after a fault (this run's pages stay as written) nor when mending it failed.
    auto pointsAtWeb = [&](const TDownloadLink* page) {
        if (!project.LinkMissingToWeb || unmended_.contains(page)) return false;
        const auto outcome = runOutcomes_.find(page);
        return endedCleanly_ || outcome == runOutcomes_.end() ||
               outcome->second != TRunOutcome::Fetched;
    };
    int32_t broken = 0;
    project.Links.ForEach([&](TDownloadLink* page) {
        if (!IsRewrittenPage(project, *page) || pointsAtWeb(page)) return;
        for (const TDownloadLink* link : page->References) {
            if (RewrittenLink(*link) && !files.Has(*link)) {
                ++broken;
                return;
            }
        }
    });
    brokenPages_ = broken;
    Log(PagesText(static_cast<size_t>(broken)) + " of the copy " +
        (broken == 1 ? "holds" : "hold") + " links to local files that do not exist");
}

} // namespace glimar
