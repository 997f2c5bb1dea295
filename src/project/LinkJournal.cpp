// The link journal beside the link data file: writing records, replaying them on load.
#include "project/LinkJournal.h"

#include "base/FailureText.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Stream.h"
#include "platform/Tick.h"
#include "project/ProjectFiles.h"
#include "project/ValueStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

namespace glimar {

namespace {

// The first value of every payload tells a header from a link record.
constexpr int32_t kHeaderRecord = 1;
constexpr int32_t kLinkRecord = 2;
// No payload comes near this; a larger length is damage, not a record.
constexpr uint32_t kMaxRecord = 64u * 1024 * 1024;

void PutUInt32(char* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetUInt32(const char* bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[i]);
    return value;
}

uint32_t Checksum(std::string_view payload) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(payload.data()),
                                       static_cast<uInt>(payload.size())));
}

// Appends one record to `out`: room for its length and checksum, the payload that `write`
// puts through a value writer, then the two filled in. The payload is written in place, so
// a batch of records is one buffer however many links it holds.
template <typename Write>
void AppendRecord(TMemoryStream& out, Write&& write) {
    const auto start = static_cast<size_t>(out.Seek(0, SeekOrigin::End));
    char frame[8] = {};
    out.WriteBuffer(frame, sizeof frame);
    TValueWriter values(out);
    write(values);
    const std::string_view payload = std::string_view(out.Data()).substr(start + sizeof frame);
    PutUInt32(frame, static_cast<uint32_t>(payload.size()));
    PutUInt32(frame + 4, Checksum(payload));
    out.Seek(static_cast<int64_t>(start), SeekOrigin::Beginning);
    out.WriteBuffer(frame, sizeof frame);
    out.Seek(0, SeekOrigin::End);
}

// What tells one data file from the file that replaces it: a save writes a new file and
// renames it, so its inode differs even when its size and time do not. All zero when there
// is no file (no file has inode 0).
TDataFileFields DataFileFields(const std::filesystem::path& dataFile) {
    struct stat info {};
    if (::stat(dataFile.c_str(), &info) != 0) return {};
    return {static_cast<int64_t>(info.st_dev), static_cast<int64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
            static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

// The identity as a journal's header holds it.
std::string DataFileIdentity(const std::string& dataFile) {
    const TDataFileFields fields = DataFileFields(NativePath(dataFile));
    if (fields == TDataFileFields{}) return "none";
    return std::to_string(fields[0]) + ":" + std::to_string(fields[1]) + ":" +
           std::to_string(fields[2]) + ":" + std::to_string(fields[3]) + "." +
           std::to_string(fields[4]);
}

// The records of a journal's bytes up to the first damaged one; `whole` gets the length of
// the bytes they fill.
std::vector<std::string> ReadRecords(const std::string& bytes, size_t* whole = nullptr) {
    std::vector<std::string> records;
    size_t position = 0;
    while (bytes.size() - position >= 8) {
        const uint32_t length = GetUInt32(bytes.data() + position);
        const uint32_t sum = GetUInt32(bytes.data() + position + 4);
        if (length > kMaxRecord || bytes.size() - position - 8 < length) break;
        std::string payload = bytes.substr(position + 8, length);
        if (Checksum(payload) != sum) break;
        records.push_back(std::move(payload));
        position += 8 + length;
    }
    if (whole) *whole = position;
    return records;
}

// Whether the first record is the header of a journal over the data file as it is now.
bool ExtendsDataFile(const std::vector<std::string>& records, const std::string& dataFile) {
    if (records.empty()) return false;
    TMemoryStream header(records.front());
    TValueReader in(header);
    try {
        return in.ReadInteger() == kHeaderRecord && in.ReadString() == DataFileIdentity(dataFile);
    } catch (const EValueStreamError&) {
        return false;
    }
}

struct TReplayed {
    std::vector<std::string> References;
    bool HasReferences = false;
};

} // namespace

std::string LinkJournalFileName(const std::string& dataFile) {
    return dataFile + ".journal";
}

bool LinkDataExists(const std::string& dataFile) {
    return FileExists(dataFile) || FileExists(LinkJournalFileName(dataFile));
}

std::string JournalHeader(const std::string& dataFile) {
    TMemoryStream framed;
    AppendRecord(framed, [&](TValueWriter& out) {
        out.WriteInteger(kHeaderRecord);
        out.WriteString(DataFileIdentity(dataFile));
    });
    return framed.Data();
}

void AppendJournalRecord(TMemoryStream& out, const TDownloadLink& link) {
    // One buffer for every address in the record: a page with thousands of references does
    // not allocate a string for each.
    std::string url;
    const auto urlOf = [&](const TDownloadLink& other) -> const std::string& {
        url.assign(other.Server.str());
        url += other.Path;
        return url;
    };
    AppendRecord(out, [&](TValueWriter& values) {
        values.WriteInteger(kLinkRecord);
        // ForceDownload rather than IsForced: a flush must not call into the filter plug-ins.
        WriteLinkFields(values, link, link.ForceDownload);
        values.WriteBoolean(link.NeedsAuthentication);
        const TDownloadLink* before = link.Project->Links.Prev(&link);
        values.WriteString(before ? std::string_view(urlOf(*before)) : std::string_view());
        values.WriteListBegin();
        for (const TDownloadLink* reference : link.References)
            values.WriteString(urlOf(*reference));
        values.WriteListEnd();
    });
}

// ---- writing ----

TLinkJournal::TLinkJournal(std::string dataFile)
    : dataFile_(std::move(dataFile)), dataPath_(NativePath(dataFile_)),
      file_(LinkJournalFileName(dataFile_)) {}

TLinkJournal::~TLinkJournal() {
    Close();
}

void TLinkJournal::Mark(TDownloadLink* link) {
    if (link && marked_.insert(link).second) order_.push_back(link);
}

void TLinkJournal::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TLinkJournal::Open() {
    const auto path = NativePath(file_);
    const auto fail = [&](int error) {
        Close();
        throw EStreamError(FailureLine("cannot write " + PathText(path), std::strerror(error)));
    };
    // A journal over the data file as it is now holds what a run that died recorded, which
    // the loaded links have but the data file has not: it is continued, without its torn
    // tail. Any other is worth nothing now and starts over.
    size_t kept = 0;
    // A new project has no folder of its own before its first save.
    if (!ForcePrivateDirectories(ExtractFilePath(file_))) fail(errno);
    if (FileExists(file_)) {
        TMemoryStream existing;
        existing.LoadFromFile(path);
        size_t whole = 0;
        if (ExtendsDataFile(ReadRecords(existing.Data(), &whole), dataFile_)) kept = whole;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0 || ::fchmod(fd_, 0600) != 0 || ::ftruncate(fd_, static_cast<off_t>(kept)) != 0)
        fail(errno);
    base_ = DataFileFields(dataPath_);
    if (kept != 0) return;
    const std::string header = JournalHeader(dataFile_);
    if (::write(fd_, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        fail(errno);
}

void TLinkJournal::Flush() {
    if (marked_.empty()) return;
    // A save since the last flush replaced the data file (and removed the journal): the
    // new data file holds every change so far, so a fresh journal starts over it.
    if (fd_ >= 0) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || info.st_nlink == 0 || DataFileFields(dataPath_) != base_)
            Close();
    }
    if (fd_ < 0) Open();
    TMemoryStream batch;
    for (TDownloadLink* link : order_)
        AppendJournalRecord(batch, *link);
    const std::string& bytes = batch.Data();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            // What was written of this batch is a torn tail; the links stay marked.
            Close();
            throw EStreamError(
                FailureLine("cannot write " + PathText(NativePath(file_)), std::strerror(error)));
        }
        done += static_cast<size_t>(written);
    }
    order_.clear();
    marked_.clear();
    // A kill keeps what write() took; a power cut keeps what reached the disk.
    const auto now = static_cast<int64_t>(TickCount64());
    if (now - lastSync_ >= SyncIntervalMs) {
        ::fdatasync(fd_);
        lastSync_ = now;
    }
}

// ---- replaying ----

size_t ReplayLinkJournal(TDownloadLinks& links, const std::string& dataFile) {
    const auto path = NativePath(LinkJournalFileName(dataFile));
    if (!FileExists(LinkJournalFileName(dataFile))) return 0;
    TMemoryStream file;
    file.LoadFromFile(path);
    const std::vector<std::string> records = ReadRecords(file.Data());
    if (!ExtendsDataFile(records, dataFile)) return 0;

    std::unordered_map<std::string, TDownloadLink*> byURL;
    links.ForEach([&](TDownloadLink* link) { byURL.try_emplace(link->URL(), link); });
    std::unordered_map<TDownloadLink*, TReplayed> replayed;
    std::vector<TDownloadLink*> replayOrder;
    // New links whose predecessor has not been placed yet, by that predecessor's URL.
    std::unordered_map<std::string, std::vector<std::unique_ptr<TDownloadLink>>> waiting;
    std::unordered_set<const TDownloadLink*> unplaced;
    std::vector<std::string> waitingOrder;
    const auto wait = [&](const std::string& before, std::unique_ptr<TDownloadLink> link) {
        if (!waiting.count(before)) waitingOrder.push_back(before);
        unplaced.insert(link.get());
        waiting[before].push_back(std::move(link));
    };
    // Placing a link frees the links waiting for it; a page's objects wait in a chain as
    // long as the page's list, so this walks with a stack of its own, not by recursion.
    const auto place = [&](TDownloadLink* before, std::unique_ptr<TDownloadLink> first) {
        std::vector<std::pair<TDownloadLink*, std::unique_ptr<TDownloadLink>>> todo;
        todo.emplace_back(before, std::move(first));
        while (!todo.empty()) {
            auto [after, link] = std::move(todo.back());
            todo.pop_back();
            TDownloadLink* self = link.get();
            unplaced.erase(self);
            if (after)
                links.InsertBehind(after, std::move(link));
            else
                links.Add(std::move(link));
            auto found = waiting.find(self->URL());
            if (found == waiting.end()) continue;
            // Each lands directly behind self, so the last placed comes first: the last
            // of them is taken first to keep their order.
            for (auto& follower : found->second)
                todo.emplace_back(self, std::move(follower));
            waiting.erase(found);
        }
    };

    size_t applied = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        TMemoryStream payload(records[i]);
        TValueReader in(payload);
        auto fresh = std::make_unique<TDownloadLink>(links.Project());
        TReplayed extra;
        std::string before;
        try {
            if (in.ReadInteger() != kLinkRecord) continue;
            ReadLinkFields(in, *fresh);
            fresh->NeedsAuthentication = in.ReadBoolean();
            before = in.ReadString();
            in.ReadListBegin();
            while (!in.EndOfList())
                extra.References.push_back(in.ReadString());
            extra.HasReferences = true;
        } catch (const EValueStreamError&) {
            break; // a record that checks out but does not read is the end of what can be trusted
        }
        const std::string url = fresh->URL();
        ++applied;
        if (auto known = byURL.find(url); known != byURL.end()) {
            TDownloadLink& link = *known->second;
            link.StartDirectory = fresh->StartDirectory;
            link.TagName = fresh->TagName;
            link.LocalFileName = fresh->LocalFileName;
            link.ContentType = fresh->ContentType;
            link.LastModified = fresh->LastModified;
            link.ExternalLevel = fresh->ExternalLevel;
            link.BaseRelative = fresh->BaseRelative;
            link.URLKind = fresh->URLKind;
            link.InvalidLocalName = fresh->InvalidLocalName;
            link.Status = fresh->Status;
            link.Size = fresh->Size;
            link.Level = fresh->Level;
            link.Kind = fresh->Kind;
            link.ForceDownload = fresh->ForceDownload;
            link.NeedsAuthentication = fresh->NeedsAuthentication;
            if (!replayed.count(&link)) replayOrder.push_back(&link);
            replayed[&link] = std::move(extra);
            continue;
        }
        TDownloadLink* self = fresh.get();
        byURL.emplace(url, self);
        replayed[self] = std::move(extra);
        replayOrder.push_back(self);
        fresh->ClientTag = 0;
        const auto known = before.empty() ? byURL.end() : byURL.find(before);
        if (before.empty())
            place(nullptr, std::move(fresh));
        else if (known != byURL.end() && !unplaced.count(known->second))
            place(known->second, std::move(fresh));
        else
            wait(before, std::move(fresh));
    }
    // Links whose predecessor never came go to the end, in the order they waited.
    for (const std::string& key : waitingOrder) {
        auto found = waiting.find(key);
        if (found == waiting.end()) continue;
        auto list = std::move(found->second);
        waiting.erase(found);
        for (auto& link : list)
            place(nullptr, std::move(link));
    }

    for (TDownloadLink* link : replayOrder) {
        const TReplayed& extra = replayed[link];
        if (!extra.HasReferences) continue;
        std::unordered_set<const TDownloadLink*> present(link->References.begin(),
                                                         link->References.end());
        for (const std::string& url : extra.References) {
            const auto target = byURL.find(url);
            if (target == byURL.end() || !present.insert(target->second).second) continue;
            link->AddReference(target->second);
            target->second->AddReferencedBy(link);
        }
    }
    return applied;
}

} // namespace glimar
