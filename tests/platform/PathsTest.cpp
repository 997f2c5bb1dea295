/*
 * Checks where bundled data files are looked up: the data home first, then a folder beside the
 * program, then the install's share folder, with the source tree as a last resort only when no
 * program folder is given. Each test builds a throwaway install inside a temporary data home and
 * writes files into some of those places. It then compares what FindBundled, FindAllBundled and
 * BundledCandidates report.
 */
#include "platform/Paths.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glimar {
namespace {

namespace fs = std::filesystem;

// An install somewhere: <prefix>/bin holds the programs, <prefix>/share/httpglimar the data.
struct FakeInstall {
    test::TempHome home; // the data home, with the prefix inside it under "prefix/"
    fs::path Bin() const { return home.Path() / "prefix" / "bin"; }
    fs::path Share() const { return home.Path() / "prefix" / "share" / "httpglimar"; }
    // Only bin is created here; the languages folders appear only when a case writes a file into
    // them.
    FakeInstall() { fs::create_directories(Bin()); }
};

TEST(Paths, BundledFilesComeFromTheDataHomeThenBesideTheProgramThenTheInstallsShare) {
    enum Place { kHome, kBeside, kShare };
    struct Case {
        std::vector<Place> present;
        Place expected;
    };
    // Each case lists where copies exist and which one must win. For example, with copies in the
    // home and in share but none beside the program, the home copy wins and FindAllBundled returns
    // both, so its size equals the number present.
    for (const Case& c : std::vector<Case>{{{kShare}, kShare},
                                           {{kBeside, kShare}, kBeside},
                                           {{kHome, kBeside, kShare}, kHome},
                                           {{kHome, kShare}, kHome}}) {
        FakeInstall install;
        const auto where = [&](Place place) {
            return place == kHome     ? install.home.Path() / "languages" / "Fake.lng"
                   : place == kBeside ? install.Bin() / "languages" / "Fake.lng"
                                      : install.Share() / "languages" / "Fake.lng";
        };
        // WriteFile takes a name relative to the home, so each absolute place is turned back into
        // one, such as "prefix/bin/languages/Fake.lng".
        for (Place place : c.present)
            install.home.WriteFile(where(place).lexically_relative(install.home.Path()).string(),
                                   "0=x\n");
        EXPECT_EQ(FindBundled("languages/Fake.lng", install.Bin()), where(c.expected));
        EXPECT_EQ(FindAllBundled("languages/Fake.lng", install.Bin()).size(), c.present.size());
    }
}

TEST(Paths, AnInstallUsesItsShareAndNeverTheSourceTreeItWasBuiltFrom) {
    FakeInstall install;
    const std::vector<fs::path> candidates = BundledCandidates("languages", install.Bin());
    EXPECT_EQ(candidates,
              (std::vector<fs::path>{install.home.Path() / "languages", install.Bin() / "languages",
                                     install.Share() / "languages"}));
    // Nothing installed: the data home's path, not the source tree's English.lng.
    EXPECT_EQ(FindBundled("languages/English.lng", install.Bin()),
              install.home.Path() / "languages/English.lng");
    // Once a copy exists in share it is found, because the home's path, though first, holds no
    // file.
    const fs::path installed =
        install.home.WriteFile("prefix/share/httpglimar/languages/English.lng", "0=x\n");
    EXPECT_EQ(FindBundled("languages/English.lng", install.Bin()), installed);
}

TEST(Paths, ProgramsInTheBuildTreeFallBackOnTheSourceTree) {
    test::TempHome home;
    // Without a program folder, four candidates come back, the last one being the source tree
    // named by the build's GLIMAR_SOURCE_DIR. The empty temporary home lets the lookup fall
    // through to it.
    const std::vector<fs::path> candidates = BundledCandidates("languages");
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[3], fs::path(GLIMAR_SOURCE_DIR) / "languages");
    EXPECT_EQ(FindBundled("languages/English.lng"),
              fs::path(GLIMAR_SOURCE_DIR) / "languages/English.lng");
}

} // namespace
} // namespace glimar
