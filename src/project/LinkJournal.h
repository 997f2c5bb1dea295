#pragma once
// The link journal: an append-only file beside the link data file ("<name>.dat.journal")
// that holds every link whose state changed since the data file was written, so that a run
// killed between two saves loses only the files in flight.
//
// A journal opens with a header naming the data file it extends (device, inode, size and
// modification time, or none). It applies to that file only: once a save has replaced the
// data file, whatever journal is left (a crash between the rename and the removal) is
// older than the data and is ignored.
//
// Each record is its length (4 bytes), a CRC-32 of the payload (4 bytes) and the payload: a
// value stream of the link's fields as the data file holds them, its NeedsAuthentication,
// the URL of the link before it in the store and the URLs of its references. Reading stops
// at the first record that is cut short or does not match its checksum: a torn tail.
#include "platform/Stream.h"
#include "project/Types.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace glimar {

std::string LinkJournalFileName(const std::string& dataFile);

// Device, inode, size and modification time (seconds, nanoseconds) of a data file.
using TDataFileFields = std::array<int64_t, 5>;

// Whether a project has link data to load: a data file, a journal or both.
bool LinkDataExists(const std::string& dataFile);

// Writes a project's link changes. Marking is cheap; Flush writes every marked link once,
// in one write(), and syncs to the disk at most once per SyncIntervalMs.
class TLinkJournal {
public:
    explicit TLinkJournal(std::string dataFile);
    ~TLinkJournal();
    TLinkJournal(const TLinkJournal&) = delete;
    TLinkJournal& operator=(const TLinkJournal&) = delete;

    void Mark(TDownloadLink* link);
    bool Pending() const { return !marked_.empty(); }
    // Writes the marked links; raises EStreamError naming the file when it cannot. A data file
    // replaced since the journal began starts a new journal first.
    void Flush();
    // Closes the file; the next Flush opens it again.
    void Close();

    int SyncIntervalMs = 1000;

private:
    void Open();

    std::string dataFile_;
    std::filesystem::path dataPath_;
    std::string file_;
    int fd_ = -1;
    TDataFileFields base_{}; // the data file the journal extends, as its header names it
    std::vector<TDownloadLink*> order_;
    std::unordered_set<TDownloadLink*> marked_;
    int64_t lastSync_ = 0;
};

// Appends one record of a link to `out`, as Flush does.
void AppendJournalRecord(TMemoryStream& out, const TDownloadLink& link);
// The header of a journal over `dataFile` as it is now.
std::string JournalHeader(const std::string& dataFile);

// Applies the journal of `dataFile`, if any, to the links loaded from it: a link found by
// its URL takes the record's fields, any other is added behind the link named before it
// (at the end when there is none); references are added by URL. Returns the number of
// records applied; a journal over another data file applies none.
size_t ReplayLinkJournal(TDownloadLinks& links, const std::string& dataFile);

} // namespace glimar
