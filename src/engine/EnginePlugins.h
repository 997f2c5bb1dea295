#pragma once
// What the download thread asks of plug-ins. The plug-in system installs its registries
// program-wide; with none installed there are no download or parser plug-ins, and a link
// that is not fetched over HTTP is filtered out.
#include <string>

namespace glimar {

class IParserPlugin;
class TDownloadLink;
class TDownloadProject;

// The enabled download plug-ins. Every call's failure raises.
class IDownloadPlugins {
public:
    virtual ~IDownloadPlugins() = default;
    virtual void DownloadStarted(TDownloadProject& project) = 0;
    // Each plug-in's entry of the archive (when the file exists) handed to it to load, and
    // at the end written back into it, one entry per plug-in by its name.
    virtual void LoadData(TDownloadProject& project, const std::string& archiveFile) = 0;
    virtual void SaveData(TDownloadProject& project, const std::string& archiveFile) = 0;
    virtual void DownloadEnded(TDownloadProject& project) = 0;
    // A link not fetched over HTTP: true when a plug-in claims and fetches it.
    virtual bool ClaimLink(TDownloadProject& project, TDownloadLink& link) = 0;
};
void SetDownloadPlugins(IDownloadPlugins* plugins);
IDownloadPlugins* DownloadPlugins();

// The enabled parser plug-ins, asked in order whether one takes a document.
class IParserPlugins {
public:
    virtual ~IParserPlugins() = default;
    // The first plug-in that accepts the link, else nullptr.
    virtual IParserPlugin* TakeDocument(TDownloadProject& project, TDownloadLink& link) = 0;
};
void SetParserPlugins(IParserPlugins* plugins);
IParserPlugins* ParserPlugins();

} // namespace glimar
