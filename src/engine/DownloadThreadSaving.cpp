// Where the received bytes go: local names, receive streams, the copies for redirected URLs.
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "engine/DownloadThread.h"
#include "engine/EnginePlugins.h"
#include "engine/FailureText.h"
#include "platform/FileUtils.h"
#include "project/LocalPath.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace glimar {

namespace {

// Cap on the destination path plus host folder plus local name that FillStartLink enforces; only
// the start link's name is cut to fit it here.
constexpr size_t kMaxPath = 259;

} // namespace

void TDownloadThread::FillStartLink(TDownloadLink& link) {
    const TDownloadProject& project = *project_;
    const std::string& url = project.StartURL;
    const size_t scheme = SchemeEnd(url);
    size_t third = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (third == std::string::npos) third = url.size() - 1;
    link.SetServer(url.substr(0, third + 1));
    link.Path = url.substr(third + 1);
    link.URLKind = usHttp;
    link.StartDirectory = link.Path.substr(0, link.Path.rfind('/') + 1);
    if (link.Path.find('/') == std::string::npos) link.StartDirectory.clear();
    const TLocalName local = MakeLocalName(link.Path, project.InvalidCharReplacement(), true);
    link.LocalFileName = FolderDocumentName(link.Path, local.Name);
    link.InvalidLocalName = local.InvalidFound;
    const size_t prefix = project.DestinationPath.size() + link.HostDir.size();
    // Cuts the name so that, with the "000" suffix, the whole path is exactly kMaxPath long. For
    // example, a prefix of 200 and a name of 80 give 280, so 56 characters are kept and the name
    // ends in "000". A prefix of 256 or more keeps no characters and leaves just "000", still over
    // the cap.
    if (prefix + link.LocalFileName.size() > kMaxPath) {
        const size_t keep = prefix < kMaxPath - 3 ? kMaxPath - 3 - prefix : 0;
        link.LocalFileName = link.LocalFileName.substr(0, keep) + "000";
    }
}

// An empty name or a name ending in a backslash is a folder document and gets "index.html". The
// folder returned here is the one ChooseDestination opens the file in, so it must match the final
// local name.
TConfinedFolder TDownloadThread::SettleLocalName(TDownloadLink& link) {
    if (link.LocalFileName.empty() || link.LocalFileName.back() == '\\')
        link.LocalFileName += "index.html";
    const auto root = DestinationRoot(project_->DestinationPath);
    auto folder = LinkLocalPath(link).parent_path();
    try {
        TConfinedFolder entered = EnterFolder(root, folder, link);
        // A name that is already a folder ("/v1.0" after "/v1.0/x.html") becomes that
        // folder's default document; no file is lost to a folder of the same name.
        if (entered.EntryKind(LinkLocalPath(link).filename()) == ConfinedKind::Folder) {
            Log(PathText(LinkLocalPath(link)) + " is a folder: " + link.URL() +
                " is saved as its index.html");
            // try_emplace keeps the first name a link had, so RepointPages still finds links
            // written under the oldest name even after several renames.
            renamed_.try_emplace(&link, link.LocalFileName);
            link.LocalFileName += "\\index.html";
            folder = LinkLocalPath(link).parent_path();
            // The folder of the new name already exists, since its entry was just seen as a
            // folder.
            entered = TConfinedFolder(root, folder, false);
        }
        return entered;
    } catch (const ESymbolicLinkInPath& error) {
        throw ELocalWriteError(
            FailureLine("cannot save " + link.URL() + " to " + PathText(LinkLocalPath(link)),
                        error.Message()),
            error.Errno());
    } catch (const EStreamError& error) {
        throw ELocalWriteError(
            FailureLine("cannot create the folder " + PathText(folder) + " for " + link.URL(),
                        error.Message()),
            error.Errno());
    }
}

// Tries once directly. A symbolic link on the way is passed on untouched. Any other stream error
// makes room for the folders and tries exactly once more; a second failure reaches
// SettleLocalName's handlers.
TConfinedFolder TDownloadThread::EnterFolder(const std::filesystem::path& root,
                                             const std::filesystem::path& folder,
                                             const TDownloadLink& link) {
    try {
        return TConfinedFolder(root, folder, true);
    } catch (const ESymbolicLinkInPath&) {
        throw;
    } catch (const EStreamError&) {
        // Only a file in the way is mended; the common case costs no look along the path.
        MakeRoomForFolders(link);
        return TConfinedFolder(root, folder, true);
    }
}

void TDownloadThread::MakeRoomForFolders(const TDownloadLink& link) {
    // A file where a folder of this link's path must be ("/v1.0" before "/v1.0/x.html")
    // moves into that folder as its default document, and its links follow it.
    const auto root = DestinationRoot(project_->DestinationPath);
    const auto host = ConfinedLocalPath(project_->DestinationPath, link.HostDir, "");
    std::vector<std::filesystem::path> folders;
    // Collects the ancestors from the link's own folder up to, but not including, the host folder.
    // The length test also stops the walk if the path does not lie below the host folder.
    for (auto folder = LinkLocalPath(link).parent_path();
         folder != host && folder.string().size() > host.string().size();
         folder = folder.parent_path())
        folders.push_back(folder);
    // Shallowest first: a file high on the path must become a folder before anything deeper can be
    // checked or made.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const std::filesystem::path& blocked = *it;
        if (ConfinedEntryKind(root, blocked) != ConfinedKind::File) continue;
        auto moving = blocked;
        moving += ".moving";
        try {
            // The file is moved aside under a temporary name, because a folder of the same name
            // cannot be made while it is there.
            RenameConfined(root, blocked, moving);
            CreateConfinedFolders(root, blocked);
            RenameConfined(root, moving, blocked / "index.html");
        } catch (const ESymbolicLinkInPath&) {
            throw;
        } catch (const EStreamError& error) {
            throw ELocalWriteError(
                FailureLine("cannot make the folder " + PathText(blocked) + " for " + link.URL(),
                            "a file of that name is in the way and cannot "
                            "be moved (" +
                                error.Message() + ")"),
                error.Errno());
        }
        // Every link of the same host saved at the moved path now names the index.html inside it.
        // Its old name is kept for repointing pages that link to it.
        project_->Links.ForEach([&](TDownloadLink* other) {
            if (other->HostDir == link.HostDir && LinkLocalPath(*other) == blocked) {
                renamed_.try_emplace(other, other->LocalFileName);
                other->LocalFileName += "\\index.html";
                // A run that dies now must take it up where its file is.
                JournalMark(other);
            }
        });
        Log(PathText(blocked) + " is needed as a folder: the file is now " +
            PathText(blocked / "index.html"));
    }
}

// Picks where the body goes: a memory stream for parsed pages and plugin-taken documents,
// otherwise the file itself. An existing receive stream is reused, and a 206 answer keeps the
// bytes already held so the new part is appended; any other answer starts the stream over.
void TDownloadThread::ChooseDestination(TXoHTTP& client, const TConfinedFolder& folder) {
    TDownloadProject& project = *project_;
    TDownloadLink& link = *client.Link;
    IParserPlugins* plugins = ParserPlugins();
    client.TakenBy = plugins ? plugins->TakeDocument(project, link) : nullptr;
    const bool parsed = ParsesDocument(project, link.ContentType);
    const bool partial = client.StatusCode() == 206;

    if (client.ReceiveStream()) {
        if (parsed) {
            // The memory copy of the partial page: the page is written again from its start,
            // the received tail appended to the copy.
            auto* copy = static_cast<TMemoryStream*>(client.ReceiveStream());
            if (!partial) copy->SetSize(0);
            copy->SetPosition(0);
            client.RcvdStream = copy;
            client.Parser->Open(link, *copy);
            // The parser was opened at position 0, then the stream is moved to its end so the
            // received tail lands after the bytes already held.
            copy->Seek(0, SeekOrigin::End);
            return;
        }
        if (client.TakenBy) {
            // A plugin-taken document always gets a fresh memory stream, whatever was held before.
            client.SetReceiveStream(std::make_unique<TMemoryStream>());
            return;
        }
        if (!partial) {
            client.ReceiveStream()->SetSize(0);
            client.ReceiveStream()->SetPosition(0);
        }
        client.RcvdStream = client.ReceiveStream();
        return;
    }
    if (parsed) {
        auto page = std::make_unique<TMemoryStream>();
        TMemoryStream& input = *page;
        client.SetReceiveStream(std::move(page));
        client.Parser->Open(link, input,
                            folder.Open(LinkLocalPath(link).filename(), ConfinedOpen::Create));
        return;
    }
    if (client.TakenBy) {
        client.SetReceiveStream(std::make_unique<TMemoryStream>());
        return;
    }
    client.SetReceiveStream(folder.Open(LinkLocalPath(link).filename(), ConfinedOpen::Create));
}

// Gives the address that redirected a copy of the file its target was saved to, so pages linking
// the old address find a file. Each pair fails on its own and is only logged; the rest are still
// copied.
void TDownloadThread::ApplyRedirectPairs() {
    TDownloadProject& project = *project_;
    for (const TRedirectPair& pair : redirects_) {
        if (!project.DownloadedList.Contains(pair.NewLink)) continue;
        try {
            std::string oldName = pair.OldLink->LocalFileName;
            if (oldName.empty() || oldName.back() == '\\') oldName += "index.html";
            const auto root = DestinationRoot(project.DestinationPath);
            const auto source = LinkLocalPath(*pair.NewLink);
            const auto target =
                ConfinedLocalPath(project.DestinationPath, pair.OldLink->HostDir, oldName);
            // Nothing is copied when both names are the same file, or when the target's file is
            // missing or is not a plain file.
            if (source == target || ConfinedEntryKind(root, source) != ConfinedKind::File) continue;
            const auto from = OpenConfinedFile(root, source, ConfinedOpen::Read);
            CreateConfinedFolders(root, target.parent_path());
            OpenConfinedFile(root, target, ConfinedOpen::Create)->CopyFrom(*from, 0);
        } catch (const std::exception& error) {
            ErrorLog(FailureLine("TDownloadThread.Redirects",
                                 "cannot copy the file of " + pair.NewLink->URL() + " for " +
                                     pair.OldLink->URL(),
                                 FailureReason(error)));
        }
    }
}

} // namespace glimar
