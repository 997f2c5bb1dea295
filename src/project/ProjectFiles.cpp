// The options file (.prj) and the compressed link data file (.dat).
#include "project/ProjectFiles.h"

#include "base/PasswordCipher.h"
#include "base/TextUtils.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Stream.h"
#include "project/LinkJournal.h"
#include "project/ValueStream.h"
#include "services/Debug.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace glimar {

namespace {

// Deflates `input` from `begin` on at the best level as raw deflate blocks, the bytes before
// `begin` serving as the dictionary; the last piece ends the stream, the others end on a
// byte boundary so that the next piece's blocks follow them.
std::string DeflatePiece(std::string_view input, size_t begin, bool last) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw Exception("Compression error");
    int result = Z_OK;
    if (begin > 0)
        result = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(input.data()),
                                      static_cast<uInt>(begin));
    const size_t size = input.size() - begin;
    // Room for the piece however it compresses, and for the empty block of a flush.
    std::string piece(deflateBound(&stream, static_cast<uLong>(size)) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + begin));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    if (result == Z_OK) result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
    piece.resize(stream.total_out);
    deflateEnd(&stream);
    if (!done) throw Exception("Compression error " + std::to_string(result));
    return piece;
}

// Deflates what is written to it at the best level and hands the zlib stream to `append` as
// it goes. The data is cut into pieces of a megabyte that threads deflate side by side, each
// primed with the 32 KB before it: a large save neither waits on one core nor holds the
// data whole, raw or compressed, and any zlib reader reads one stream. Write only.
class TDeflateStream : public TStream {
public:
    explicit TDeflateStream(const TByteSink& append)
        : append_(append),
          inFlight_(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4)) {
        // The header of a 32 KB window at the best level.
        append_("\x78\xDA");
    }
    ~TDeflateStream() override {
        for (auto& piece : pieces_)
            if (piece.valid()) piece.wait();
    }
    TDeflateStream(const TDeflateStream&) = delete;
    TDeflateStream& operator=(const TDeflateStream&) = delete;

    size_t Write(const void* buffer, size_t count) override {
        input_.append(static_cast<const char*>(buffer), count);
        written_ += count;
        if (input_.size() - primed_ >= kPiece) StartPiece();
        return count;
    }
    // Deflates the rest here, ends the stream with the Adler-32 of the data.
    void Finish() {
        Drain(0);
        Check();
        append_(DeflatePiece(input_, primed_, true));
        std::string trailer;
        for (int shift = 24; shift >= 0; shift -= 8)
            trailer += static_cast<char>((check_ >> shift) & 0xFF);
        append_(trailer);
    }

    size_t Read(void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        if (offset != 0 || origin == SeekOrigin::Beginning)
            throw EStreamError("Stream seek error: the stream is written in order");
        return static_cast<int64_t>(written_);
    }
    void SetSize(int64_t) override { throw EStreamError("Stream size error: write only"); }

private:
    static constexpr size_t kPiece = 1 << 20;
    static constexpr size_t kWindow = size_t{1} << MAX_WBITS;

    void StartPiece() {
        Drain(inFlight_ - 1);
        Check();
        // The next piece starts with this one's last 32 KB, its dictionary.
        std::string next(std::string_view(input_).substr(input_.size() - kWindow));
        pieces_.push_back(
            std::async(std::launch::async, [input = std::move(input_), primed = primed_] {
                return DeflatePiece(input, primed, false);
            }));
        input_ = std::move(next);
        primed_ = kWindow;
    }
    // Adds the piece being gathered (not its dictionary) to the checksum of the data, a piece
    // at a time rather than a value at a time.
    void Check() {
        const std::string_view piece = std::string_view(input_).substr(primed_);
        check_ = adler32_z(check_, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    }
    // Appends the oldest pieces' output until at most `left` are being deflated.
    void Drain(size_t left) {
        while (pieces_.size() > left) {
            append_(pieces_.front().get());
            pieces_.pop_front();
        }
    }

    const TByteSink& append_;
    const size_t inFlight_;
    std::deque<std::future<std::string>> pieces_;
    std::string input_; // the piece being gathered, after its dictionary
    size_t primed_ = 0; // how much of input_ is the dictionary
    uLong check_ = adler32(0L, nullptr, 0);
    size_t written_ = 0;
};

// Inflates a whole zlib stream; memory grows only with the data really decompressed.
std::string Decompress(const std::string& data) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw Exception("Decompression error");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string output;
    char buffer[64 * 1024];
    int result;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        output.append(buffer, sizeof buffer - stream.avail_out);
    } while (result != Z_STREAM_END && (stream.avail_in != 0 || stream.avail_out == 0));
    inflateEnd(&stream);
    if (result != Z_STREAM_END) throw Exception("Decompression error");
    return output;
}

// A link data file stores its version as a 32-bit float; the known versions are compared in
// the same type.
constexpr float kVersion095 = 0.95f;
constexpr float kVersion097 = 0.97f;

} // namespace

// ---- options file ----

void TDownloadProject::SaveToFile(const std::string& path) const {
    TMemoryStream buffer;
    TValueWriter out(buffer);
    out.WriteBoolean(UseMaxFileSize);
    out.WriteBoolean(UseMaxFileCount);
    out.WriteBoolean(UseMinDriveSpace);
    out.WriteBoolean(UseMaxLevelCount);
    out.WriteBoolean(UseMaxProjSize);
    out.WriteBoolean(DownloadBackgrounds);
    out.WriteBoolean(FollowExternalLinks);
    out.WriteBoolean(SpareOption);
    out.WriteBoolean(UseMaxExternalLevelCount);
    out.WriteBoolean(FollowExternalImages);
    out.WriteBoolean(IsNew);
    out.WriteString(URL);
    out.WriteString(Destination);
    out.WriteString(MirroringReplacement);
    out.WriteInteger(MaxFileSize);
    out.WriteInteger(MaxExternalLevelCount);
    out.WriteInteger(MaxFileCount);
    out.WriteInteger(MinDriveSpace);
    out.WriteInteger(MaxLevelCount);
    out.WriteInteger(MaxProjSize);
    out.WriteInt64(ProjectSize);
    out.WriteInt64(RunSize);
    out.WriteInteger(FileCount);
    out.WriteInteger(DownloadedCount);
    out.WriteInteger(FilteredOutCount);
    out.WriteInt64(AverageCPS);
    out.WriteInt64(PeekCPS);
    out.WriteDate(LastDuration);
    out.WriteDate(DownloadStart);
    out.WriteEnum(ProjectMode);
    out.WriteInteger(MirroringMode);
    out.WriteEnum(Scope);
    out.WriteListBegin();
    for (const std::string& entry : ExcludeList)
        out.WriteString(entry);
    out.WriteListEnd();
    out.WriteInteger(MinFileSize);
    out.WriteBoolean(UseMinFileSize);
    out.WriteBoolean(UseAuthentication);
    out.WriteString(UserName);
    out.WriteString(EncipherPassword(Password));
    out.WriteBoolean(ResetOnProjectStart);
    out.WriteEnum(JavaScriptMode);
    out.WriteBoolean(ParseStyleSheets);
    out.WriteBoolean(ModernLinks);
    out.WriteBoolean(LinkFolderDocuments);
    out.WriteBoolean(LinkMissingToWeb);
    out.WriteBoolean(HonourRobots);
    out.WriteInteger(RequestWait);
    out.WriteInteger(RateLimit);
    out.WriteString(CookiesFile);
    out.WriteBoolean(UpdateCookies);
    out.WriteBoolean(CheckCertificates);
    out.WriteString(CaCertificateFile);
    SavePrivateFile(NativePath(path), buffer.Data());
}

void TDownloadProject::LoadFromFile(const std::string& path) {
    TMemoryStream buffer;
    buffer.LoadFromFile(NativePath(path)); // file errors propagate
    LoadFromStream(buffer);
    // Files of older versions may keep a login in the address: it moves to the login
    // fields, and the next save writes the address without it.
    if (LoginOf(URL).Present) {
        const std::string typed = URL;
        SetProjectURL(*this, typed);
    }
}

void TDownloadProject::LoadFromStream(TStream& stream) {
    TValueReader in(stream);
    // Fields 36 on were added later: a file may end before each group. A damaged stream
    // ends the reading; what was read so far stays.
    try {
        if (in.AtEnd()) return;
        // Projects saved before robots.txt was read keep fetching what it forbids.
        HonourRobots = false;
        UseMaxFileSize = in.ReadBoolean();
        UseMaxFileCount = in.ReadBoolean();
        UseMinDriveSpace = in.ReadBoolean();
        UseMaxLevelCount = in.ReadBoolean();
        UseMaxProjSize = in.ReadBoolean();
        DownloadBackgrounds = in.ReadBoolean();
        FollowExternalLinks = in.ReadBoolean();
        SpareOption = in.ReadBoolean();
        UseMaxExternalLevelCount = in.ReadBoolean();
        FollowExternalImages = in.ReadBoolean();
        IsNew = in.ReadBoolean();
        URL = in.ReadString();
        Destination = in.ReadString();
        MirroringReplacement = in.ReadString();
        MaxFileSize = in.ReadInteger();
        MaxExternalLevelCount = in.ReadInteger();
        MaxFileCount = in.ReadInteger();
        MinDriveSpace = in.ReadInteger();
        MaxLevelCount = in.ReadInteger();
        MaxProjSize = in.ReadInteger();
        ProjectSize = in.ReadInt64();
        RunSize = in.ReadInt64();
        FileCount = in.ReadInteger();
        DownloadedCount = in.ReadInteger();
        FilteredOutCount = in.ReadInteger();
        AverageCPS = static_cast<uint32_t>(in.ReadInt64());
        PeekCPS = static_cast<uint32_t>(in.ReadInt64());
        LastDuration = in.ReadDate();
        DownloadStart = in.ReadDate();
        ProjectMode = in.ReadEnum<TProjectMode>();
        MirroringMode = static_cast<uint8_t>(in.ReadInteger());
        Scope = in.ReadEnum<TScope>();
        std::vector<std::string> excludes;
        in.ReadListBegin();
        while (!in.EndOfList())
            excludes.push_back(in.ReadString());
        ExcludeList = std::move(excludes);
        MinFileSize = in.ReadInteger();
        UseMinFileSize = in.ReadBoolean();
        if (in.AtEnd()) return;
        UseAuthentication = in.ReadBoolean();
        UserName = in.ReadString();
        Password = DecipherPassword(in.ReadString());
        if (in.AtEnd()) return;
        ResetOnProjectStart = in.ReadBoolean();
        if (in.AtEnd()) return;
        JavaScriptMode = in.ReadEnum<TJavaScriptMode>();
        if (in.AtEnd()) return; // files from before style sheets were read keep the default
        ParseStyleSheets = in.ReadBoolean();
        if (in.AtEnd()) return; // the offline copy's and the politeness options follow
        ModernLinks = in.ReadBoolean();
        LinkFolderDocuments = in.ReadBoolean();
        LinkMissingToWeb = in.ReadBoolean();
        HonourRobots = in.ReadBoolean();
        RequestWait = in.ReadInteger();
        RateLimit = in.ReadInteger();
        CookiesFile = in.ReadString();
        UpdateCookies = in.ReadBoolean();
        if (in.AtEnd()) return; // the https options follow
        CheckCertificates = in.ReadBoolean();
        CaCertificateFile = in.ReadString();
    } catch (const EValueStreamError&) {
        // a partial read by design
    }
}

// ---- link data file ----

void WriteLinkFields(TValueWriter& out, const TDownloadLink& link, bool forced) {
    out.WriteString(link.Path);
    out.WriteString(link.Server);
    out.WriteString(link.StartDirectory);
    out.WriteString(link.TagName);
    out.WriteString(link.LocalFileName);
    out.WriteString(link.ContentType);
    out.WriteDate(link.LastModified);
    out.WriteInteger(link.ExternalLevel);
    out.WriteBoolean(link.BaseRelative);
    out.WriteEnum(link.URLKind);
    out.WriteBoolean(link.InvalidLocalName);
    out.WriteEnum(link.Status);
    out.WriteInt64(link.Size);
    out.WriteInteger(link.Level);
    out.WriteEnum(link.Kind);
    out.WriteBoolean(forced);
}

void ReadLinkFields(TValueReader& in, TDownloadLink& link) {
    link.Path = in.ReadString();
    link.SetServer(in.ReadString());
    link.StartDirectory = in.ReadString();
    link.TagName = in.ReadString();
    link.LocalFileName = in.ReadString();
    link.ContentType = in.ReadString();
    link.LastModified = in.ReadDate();
    link.ExternalLevel = in.ReadInteger();
    link.BaseRelative = in.ReadBoolean();
    link.URLKind = in.ReadEnum<TURLScheme>();
    link.InvalidLocalName = in.ReadBoolean();
    link.Status = in.ReadEnum<TLinkStatus>();
    link.Size = in.ReadInt64();
    link.Level = in.ReadInteger();
    link.Kind = in.ReadEnum<TLinkKind>();
    link.ForceDownload = in.ReadBoolean();
}

void TDownloadLinks::SaveToFile(const std::string& path, const ProgressEvent& progress,
                                double version) const {
    // References are written as store indices; number the store once for the whole file.
    const size_t count = Count();
    if (count) IndexOf(First());
    SavePrivateFile(NativePath(path), [&](const TByteSink& append) {
        TDeflateStream compressed(append);
        TValueWriter out(compressed);
        out.WriteFloat(version);
        out.WriteListBegin();
        size_t number = 0;
        ForEach([&](TDownloadLink* link) {
            WriteLinkFields(out, *link, link->IsForced());
            out.WriteListBegin();
            for (const TDownloadLink* reference : link->References) {
                out.WriteInteger(static_cast<int32_t>(IndexOf(reference)));
            }
            out.WriteListEnd();
            const auto written = static_cast<float>(version);
            if (written > kVersion095) out.WriteBoolean(link->NeedsAuthentication);
            if (written > kVersion095 && written < kVersion097) {
                out.WriteString("");
                out.WriteString("");
            }
            ++number;
            if (progress) progress(*project_, static_cast<int>(number * 100 / count));
        });
        out.WriteListEnd();
        compressed.Finish();
    });
    // The file now holds every change its journal recorded.
    DeleteFile(LinkJournalFileName(path));
}

double TDownloadLinks::LoadFromFile(const std::string& path) {
    const auto nativePath = NativePath(path);
    try {
        double version = 0;
        if (std::filesystem::exists(nativePath)) {
            TMemoryStream compressed;
            compressed.LoadFromFile(nativePath);
            TMemoryStream data(Decompress(compressed.Data()));
            version = LoadFromStream(data);
        }
        // What a run changed after this file was written, when it ended without saving.
        ReplayLinkJournal(*this, path);
        return version;
    } catch (const ELoadLinksException&) {
        throw;
    } catch (const std::exception& error) {
        throw ELoadLinksException(std::string("Error loading project data: ") + error.what());
    }
}

double TDownloadLinks::LoadFromStream(TStream& stream) {
    try {
        TValueReader in(stream);
        const double version = in.ReadFloat();
        const auto version32 = static_cast<float>(version);
        std::vector<std::vector<int32_t>> referenceIndices;
        in.ReadListBegin();
        while (!in.EndOfList()) {
            auto link = std::make_unique<TDownloadLink>(project_);
            ReadLinkFields(in, *link);
            std::vector<int32_t> indices;
            in.ReadListBegin();
            while (!in.EndOfList())
                indices.push_back(in.ReadInteger());
            referenceIndices.push_back(std::move(indices));
            if (version32 > kVersion095) link->NeedsAuthentication = in.ReadBoolean();
            if (version32 > kVersion095 && version32 < kVersion097) {
                in.ReadString();
                in.ReadString();
            }
            link->ClientTag = 0;
            Add(std::move(link));
        }
        size_t position = 0;
        const size_t count = Count();
        if (count) IndexOf(First()); // number the store once
        ForEach([&](TDownloadLink* link) {
            for (const int32_t index : referenceIndices[position]) {
                if (index < 0 || static_cast<size_t>(index) >= count) {
                    report(this, "Error while restoring Link.References");
                    continue;
                }
                TDownloadLink* target = (*this)[static_cast<size_t>(index)];
                link->AddReference(target);
                target->AddReferencedBy(link);
            }
            ++position;
        });
        return version;
    } catch (const std::exception& error) {
        throw ELoadLinksException(std::string("Error loading project data: ") + error.what());
    }
}

// ---- file names and saving ----

std::string OptionsFileName(const TDownloadProject& project) {
    return ChangeFileExtension(project.DataFileName, ".prj");
}

std::string RulesFileName(const TDownloadProject& project) {
    return OptionsFileName(project) + ".rules";
}

std::string PluginSettingsFileName(const TDownloadProject& project) {
    return OptionsFileName(project) + ".plugins";
}

std::string PluginDataFileName(const TDownloadProject& project) {
    return project.DataFileName + ".plugins";
}

void SaveProject(TDownloadProject& project, const TDownloadLinks::ProgressEvent& progress) {
    const auto dataFile = NativePath(project.DataFileName);
    if (!ForcePrivateDirectories(dataFile.parent_path().string()))
        throw std::filesystem::filesystem_error("", dataFile.parent_path(),
                                                std::error_code(errno, std::generic_category()));
    const std::string newFile = project.DataFileName + ".new";
    project.Links.SaveToFile(newFile, progress);
    // Renamed rather than copied, so the data file gets the new file's private mode.
    std::filesystem::rename(NativePath(newFile), dataFile);
    DeleteFile(LinkJournalFileName(project.DataFileName));
    project.SaveToFile(OptionsFileName(project));
}

} // namespace glimar
