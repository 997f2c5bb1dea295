// The program updater against an update server on 127.0.0.1: descriptions that announce a
// newer version, the running one, or nothing usable; packages that arrive whole, damaged or
// are there already; the hand-over, and the whole path through the installed updater.
#include "app/ProgUpdater.h"

#include "app/QtMessagePump.h"
#include "platform/Stream.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"
#include "support/TestProxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>
#include <gtest/gtest.h>

namespace glimar::app {
namespace {

namespace fs = std::filesystem;
using test::SitePage;
using test::StaticSite;
using test::TempHome;

// SHA-256 of "abc".
constexpr const char* kAbcSum = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

[[nodiscard]] ::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                                   const char* what) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000)
            return ::testing::AssertionFailure() << "no " << what << " before the deadline";
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return ::testing::AssertionSuccess();
}

std::string Newer(const std::string& extra = "Sha256=" + std::string(kAbcSum)) {
    return "NewVersion=2.0\nChanges=Faster;Smaller\nUpdateExists = 1\nDatFile=p.tar.gz\n" + extra +
           "\n";
}

// ---- the description ----

TEST(UpdateDescription, ReadsEachKeyAndTellsWhetherAnUpdateExists) {
    const struct {
        const char* Text;
        bool Exists;
    } cases[] = {
        {"UpdateExists = 0\nNewVersion=2.0\n", false},
        {"NewVersion=2.0\nDatFile=p.tar.gz\n", false}, // no "UpdateExists" line
        {"UpdateExists=\n", true},
        {"updateexists=yes\n", true},
        {"UpdateExists=1\r\nNewVersion = 2.0 \r\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUpdateDescription(c.Text).UpdateExists, c.Exists) << c.Text;

    const TUpdateFile read = ParseUpdateDescription(
        "garbage line\r\nNewVersion = 2.0 \r\nChanges=a; b\r\nDatFile= p.tar.gz\r\n"
        "FileList=bin/httpglimar\r\nSha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB4"
        "10FF61F20015AD\r\nUpdateExists=1");
    EXPECT_EQ(read, (TUpdateFile{true, "2.0", "a; b", "p.tar.gz", "bin/httpglimar", kAbcSum}));
}

TEST(UpdateDescription, TheFirstQuestionMarkOfItsNameIsTheVersion) {
    EXPECT_EQ(UpdateFileName("devaduzo32dez-?.ize", "1.10b1"), "devaduzo32dez-1.10b1.ize");
    EXPECT_EQ(UpdateFileName("a-?-?.ize", "0.1"), "a-0.1-?.ize");
    EXPECT_EQ(UpdateFileName("plain.ize", "0.1"), "plain.ize");
}

TEST(UpdateDescription, SaysWhyAnAnnouncedPackageCannotBeUsed) {
    const struct {
        const char* DatFile;
        std::string Sum;
        const char* Problem; // a part of the reason; empty: usable
    } cases[] = {
        {"p.tar.gz", kAbcSum, ""},
        {"", kAbcSum, "names no package"},
        {"../p.tar.gz", kAbcSum, "not a plain file name"},
        {"..", kAbcSum, "not a plain file name"},
        {"sub/p.tar.gz", kAbcSum, "not a plain file name"},
        {"p.tar.gz", "", "no valid \"Sha256\""},
        {"p.tar.gz", std::string(kAbcSum).substr(1) + "g", "no valid \"Sha256\""},
    };
    for (const auto& c : cases) {
        TUpdateFile description;
        description.DatFile = c.DatFile;
        description.Sha256 = c.Sum;
        const std::string problem = DescriptionProblem(description);
        if (*c.Problem == 0)
            EXPECT_EQ(problem, "") << c.DatFile;
        else
            EXPECT_NE(problem.find(c.Problem), std::string::npos) << c.DatFile << ": " << problem;
    }
}

TEST(UpdateDescription, ChecksumOfAFile) {
    TempHome home;
    EXPECT_EQ(Sha256OfFile(home.WriteFile("abc", "abc")), kAbcSum);
    try {
        Sha256OfFile(home.Path() / "missing");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const EStreamError& error) {
        EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos) << error.what();
    }
}

// ---- the updater ----

class ProgUpdaterTest : public ::testing::Test {
protected:
    TempHome home;
    StaticSite site;
    TQtMessagePump pump;
    std::unique_ptr<TProgUpdater> updater;
    bool agree = true;
    std::vector<std::string> found, errors, statuses;
    std::vector<std::vector<std::string>> starts; // the program, then its arguments
    bool handedOver = false;

    const std::string descriptionPath = "/updates/httpglimar-1.0.ize";
    const std::string packagePath = "/updates/p.tar.gz";

    TUpdaterSetup Setup() const {
        TUpdaterSetup setup;
        setup.UpdateHost = site.Url("/updates/");
        setup.Version = "1.0";
        setup.UpdateFile = "httpglimar-?.ize";
        setup.UpdateFolder = home.Path() / "Updates";
        setup.ProgramPath = home.Path() / "bin" / "httpglimar";
        setup.UpdaterPath = home.WriteFile("bin/httpglimar-updater", "");
        return setup;
    }

    void Make(TUpdaterSetup setup) {
        updater = std::make_unique<TProgUpdater>(pump.Loop(), std::move(setup));
        updater->OnUpdateFound = [this](const std::string& version, bool silent, bool& go,
                                        const std::string& changes) {
            found.push_back(version + (silent ? " silent " : " asked ") + changes);
            go = agree;
        };
        updater->OnError = [this](const std::string& line, bool) { errors.push_back(line); };
        updater->OnProgress = [this] {
            if (statuses.empty() || statuses.back() != updater->Progress().Status)
                statuses.push_back(updater->Progress().Status);
        };
        updater->StartProgram = [this](const fs::path& program,
                                       const std::vector<std::string>& args, std::string&) {
            starts.push_back({program.string()});
            starts.back().insert(starts.back().end(), args.begin(), args.end());
            return true;
        };
        updater->OnHandedOver = [this] { handedOver = true; };
    }
    void Make() { Make(Setup()); }

    [[nodiscard]] ::testing::AssertionResult Check(bool interactive = true) {
        if (!updater->CheckForUpdate(interactive))
            return ::testing::AssertionFailure() << "the check did not start";
        return WaitUntil([this] { return !updater->Busy(); }, "end of the check");
    }
    fs::path Local(const std::string& name) const { return home.Path() / "Updates" / name; }
    std::string ErrorText() const {
        std::string text;
        for (const auto& line : errors)
            text += line + "\n";
        return text;
    }
};

TEST_F(ProgUpdaterTest, ANewerVersionIsFetchedCheckedAndHandedOver) {
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = Newer()});
    site.Add(packagePath, {.ContentType = "application/gzip", .Body = "abc"});
    Make();
    ASSERT_TRUE(Check());
    ASSERT_TRUE(WaitUntil([this] { return handedOver || !errors.empty(); }, "hand-over"));
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(found, std::vector<std::string>{"2.0 asked Faster;Smaller"});
    EXPECT_EQ(site.RequestedPaths(), (std::vector<std::string>{descriptionPath, packagePath}));
    const std::string updaterPath = (home.Path() / "bin" / "httpglimar-updater").string();
    const std::string programPath = (home.Path() / "bin" / "httpglimar").string();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0],
              (std::vector<std::string>{updaterPath, programPath, Local("p.tar.gz").string()}));
    EXPECT_EQ(updater->HandOverCommandLine(),
              updaterPath + " \"" + programPath + "\" \"" + Local("p.tar.gz").string() + "\"");
    EXPECT_EQ(TempHome::ReadFile(Local("p.tar.gz")), "abc");
    EXPECT_EQ(TempHome::ReadFile(Local("p.tar.gz.sha256")), std::string(kAbcSum) + "  p.tar.gz\n");
    EXPECT_EQ(TempHome::ReadFile(Local("httpglimar-1.0.ize")), Newer());
    // The window's texts of both requests, each ending well.
    const std::vector<std::string> oneRequest = {"Verbinde mit Server",
                                                 "Verbunden, warte auf Anwort", "Empfange Header"};
    ASSERT_GE(statuses.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 3), oneRequest);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Empfange Datei 0 KB"), statuses.end());
    EXPECT_EQ(statuses.back(), "Fertig");
    EXPECT_TRUE(updater->Progress().Open);
    EXPECT_EQ(updater->Progress().Percent, 100);
}

TEST_F(ProgUpdaterTest, NoUpdateWhenTheDescriptionSaysNoneOrNamesTheRunningVersion) {
    for (const std::string& description :
         {std::string("UpdateExists = 0\nNewVersion=2.0\nDatFile=p.tar.gz\n"),
          std::string("UpdateExists=1\nNewVersion=1.0\nDatFile=p.tar.gz\nSha256=") + kAbcSum,
          std::string("NewVersion=2.0\n")}) {
        site.Add(descriptionPath, {.ContentType = "text/plain", .Body = description});
        Make();
        ASSERT_TRUE(Check());
        EXPECT_EQ(found.size(), 0u) << description;
        EXPECT_EQ(ErrorText(), "");
        EXPECT_FALSE(updater->UpdateReady());
        EXPECT_EQ(TempHome::ReadFile(Local("httpglimar-1.0.ize")), description);
        EXPECT_EQ(statuses.back(), "Fertig");
    }
    EXPECT_EQ(site.Count(packagePath), 0);
}

TEST_F(ProgUpdaterTest, ADamagedDescriptionIsSaidAndForgotten) {
    const struct {
        std::string Description;
        const char* Why;
    } cases[] = {
        {Newer("Sha256=12ab"), "no SHA-256 checksum"},
        {"UpdateExists=1\nNewVersion=2.0\nDatFile=../../.bashrc\nSha256=" + std::string(kAbcSum),
         "\"../../.bashrc\" is not a plain file name"},
        {"UpdateExists=1\nNewVersion=2.0\n", "names no package"},
    };
    for (const auto& c : cases) {
        errors.clear();
        site.Add(descriptionPath, {.ContentType = "text/plain", .Body = c.Description});
        Make();
        ASSERT_TRUE(Check());
        ASSERT_EQ(errors.size(), 1u) << c.Description;
        EXPECT_EQ(errors[0].rfind(
                      "cannot use the update description " + site.Url(descriptionPath) + ": ", 0),
                  0u)
            << errors[0];
        EXPECT_NE(errors[0].find(c.Why), std::string::npos) << errors[0];
        EXPECT_FALSE(fs::exists(Local("httpglimar-1.0.ize")));
    }
    EXPECT_EQ(site.Count(packagePath), 0);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(starts.empty());
}

TEST_F(ProgUpdaterTest, AFailedRequestIsSaidWithItsURLAndReason) {
    site.Add(descriptionPath, {.Status = 404, .Body = "gone"});
    Make();
    ASSERT_TRUE(Check());
    EXPECT_EQ(ErrorText(), "cannot fetch the update description " + site.Url(descriptionPath) +
                               ": the server answered 404 Not Found\n");
    EXPECT_EQ(statuses.back(), "Fehler: 404 Not Found");
    EXPECT_FALSE(updater->Progress().Busy);

    // A package that does not come leaves nothing behind.
    errors.clear();
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = Newer()});
    site.Add(packagePath, {.Status = 500, .Body = "broken"});
    Make();
    ASSERT_TRUE(Check());
    ASSERT_TRUE(WaitUntil([this] { return !errors.empty(); }, "error line"));
    EXPECT_EQ(ErrorText(), "cannot fetch the update package " + site.Url(packagePath) +
                               ": the server answered 500 Internal Server Error\n");
    EXPECT_FALSE(fs::exists(Local("p.tar.gz")));
    EXPECT_TRUE(starts.empty());
}

TEST_F(ProgUpdaterTest, APackageThatIsThereAlreadyIsNotFetchedAgain) {
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = Newer()});
    home.WriteFile("Updates/p.tar.gz", "abc");
    Make();
    ASSERT_TRUE(Check());
    EXPECT_EQ(site.Count(packagePath), 0);
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_TRUE(handedOver);
}

TEST_F(ProgUpdaterTest, ADamagedPackageIsDeletedAndNotHandedOver) {
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = Newer()});
    site.Add(packagePath, {.ContentType = "application/gzip", .Body = "abd"});
    Make();
    ASSERT_TRUE(Check());
    ASSERT_TRUE(WaitUntil([this] { return !errors.empty(); }, "error line"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("the update package " + Local("p.tar.gz").string() + " from " +
                                  site.Url(packagePath) + " is damaged: its SHA-256 is ",
                              0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("it was deleted and is not installed"), std::string::npos);
    EXPECT_FALSE(fs::exists(Local("p.tar.gz")));
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(handedOver);
    // The next check asks for the package again.
    site.SetBody(packagePath, "abc");
    ASSERT_TRUE(Check());
    ASSERT_TRUE(WaitUntil([this] { return handedOver; }, "hand-over"));
    EXPECT_EQ(site.Count(packagePath), 2);
}

TEST_F(ProgUpdaterTest, ASilentCheckOnlyRemembersAndTheNextCheckAsks) {
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = Newer()});
    site.Add(packagePath, {.ContentType = "application/gzip", .Body = "abc"});
    agree = false;
    Make();
    ASSERT_TRUE(Check(false));
    EXPECT_EQ(found, std::vector<std::string>{"2.0 silent Faster;Smaller"});
    EXPECT_FALSE(updater->Progress().Open);
    EXPECT_TRUE(updater->UpdateReady());
    EXPECT_EQ(site.Count(packagePath), 0);
    // The update known is not asked for at the server again.
    ASSERT_TRUE(Check(true));
    EXPECT_EQ(found.back(), "2.0 asked Faster;Smaller");
    EXPECT_EQ(site.Count(descriptionPath), 1);
}

TEST_F(ProgUpdaterTest, ASilentCheckWithoutAnAnswerGivesUpInTime) {
    site.Add(descriptionPath, {.Silent = true});
    TUpdaterSetup setup = Setup();
    setup.SilentWaitMs = 100;
    Make(setup);
    ASSERT_TRUE(Check(false));
    EXPECT_EQ(ErrorText(), "");
    EXPECT_TRUE(found.empty());
}

TEST_F(ProgUpdaterTest, NoServerNoCheck) {
    TUpdaterSetup setup = Setup();
    setup.UpdateHost.clear();
    Make(setup);
    EXPECT_FALSE(updater->CheckForUpdate(false));
    EXPECT_EQ(ErrorText(), "");
    EXPECT_FALSE(updater->CheckForUpdate(true));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("cannot check for an update: no update server is set", 0), 0u);
}

TEST_F(ProgUpdaterTest, RequestsGoThroughTheProxy) {
    test::TestProxy proxy;
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = "UpdateExists=0\n"});
    Make();
    updater->SetProxy(true, "127.0.0.1", proxy.PortText(), "", "");
    ASSERT_TRUE(Check());
    EXPECT_EQ(ErrorText(), "");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Line, "GET " + site.Url(descriptionPath) + " HTTP/1.0");
}

TEST_F(ProgUpdaterTest, AnUpdaterThatCannotStartLeavesTheProgramRunning) {
    site.Add(descriptionPath, {.ContentType = "text/plain", .Body = Newer()});
    home.WriteFile("Updates/p.tar.gz", "abc");
    TUpdaterSetup setup = Setup();
    setup.UpdaterPath = home.Path() / "bin" / "missing-updater";
    Make(setup);
    ASSERT_TRUE(Check());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "cannot start the updater " + setup.UpdaterPath.string() +
                             ": it is not installed; the update " + Local("p.tar.gz").string() +
                             " is not installed");
    EXPECT_FALSE(handedOver);
}

TEST_F(ProgUpdaterTest, AfterTheUpdateANewUpdaterTakesThePlaceOfTheOld) {
    home.WriteFile("bin/httpglimar-updater.new", "new");
    Make();
    home.WriteFile("bin/httpglimar-updater", "old");
    bool finished = false;
    updater->OnFinished = [&] { finished = true; };
    updater->FinishUpdate();
    EXPECT_TRUE(finished);
    EXPECT_EQ(TempHome::ReadFile(home.Path() / "bin/httpglimar-updater"), "new");
    EXPECT_EQ(TempHome::ReadFile(home.Path() / "bin/httpglimar-updater.bak"), "old");
    EXPECT_FALSE(fs::exists(home.Path() / "bin/httpglimar-updater.new"));
}

// The installed updater on a test installation: the package replaces the program, which
// starts again with "afterupdate".
TEST_F(ProgUpdaterTest, TheWholePathInstallsThePackageAndRestartsTheProgram) {
    const fs::path prefix = home.Path() / "prefix";
    const auto program = [&](const fs::path& root, const std::string& name) {
        const fs::path file = home.WriteFile(
            fs::relative(root / "bin/httpglimar", home.Path()).string(),
            "#!/bin/sh\necho \"" + name + " $*\" >> \"$(dirname \"$0\")/../started\"\n");
        fs::permissions(file, fs::perms::owner_all);
    };
    program(prefix, "old");
    program(home.Path() / "package", "new");
    home.WriteFile("package/share/httpglimar/help/index.htm", "<p>new help</p>");
    const fs::path archive = home.Path() / "p.tar.gz";
    const std::string pack = "tar -czf '" + archive.string() + "' -C '" +
                             (home.Path() / "package").string() + "' bin share";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const std::string bytes = TempHome::ReadFile(archive);
    fs::copy_file(GLIMAR_UPDATER_SCRIPT, prefix / "bin/httpglimar-updater");

    site.Add(descriptionPath,
             {.ContentType = "text/plain", .Body = Newer("Sha256=" + Sha256OfFile(archive))});
    site.Add(packagePath, {.ContentType = "application/gzip", .Body = bytes});
    TUpdaterSetup setup = Setup();
    setup.ProgramPath = prefix / "bin/httpglimar";
    setup.UpdaterPath = prefix / "bin/httpglimar-updater";
    Make(setup);
    updater->StartProgram = StartDetached;
    ASSERT_TRUE(Check());
    // The shell makes the file before its echo writes the line: wait for the whole line.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return fs::exists(prefix / "started") &&
                   TempHome::ReadFile(prefix / "started").ends_with('\n');
        },
        "restarted program"));
    EXPECT_EQ(ErrorText(), "");
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(TempHome::ReadFile(prefix / "started"), "new afterupdate\n");
    EXPECT_EQ(TempHome::ReadFile(prefix / "share/httpglimar/help/index.htm"), "<p>new help</p>");
    EXPECT_FALSE(fs::exists(Local("p.tar.gz")));
    EXPECT_FALSE(fs::exists(Local("httpglimar-1.0.ize")));
}

} // namespace
} // namespace glimar::app
