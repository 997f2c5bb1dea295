/*
 * Tests the two files a project is stored in: the options file from TDownloadProject::SaveToFile,
 * and the zlib-compressed link data file from its Links. FillOptions and FillLinks set fields to
 * unusual values, including numbers beyond 32 bits, so each round trip can compare loaded values
 * and then require a second save to equal the first byte for byte. Options files are cut at known
 * group ends to show that older files keep the defaults of the fields they lack. Link data is also
 * written at older versions. Other tests build raw value streams with TValueWriter to reach
 * damaged, dangling or out-of-range data. The last test checks that SaveProject writes the data
 * through a new file first, then the options.
 */
#include "project/ProjectFiles.h"

#include "platform/Paths.h"
#include "platform/Stream.h"
#include "project/ValueStream.h"
#include "services/Debug.h"
#include "support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace glimar;
namespace fs = std::filesystem;

namespace {

// The size constants below count the bytes of the last fields exactly as set here, so changing
// values such as "c.txt", "ca.pem" or RequestWait changes those constants. The large size and
// speed and the negative level test that the numbers are stored at full width.
void FillOptions(TDownloadProject& project) {
    project.UseMaxFileSize = true;
    project.FollowExternalImages = true;
    project.IsNew = false;
    project.URL = "http://www.host.com/dir/";
    project.Destination = "/tmp/sites";
    project.MirroringReplacement = "_";
    project.MaxFileSize = 300;
    project.MaxLevelCount = -5;
    project.MaxProjSize = 100000;
    project.ProjectSize = 5'000'000'000LL; // above 2 GiB
    project.RunSize = 70000;
    project.FileCount = 12;
    project.AverageCPS = 4'000'000'000u;
    project.PeekCPS = 17;
    project.LastDuration = 0.25;
    project.DownloadStart = 46000;
    project.ProjectMode = pmMirror;
    project.Scope = scDomain;
    project.ExcludeList = {"zip", ".exe"};
    project.MinFileSize = 1;
    project.UseAuthentication = true;
    project.UserName = "user";
    project.Password = "secret";
    project.ResetOnProjectStart = true;
    project.JavaScriptMode = jsDelete;
    project.ParseStyleSheets = false;
    project.ModernLinks = false;
    project.LinkFolderDocuments = true;
    project.LinkMissingToWeb = true;
    project.HonourRobots = false;
    project.RequestWait = 1500;
    project.RateLimit = 100000;
    project.CookiesFile = "c.txt";
    project.UpdateCookies = true;
    project.CheckCertificates = false;
    project.CaCertificateFile = "ca.pem";
}

// The bytes FillOptions' https group takes at the file's end: a boolean and "ca.pem".
constexpr size_t kTlsGroupSize = 1 + 8;
// The bytes of the offline-copy and politeness group before it, and of the https group: four
// booleans, a 16-bit and a 32-bit number, "c.txt" and a boolean.
constexpr size_t kLatestGroupSize = 4 + 3 + 5 + 7 + 1 + kTlsGroupSize;

// Inflates a whole zlib stream in one call into a 1 MiB buffer, then shrinks the buffer to the
// size uncompress reports. Data that will not fit fails the EXPECT.
std::string Inflate(const std::string& data) {
    std::string output(1 << 20, '\0');
    uLongf size = output.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(output.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    output.resize(size);
    return output;
}

// Compresses hand-made data at level 9 into one zlib stream and writes it out, so LoadFromFile can
// be given bytes no project saved.
void WriteCompressed(const fs::path& path, const std::string& content) {
    uLongf size = compressBound(content.size());
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
              reinterpret_cast<const Bytef*>(content.data()), content.size(), 9);
    compressed.resize(size);
    TMemoryStream(compressed).SaveToFile(path);
}

} // namespace

TEST(OptionsFile, RoundTripsEveryFieldByteForByte) {
    test::TempHome home;
    const std::string path = (home.Path() / "p.prj").string();
    TDownloadProject original;
    FillOptions(original);
    original.SaveToFile(path);

    TDownloadProject loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.URL, original.URL);
    // 5'000'000'000 and 4'000'000'000 do not fit a signed 32-bit field, so these checks catch a
    // narrower encoding.
    EXPECT_EQ(loaded.ProjectSize, 5'000'000'000LL);
    EXPECT_EQ(loaded.AverageCPS, 4'000'000'000u);
    EXPECT_EQ(loaded.MaxLevelCount, -5);
    EXPECT_EQ(loaded.ExcludeList, original.ExcludeList);
    EXPECT_EQ(loaded.Password, "secret");
    EXPECT_EQ(loaded.JavaScriptMode, jsDelete);
    EXPECT_FALSE(loaded.ParseStyleSheets);
    EXPECT_FALSE(loaded.ModernLinks);
    EXPECT_TRUE(loaded.LinkFolderDocuments);
    EXPECT_TRUE(loaded.LinkMissingToWeb);
    EXPECT_FALSE(loaded.HonourRobots);
    EXPECT_EQ(loaded.RequestWait, 1500);
    EXPECT_EQ(loaded.RateLimit, 100000);
    EXPECT_EQ(loaded.CookiesFile, "c.txt");
    EXPECT_TRUE(loaded.UpdateCookies);
    EXPECT_FALSE(loaded.CheckCertificates);
    EXPECT_EQ(loaded.CaCertificateFile, "ca.pem");
    EXPECT_EQ(loaded.DownloadStart, 46000);
    EXPECT_FALSE(loaded.IsNew);

    // A save of what was loaded must equal the first save, so a field that is read but not
    // written, or written at another width, shows as a byte difference.
    const std::string again = (home.Path() / "again.prj").string();
    loaded.SaveToFile(again);
    EXPECT_EQ(test::TempHome::ReadFile(again), test::TempHome::ReadFile(path));
    // The password never stands in the file in clear.
    EXPECT_EQ(test::TempHome::ReadFile(path).find("secret"), std::string::npos);
}

TEST(OptionsFile, OlderAndDamagedFilesLoadWhatTheyHold) {
    test::TempHome home;
    TDownloadProject full;
    FillOptions(full);
    const std::string path = (home.Path() / "p.prj").string();
    full.SaveToFile(path);
    std::string bytes = test::TempHome::ReadFile(path);

    // A file written before the https options checks certificates.
    home.WriteFile("42.prj", bytes.substr(0, bytes.size() - kTlsGroupSize));
    // Without the last kTlsGroupSize bytes, the file ends before the https group. Those fields
    // keep the project's defaults, while the cookie flag saved just before them still arrives.
    TDownloadProject politeness;
    politeness.LoadFromFile((home.Path() / "42.prj").string());
    EXPECT_TRUE(politeness.UpdateCookies);
    EXPECT_TRUE(politeness.CheckCertificates);
    EXPECT_TRUE(politeness.CaCertificateFile.empty());

    // A file written before the offline-copy and politeness options ends after the style
    // sheet switch: such a project reads today's links and, as before, ignores robots.txt.
    bytes.resize(bytes.size() - kLatestGroupSize);
    // The cut must land right after the stored false of the style sheet switch. A miscounted group
    // size would fail here, before any load is tested.
    ASSERT_EQ(bytes.back(), char(8));
    home.WriteFile("41.prj", bytes);
    TDownloadProject styled;
    styled.LoadFromFile((home.Path() / "41.prj").string());
    EXPECT_FALSE(styled.ParseStyleSheets);
    EXPECT_TRUE(styled.ModernLinks);
    EXPECT_FALSE(styled.LinkFolderDocuments);
    EXPECT_FALSE(styled.LinkMissingToWeb);
    EXPECT_FALSE(styled.HonourRobots);
    EXPECT_EQ(styled.RequestWait, 0);
    EXPECT_TRUE(styled.CookiesFile.empty());

    // A file written before style sheets were read ends after the JavaScript mode: a project
    // loaded from it reads them.
    home.WriteFile("40.prj", bytes.substr(0, bytes.size() - 1));
    // One byte fewer leaves the JavaScript mode as the last field. ParseStyleSheets then keeps its
    // default of true, although the saved project held false.
    TDownloadProject before;
    before.LoadFromFile((home.Path() / "40.prj").string());
    EXPECT_EQ(before.JavaScriptMode, jsDelete);
    EXPECT_TRUE(before.ParseStyleSheets);

    // Field 35 ends where field 36 (UseAuthentication, a boolean tag 9) begins.
    TDownloadProject probe;
    // Clearing the authentication fields and choosing jsInterpret gives the bytes from field 36 to
    // the style sheet switch the fixed form of tail below.
    FillOptions(probe);
    probe.UseAuthentication = false;
    probe.UserName.clear();
    probe.Password.clear();
    probe.ResetOnProjectStart = false;
    probe.JavaScriptMode = jsInterpret;
    const std::string trimmedPath = (home.Path() / "t.prj").string();
    probe.SaveToFile(trimmedPath);
    const std::string tail = {char(8), char(6), char(0), char(6), char(0),
                              char(8), char(2), char(0), char(8)};
    std::string upTo35 = test::TempHome::ReadFile(trimmedPath);
    upTo35.resize(upTo35.size() - kLatestGroupSize);
    // Matching the tail before dropping it proves the cut ends exactly at field 35, so the file
    // stands for one saved before field 36 existed.
    ASSERT_EQ(upTo35.substr(upTo35.size() - tail.size()), tail);
    upTo35.resize(upTo35.size() - tail.size());
    home.WriteFile("35.prj", upTo35);

    TDownloadProject older;
    older.JavaScriptMode = jsIgnore; // kept: the file does not have the field
    older.LoadFromFile((home.Path() / "35.prj").string());
    EXPECT_EQ(older.URL, full.URL);
    EXPECT_EQ(older.MinFileSize, 1);
    EXPECT_FALSE(older.UseAuthentication);
    EXPECT_TRUE(older.UserName.empty());
    EXPECT_FALSE(older.ResetOnProjectStart);
    EXPECT_EQ(older.JavaScriptMode, jsIgnore);
    EXPECT_TRUE(older.ParseStyleSheets);

    home.WriteFile("empty.prj", "");
    // An empty file is not an error: every field, even a URL set beforehand, stays as it was.
    TDownloadProject untouched;
    untouched.URL = "kept";
    untouched.LoadFromFile((home.Path() / "empty.prj").string());
    EXPECT_EQ(untouched.URL, "kept");

    // Cut inside the URL string: the booleans before it arrive, the rest stays.
    home.WriteFile("cut.prj", bytes.substr(0, 15));
    // The first 15 bytes hold the leading booleans and part of the URL string. The unfinished
    // string is not stored, so URL stays empty.
    TDownloadProject cut;
    cut.LoadFromFile((home.Path() / "cut.prj").string());
    EXPECT_TRUE(cut.UseMaxFileSize);
    EXPECT_FALSE(cut.IsNew);
    EXPECT_TRUE(cut.URL.empty());

    // A missing file throws, unlike an empty or short one.
    EXPECT_THROW(cut.LoadFromFile((home.Path() / "missing.prj").string()), Exception);
}

namespace {

// Four links on one server use the same text as remote path and local name. The last link gets 3
// << 31 bytes, 6 GiB and beyond 32 bits, and a forced download. Link 0 refers to links 1 and 2,
// and link 2 refers back to 0, so the save holds a reference cycle.
void FillLinks(TDownloadProject& project) {
    for (const char* path : {"index.html", "a/b.gif", "a/c.html", "big.iso"}) {
        auto link = std::make_unique<TDownloadLink>(&project);
        link->SetServer("http://www.host.com/");
        link->Path = path;
        link->LocalFileName = path;
        link->ContentType = "text/html";
        link->TagName = "A";
        link->LastModified = 45000.5;
        link->Level = 1;
        link->Status = lsDownloaded;
        link->NeedsAuthentication = true;
        project.Links.Add(std::move(link));
    }
    project.Links[3]->Size = 3LL << 31;
    project.Links[3]->ForceDownload = true;
    project.Links[0]->AddReference(project.Links[1]);
    project.Links[0]->AddReference(project.Links[2]);
    project.Links[2]->AddReference(project.Links[0]);
}

} // namespace

TEST(LinkData, RoundTripsLinksAndReferencesByteForByte) {
    test::TempHome home;
    const std::string path = (home.Path() / "p.dat").string();
    TDownloadProject original;
    FillLinks(original);
    std::vector<int> progress;
    original.Links.SaveToFile(path,
                              [&](TDownloadProject&, int percent) { progress.push_back(percent); });
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));

    TDownloadProject loaded;
    // LoadFromFile returns the version stored in the file: 0.97 for a save with no version given.
    EXPECT_FLOAT_EQ(static_cast<float>(loaded.Links.LoadFromFile(path)), 0.97f);
    ASSERT_EQ(loaded.Links.Count(), 4u);
    const TDownloadLink* index = loaded.Links[0];
    // HostDir is the server's host with a trailing backslash, with no default port in it.
    EXPECT_EQ(index->HostDir, "www.host.com\\");
    ASSERT_EQ(index->References.size(), 2u);
    EXPECT_EQ(index->References[1], loaded.Links[2]);
    // ReferencedBy is rebuilt from the stored references, and only link 0 refers to link 2.
    EXPECT_EQ(loaded.Links[2]->ReferencedBy, std::vector<TDownloadLink*>{loaded.Links[0]});
    EXPECT_EQ(loaded.Links[3]->Size, 3LL << 31);
    EXPECT_TRUE(loaded.Links[3]->ForceDownload);
    EXPECT_TRUE(index->NeedsAuthentication);
    // A loaded link must be found by its full URL, so the lookup by URL is filled while loading.
    EXPECT_EQ(loaded.Links.AlreadyFound("http://www.host.com/a/c.html"), loaded.Links[2]);

    const std::string again = (home.Path() / "again.dat").string();
    loaded.Links.SaveToFile(again);
    EXPECT_EQ(test::TempHome::ReadFile(again), test::TempHome::ReadFile(path));
    // A missing data file gives version 0 and throws nothing, unlike a missing options file.
    EXPECT_EQ(TDownloadProject().Links.LoadFromFile((home.Path() / "none.dat").string()), 0);
}

namespace {

// zlib's own one-call reader, which fails on a broken stream or a wrong Adler-32: the data
// of a link data file, empty when it cannot be read.
std::string Inflated(const std::string& file) {
    // A 64 MiB buffer limits what can be read. Any result other than Z_OK, including data too
    // large for it, gives the empty string.
    std::string raw(64u << 20, '\0');
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                   reinterpret_cast<const Bytef*>(file.data()),
                   static_cast<uLong>(file.size())) != Z_OK)
        return {};
    raw.resize(size);
    return raw;
}

// The data as zlib's one-call compressor writes it at the best level.
std::string CompressedInOneCall(const std::string& raw) {
    // compressBound gives a buffer compress2 cannot overrun. It is then cut to the length actually
    // written.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
              Z_BEST_COMPRESSION);
    compressed.resize(size);
    return compressed;
}

} // namespace

// A store of many links is deflated in pieces on parallel threads: the file must still be
// one zlib stream at the best level that any reader inflates, about as small as one piece
// would be, and read back to the same links.
TEST(LinkData, ALargeStoreIsOneZlibStreamAtTheBestLevel) {
    test::TempHome home;
    const std::string path = (home.Path() / "large.dat").string();
    TDownloadProject original;
    // 30,000 links, one in seven on its own https host, with two statuses mixed, give more than 1
    // MiB of raw data, enough for the writer to split it.
    for (int i = 0; i < 30000; ++i) {
        auto link = std::make_unique<TDownloadLink>(&original);
        link->SetServer(i % 7 ? "http://www.host.com/"
                              : "https://other" + std::to_string(i) + ".org/");
        link->Path =
            "section" + std::to_string(i % 300) + "/page" + std::to_string(i * 7919) + ".html";
        link->LocalFileName = link->Path;
        link->Status = i % 3 ? lsDownloaded : lsNotDownloaded;
        original.Links.Add(std::move(link));
    }
    original.Links.SaveToFile(path);
    const std::string file = test::TempHome::ReadFile(path);
    // The two header bytes must be the ones zlib writes for the best level, although the body was
    // deflated in pieces.
    EXPECT_EQ(file.substr(0, 2), "\x78\xDA");
    const std::string raw = Inflated(file);
    EXPECT_GT(raw.size(), 1u << 20) << "large enough to be deflated in pieces";
    const size_t single = CompressedInOneCall(raw).size();
    // At most 2 percent over one call: for a one-call size of 1,000,000 bytes, the file may be up
    // to 1,020,000.
    EXPECT_LE(file.size(), single + single / 50);

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(path);
    ASSERT_EQ(loaded.Links.Count(), 30000u);
    EXPECT_EQ(loaded.Links[29999]->URL(), original.Links[29999]->URL());
    const std::string again = (home.Path() / "again.dat").string();
    loaded.Links.SaveToFile(again);
    // The second save must give the same bytes, which holds only if splitting into pieces does not
    // depend on thread timing.
    EXPECT_EQ(test::TempHome::ReadFile(again), file);
}

// A small store is one piece: the very bytes zlib's one-call compressor writes.
TEST(LinkData, ASmallStoreIsWhatZlibWritesInOneCall) {
    test::TempHome home;
    const std::string path = (home.Path() / "small.dat").string();
    TDownloadProject project;
    FillLinks(project);
    project.Links.SaveToFile(path);
    const std::string file = test::TempHome::ReadFile(path);
    const std::string raw = Inflated(file);
    ASSERT_FALSE(raw.empty());
    // A small store must equal compress2's output at the best level byte for byte.
    EXPECT_EQ(file, CompressedInOneCall(raw));
}

TEST(LinkData, AStoreOfManyCompressedChunksRoundTrips) {
    test::TempHome home;
    const std::string path = (home.Path() / "big.dat").string();
    TDownloadProject original;
    // Many links, and one field of bytes that do not compress, so that both the raw and the
    // compressed data span several chunks of the writer, also within one write.
    constexpr size_t kLinks = 3'000;
    // A fixed seed and a linear congruential step make a repeatable byte sequence from the top 8
    // bits of each state, which deflate cannot shrink.
    uint32_t noise = 12345;
    std::string noiseBytes(300'000, '\0');
    for (char& byte : noiseBytes)
        byte = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
    for (size_t i = 0; i < kLinks; ++i) {
        auto link = std::make_unique<TDownloadLink>(&original);
        link->SetServer("http://www.host.com/");
        link->Path = "f" + std::to_string(i) + "/p" + std::to_string(i * 7919) + ".html";
        link->LocalFileName = link->Path;
        TDownloadLink* added = link.get();
        original.Links.Add(std::move(link));
        // Each link after the first refers to the one at half its index, so references span much
        // of the store: link 2999 refers to 1499.
        if (i > 0) added->AddReference(original.Links[i / 2]);
    }
    original.Links[kLinks / 3]->ContentType = noiseBytes;
    original.Links.SaveToFile(path);
    // A file larger than the noise shows that the noise was stored without being compressed away.
    EXPECT_GT(std::filesystem::file_size(path), noiseBytes.size());

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(path);
    ASSERT_EQ(loaded.Links.Count(), kLinks);
    EXPECT_EQ(loaded.Links[kLinks - 1]->Path, original.Links[kLinks - 1]->Path);
    EXPECT_EQ(loaded.Links[kLinks - 1]->References,
              std::vector<TDownloadLink*>{loaded.Links[kLinks / 2 - 1]});
    EXPECT_TRUE(loaded.Links[kLinks / 3]->ContentType == noiseBytes);
    const std::string again = (home.Path() / "again.dat").string();
    loaded.Links.SaveToFile(again);
    EXPECT_EQ(test::TempHome::ReadFile(again), test::TempHome::ReadFile(path));
}

TEST(LinkData, OlderVersionsCarryTheirOwnTrailingFields) {
    test::TempHome home;
    TDownloadProject original;
    FillLinks(original);
    for (double version : {0.95, 0.96, 0.97}) {
        SCOPED_TRACE(version);
        const std::string path = (home.Path() / "v.dat").string();
        // No callback, and an explicit version that chooses the record layout written.
        original.Links.SaveToFile(path, {}, version);
        const std::string content = Inflate(test::TempHome::ReadFile(path));
        // The last record ends with its forced flag and an empty reference list; what
        // follows differs by version.
        const std::string afterReferences = std::string{char(9), char(1), char(0)};
        // The search starts at the last link's path, so the match cannot be the end of an earlier
        // record.
        const size_t end = content.find(afterReferences, content.find("big.iso"));
        ASSERT_NE(end, std::string::npos);
        std::string trailer = content.substr(end + afterReferences.size());
        trailer.pop_back(); // the end of the record list
        // 0.95 adds nothing after the references, 0.97 adds one byte, and 0.96 adds five bytes of
        // its own.
        const std::string expected = version == 0.95   ? ""
                                     : version == 0.96 ? std::string({char(9), 6, 0, 6, 0})
                                                       : std::string{char(9)};
        EXPECT_EQ(trailer, expected);

        TDownloadProject loaded;
        loaded.Links.LoadFromFile(path);
        ASSERT_EQ(loaded.Links.Count(), 4u);
        // NeedsAuthentication is restored only from 0.96 on. 0.955 lies between the versions, so
        // the comparison does not depend on how 0.96 rounds.
        EXPECT_EQ(loaded.Links[3]->NeedsAuthentication, version > 0.955);
        EXPECT_EQ(loaded.Links[0]->References.size(), 2u);
    }
}

TEST(LinkData, EmptyStoresDanglingReferencesAndDamage) {
    test::TempHome home;
    const std::string path = (home.Path() / "e.dat").string();
    TDownloadProject empty;
    empty.Links.SaveToFile(path);
    const std::string content = Inflate(test::TempHome::ReadFile(path));
    // Even with no links, the raw data holds a version and an empty record list, 13 bytes in all.
    ASSERT_EQ(content.size(), 13u);
    EXPECT_EQ(content.substr(0, 1), std::string{char(5)});
    EXPECT_EQ(content.substr(11), std::string({char(1), char(0)}));

    // One record referring to itself (0) and to a record that does not exist (7).
    TMemoryStream raw;
    // The record is written field by field in the order the loader reads it: six strings, a date,
    // integers and booleans, then the list of reference indices and the closing flag.
    TValueWriter out(raw);
    out.WriteFloat(0.97);
    out.WriteListBegin();
    for (const char* text : {"p.html", "http://h/", "", "A", "p.html", "text/html"}) {
        out.WriteString(text);
    }
    out.WriteDate(0);
    for (int value : {0})
        out.WriteInteger(value);
    out.WriteBoolean(false);
    out.WriteInteger(0);
    out.WriteBoolean(false);
    for (int value : {1, 10, 0, 1})
        out.WriteInteger(value);
    out.WriteBoolean(false);
    out.WriteListBegin();
    out.WriteInteger(0);
    out.WriteInteger(7);
    out.WriteListEnd();
    out.WriteBoolean(false);
    out.WriteListEnd();
    WriteCompressed(home.Path() / "dangling.dat", raw.Data());

    // Load reports go to this log so the test can see the single message for index 7. The sink is
    // set back to null at once.
    auto log = std::make_shared<TDiagnosticLog>();
    SetReportSink(log);
    TDownloadProject project;
    project.Links.LoadFromFile((home.Path() / "dangling.dat").string());
    SetReportSink(nullptr);
    ASSERT_EQ(project.Links.Count(), 1u);
    // The valid self-reference stays and index 7 is dropped.
    EXPECT_EQ(project.Links[0]->References, std::vector<TDownloadLink*>{project.Links[0]});
    EXPECT_EQ(log->Lines(), std::vector<std::string>{"Error while restoring Link.References"});

    const std::string damaged[] = {"not zlib at all", Inflate(test::TempHome::ReadFile(path))};
    home.WriteFile("bad1.dat", damaged[0]);
    // The stream itself is valid zlib, but the value data inside it stops 9 bytes before the
    // record ends.
    WriteCompressed(home.Path() / "bad2.dat", raw.Data().substr(0, raw.Data().size() - 9));
    for (const char* name : {"bad1.dat", "bad2.dat"}) {
        TDownloadProject broken;
        try {
            broken.Links.LoadFromFile((home.Path() / name).string());
            ADD_FAILURE() << name << " loaded";
        } catch (const ELoadLinksException& error) {
            // rfind from position 0 checks that the message starts with the prefix.
            EXPECT_EQ(std::string(error.what()).rfind("Error loading project data: ", 0), 0u);
        }
    }
}

// The enumerations of both files are stored as integers of any width; reading keeps the
// low byte of each, also when it names no value, and the fields after them stay in step.
TEST(ProjectFiles, StoredEnumerationsLoadTheirLowByteEvenWithoutAName) {
    // Encodes integers exactly as TValueWriter stores them, so the test can find and replace the
    // enumeration bytes inside a saved file.
    const auto integers = [](std::initializer_list<int32_t> values) {
        TMemoryStream raw;
        TValueWriter out(raw);
        for (const int32_t value : values)
            out.WriteInteger(value);
        return raw.Data();
    };

    TDownloadProject full;
    FillOptions(full);
    full.MirroringMode = 77;
    test::TempHome home;
    const std::string path = (home.Path() / "p.prj").string();
    full.SaveToFile(path);
    std::string bytes = test::TempHome::ReadFile(path);
    bytes.resize(bytes.size() - kLatestGroupSize);
    // ProjectMode, MirroringMode and Scope; then JavaScriptMode before the style sheet switch.
    const std::string modes = integers({pmMirror, 77, scDomain});
    const size_t at = bytes.find(modes);
    ASSERT_NE(at, std::string::npos);
    // find and rfind agreeing proves the sequence occurs once, so the replacement cannot hit
    // another field.
    ASSERT_EQ(bytes.rfind(modes), at);
    const std::string script = integers({jsDelete}) + char(8);
    ASSERT_EQ(bytes.substr(bytes.size() - script.size()), script);
    bytes.replace(bytes.size() - script.size(), script.size(), integers({7}) + char(8));
    // 300 and -1 may take more bytes than the values they replace. The loader must read each one
    // whole so that the following fields stay in step.
    bytes.replace(at, modes.size(), integers({300, 77, -1}));

    TMemoryStream options(bytes);
    TDownloadProject project;
    project.LoadFromStream(options);
    // Only the low byte is kept: 300 is 0x12C, so ProjectMode is 0x2C, which is 44. -1 gives 0xFF,
    // which is 255.
    EXPECT_EQ(int(project.ProjectMode), 44);
    EXPECT_EQ(int(project.Scope), 255);
    EXPECT_EQ(int(project.JavaScriptMode), 7);
    EXPECT_EQ(project.ExcludeList, full.ExcludeList);
    EXPECT_EQ(project.MinFileSize, full.MinFileSize);
    EXPECT_FALSE(project.ParseStyleSheets);

    TMemoryStream raw;
    TValueWriter out(raw);
    out.WriteFloat(0.97);
    out.WriteListBegin();
    for (const char* text : {"p.html", "http://h/", "", "A", "p.html", "text/html"}) {
        out.WriteString(text);
    }
    out.WriteDate(0);
    out.WriteInteger(0);      // ExternalLevel
    out.WriteBoolean(false);  // BaseRelative
    out.WriteInteger(-2);     // URLKind
    out.WriteBoolean(true);   // InvalidLocalName
    out.WriteInteger(9);      // Status
    out.WriteInteger(10);     // Size
    out.WriteInteger(3);      // Level
    out.WriteInteger(0x1234); // Kind
    out.WriteBoolean(false);
    out.WriteListBegin();
    out.WriteListEnd();
    out.WriteBoolean(true); // NeedsAuthentication
    out.WriteListEnd();
    TMemoryStream linkData(raw.Data());
    TDownloadProject withLinks;
    withLinks.Links.LoadFromStream(linkData);
    ASSERT_EQ(withLinks.Links.Count(), 1u);
    const TDownloadLink& link = *withLinks.Links[0];
    // -2 keeps its low byte 0xFE, which is 254, and 0x1234 keeps 0x34.
    EXPECT_EQ(int(link.URLKind), 254);
    EXPECT_TRUE(link.InvalidLocalName);
    EXPECT_EQ(int(link.Status), 9);
    EXPECT_EQ(link.Size, 10);
    EXPECT_EQ(link.Level, 3);
    EXPECT_EQ(int(link.Kind), 0x34);
    EXPECT_TRUE(link.NeedsAuthentication);
}

TEST(ProjectFiles, SavingWritesTheDataThroughANewFileThenTheOptions) {
    test::TempHome home;
    TDownloadProject project;
    FillLinks(project);
    project.URL = "http://www.host.com/";
    project.DataFileName = home.Path().string() + "/Projects\\Projects\\News\\Daily.dat";
    // The options name swaps the data name's .dat for .prj and keeps its backslashes. Rules and
    // plugin settings are named after the options file, plugin data after the data file.
    EXPECT_EQ(OptionsFileName(project),
              home.Path().string() + "/Projects\\Projects\\News\\Daily.prj");
    EXPECT_EQ(RulesFileName(project), OptionsFileName(project) + ".rules");
    EXPECT_EQ(PluginSettingsFileName(project), OptionsFileName(project) + ".plugins");
    EXPECT_EQ(PluginDataFileName(project), project.DataFileName + ".plugins");

    // After the save, the backslashes of the names are folders on disk, and Daily.dat.new, the new
    // file the data goes through, no longer exists.
    SaveProject(project);
    const fs::path folder = home.Path() / "Projects/Projects/News";
    EXPECT_TRUE(fs::exists(folder / "Daily.dat"));
    EXPECT_TRUE(fs::exists(folder / "Daily.prj"));
    EXPECT_FALSE(fs::exists(folder / "Daily.dat.new"));
    TDownloadProject loaded;
    loaded.Links.LoadFromFile(project.DataFileName);
    loaded.LoadFromFile(OptionsFileName(project));
    EXPECT_EQ(loaded.Links.Count(), 4u);
    EXPECT_EQ(loaded.URL, project.URL);
}
