// Where the received bytes go: the local names, the receive streams, the copies for
// redirected URLs at the end.
#include "engine/DownloadThread.h"
#include "engine/EnginePlugins.h"
#include "parsing/Url.h"
#include "platform/FileUtils.h"
#include "project/LocalPath.h"

#include <filesystem>
#include <mutex>

namespace glimar {

namespace {

constexpr size_t kMaxPath = 259;

} // namespace

void TDownloadThread::FillStartLink(TDownloadLink& link) {
    const TDownloadProject& project = *project_;
    const std::string& url = project.StartURL;
    size_t third = url.find('/', 7);
    if (third == std::string::npos) third = url.size() - 1;
    link.SetServer(url.substr(0, third + 1));
    link.Path = url.substr(third + 1);
    link.URLKind = usHttp;
    link.StartDirectory = link.Path.substr(0, link.Path.rfind('/') + 1);
    if (link.Path.find('/') == std::string::npos) link.StartDirectory.clear();
    const TLocalName local = MakeLocalName(link.Path, project.InvalidCharReplacement(), true);
    link.LocalFileName = local.Name;
    link.InvalidLocalName = local.InvalidFound;
    const size_t prefix = project.DestinationPath.size() + link.HostDir.size();
    if (prefix + link.LocalFileName.size() > kMaxPath) {
        const size_t keep = prefix < kMaxPath - 3 ? kMaxPath - 3 - prefix : 0;
        link.LocalFileName = link.LocalFileName.substr(0, keep) + "000";
    }
}

void TDownloadThread::SettleLocalName(TDownloadLink& link) {
    if (link.LocalFileName.empty() || link.LocalFileName.back() == '\\')
        link.LocalFileName += "index.html";
    std::filesystem::create_directories(LinkLocalPath(link).parent_path());
}

void TDownloadThread::ChooseDestination(TXoHTTP& client) {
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
            copy->Seek(0, SeekOrigin::End);
            return;
        }
        if (client.TakenBy) {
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
        client.Parser->Open(link, input);
        return;
    }
    if (client.TakenBy) {
        client.SetReceiveStream(std::make_unique<TMemoryStream>());
        return;
    }
    client.SetReceiveStream(
        std::make_unique<TFileStream>(LinkLocalPath(link), TFileStream::Mode::Create));
}

void TDownloadThread::ApplyRedirectPairs() {
    TDownloadProject& project = *project_;
    for (const TRedirectPair& pair : redirects_) {
        if (!project.DownloadedList.Contains(pair.NewLink)) continue;
        try {
            std::string oldName = pair.OldLink->LocalFileName;
            if (oldName.empty() || oldName.back() == '\\') oldName += "index.html";
            const auto source = LinkLocalPath(*pair.NewLink);
            const auto target =
                ConfinedLocalPath(project.DestinationPath, pair.OldLink->HostDir, oldName);
            if (source == target || !std::filesystem::is_regular_file(source)) continue;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(source, target,
                                       std::filesystem::copy_options::overwrite_existing);
        } catch (const std::exception& error) {
            ErrorLog(std::string("TDownloadThread.Redirects") + "\r\n" + error.what());
        }
    }
}

} // namespace glimar
