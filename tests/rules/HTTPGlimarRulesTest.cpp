/*
 * Checks a download project's rule list across the three rule phases: before the request, after
 * the header and after the download. It covers how each rule's conditions are judged, how force,
 * exclude and copy actions set a link's flags or copy its file, how rules are loaded from the
 * project's own file, and how action types from registered sources join new rules and survive
 * saving. RuleRun gives each test a project that owns a fresh THTTPGlimarRules and one 50 KB gif
 * link. Tests add rules, enable conditions and actions found by type, then run one phase at a time
 * and read the flags back as "F" and "X". Registered action sources are global, so the tests that
 * register one clear them again in a destructor.
 */
#include "rules/HTTPGlimarRules.h"

#include "project/LocalPath.h"
#include "project/ProjectFiles.h"
#include "rules/FileMask.h"
#include "rules/RulesFixture.h"
#include "support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace glimar;
using glimar::test::MakeRuleLink;

namespace {

// A project with a rule list of its own and one link to run it on.
struct RuleRun {
    TDownloadProject project;
    // Points into project.FilterRules, which owns the list, so it stays valid only while project
    // lives.
    THTTPGlimarRules* rules;
    std::unique_ptr<TDownloadLink> link;

    RuleRun() {
        auto owned = std::make_unique<THTTPGlimarRules>();
        // The raw pointer is taken before the move, because afterwards owned no longer holds the
        // list.
        rules = owned.get();
        project.FilterRules = std::move(owned);
        // Remote path and local file name differ in separator; the copy test later relies on the
        // local name.
        link = MakeRuleLink(project, "http://h/", "dir/pic.gif", "dir\\pic.gif");
        link->ContentType = "image/gif";
        // 50 KB lies above the 10 KB minimum that FileSizeWaitsForTheHeader checks for.
        link->Size = 50 * 1024;
    }
    // Runs one phase on fresh flags and tells which of them the rules set.
    std::string Run(TRulePhase phase) {
        // Rules only ever set these flags, so without clearing them a result from an earlier phase
        // would show up again here.
        link->ForceDownload = link->ExcludedByRule = false;
        project.RunFilterRules(*link, phase);
        // Both flags set gives "FX"; neither gives "".
        return std::string(link->ForceDownload ? "F" : "") + (link->ExcludedByRule ? "X" : "");
    }
};

// Adds a rule whose force action is on but whose conditions are all still off; the caller must
// enable a condition, or the rule never fires.
THTTPGlimarRule& ForceRule(THTTPGlimarRules& rules) {
    THTTPGlimarRule& rule = rules.AddRule();
    rule.Find<TForceDownloadAction>().Enabled = true;
    return rule;
}

// Turns the condition on as well, since masks alone are not checked, as the first test shows.
void SetMasks(THTTPGlimarMaskCondition& condition, std::vector<std::string> masks) {
    condition.Enabled = true;
    condition.Masks = std::move(masks);
}

} // namespace

TEST(RuleEvaluation, WithoutAnEnabledConditionARuleNeverFires) {
    RuleRun run;
    THTTPGlimarRule& rule = ForceRule(*run.rules);
    // Enabled stays false, so the "*" mask is never consulted in any phase.
    rule.Find<TURLCondition>().Masks = {"*"}; // masks, but not checked
    for (TRulePhase phase : {rpBeforeDownload, rpAfterHeader, rpAfterDownload}) {
        EXPECT_EQ(run.Run(phase), "") << phase;
    }
    // The rule keeps the outcome of its last evaluation, which here is false.
    EXPECT_EQ(rule.State, THTTPGlimarRule::EvaluatedFalse);
}

TEST(RuleEvaluation, ADisabledRuleNeverFires) {
    RuleRun run;
    THTTPGlimarRule& rule = ForceRule(*run.rules);
    SetMasks(rule.Find<TURLCondition>(), {"*"});
    EXPECT_EQ(run.Run(rpBeforeDownload), "F");
    rule.Enabled = false;
    // With the rule switched off, the same matching mask that gave "F" a line earlier no longer
    // acts.
    EXPECT_EQ(run.Run(rpBeforeDownload), "");
    EXPECT_EQ(run.Run(rpAfterHeader), "");
}

TEST(RuleEvaluation, EveryMatchingRuleActsAndForceWins) {
    RuleRun run;
    SetMasks(ForceRule(*run.rules).Find<TURLCondition>(), {"*.gif"});
    THTTPGlimarRule& exclude = run.rules->AddRule();
    SetMasks(exclude.Find<TFileNameCondition>(), {"pic.*"});
    exclude.Find<TExcludeAction>().Enabled = true;
    // The URL mask *.gif and the file name mask pic.* both match, so both rules act on the same
    // link.
    EXPECT_EQ(run.Run(rpBeforeDownload), "FX");
    // Flags are cleared because CheckBeforeDownload runs the rules itself, and its true result
    // shows force taking precedence over exclude.
    run.link->ForceDownload = run.link->ExcludedByRule = false;
    EXPECT_TRUE(run.link->CheckBeforeDownload()) << "the forced link is taken";
}

TEST(RuleEvaluation, ConditionsOfLaterPhasesKeepTheRuleOut) {
    struct Case {
        // 0 joins conditions with "and", 1 with "or", as the cases' comments show.
        uint8_t Operator;
        const char* UrlMask;
        const char* MimeMask;
        const char* Phase0;
        const char* Phase1;
    };
    const Case cases[] = {
        // "and": the MIME type is unknown before the request, so the rule waits.
        {0, "*.gif", "image/*", "", "F"},
        {0, "*.gif", "text/*", "", ""},
        {0, "*.jpg", "image/*", "", ""},
        // "or": a true URL already decides; otherwise the MIME type must wait.
        {1, "*.gif", "text/*", "F", "F"},
        {1, "*.jpg", "image/*", "", "F"},
        {1, "*.jpg", "text/*", "", ""},
    };
    // A fresh run per case, so no rule state or flag carries from one case to the next.
    for (const Case& c : cases) {
        RuleRun run;
        THTTPGlimarRule& rule = ForceRule(*run.rules);
        rule.Operator = c.Operator;
        SetMasks(rule.Find<TURLCondition>(), {c.UrlMask});
        SetMasks(rule.Find<TMimeTypeCondition>(), {c.MimeMask});
        EXPECT_EQ(run.Run(rpBeforeDownload), c.Phase0) << c.UrlMask << " " << c.MimeMask;
        EXPECT_EQ(run.Run(rpAfterHeader), c.Phase1) << c.UrlMask << " " << c.MimeMask;
    }
}

TEST(RuleEvaluation, FileSizeWaitsForTheHeader) {
    RuleRun run;
    THTTPGlimarRule& rule = ForceRule(*run.rules);
    auto& size = rule.Find<TFileSizeCondition>();
    size.Enabled = true;
    size.UseMin = true;
    size.MinKB = 10;
    // Size 0 stands for a size not yet known.
    run.link->Size = 0; // nothing known yet
    EXPECT_EQ(run.Run(rpBeforeDownload), "");
    run.link->Size = 50 * 1024;
    EXPECT_EQ(run.Run(rpBeforeDownload), "") << "phase 0 never judges the size";
    // After the header 50 KB passes the 10 KB minimum; at 5 KB the same rule stays quiet.
    EXPECT_EQ(run.Run(rpAfterHeader), "F");
    run.link->Size = 5 * 1024;
    EXPECT_EQ(run.Run(rpAfterHeader), "");
}

TEST(RuleEvaluation, ConditionsRunInOrderUntilDecided) {
    // The URL condition's mask cannot be read: it is reached only when the file name
    // condition before it has not decided the rule.
    for (uint8_t op : {0, 1}) {
        for (const char* nameMask : {"*.gif", "*.jpg"}) {
            RuleRun run;
            THTTPGlimarRule& rule = ForceRule(*run.rules);
            rule.Operator = op;
            SetMasks(rule.Find<TFileNameCondition>(), {nameMask});
            SetMasks(rule.Find<TURLCondition>(), {"[bad"});
            const bool nameMatches = std::string(nameMask) == "*.gif";
            const bool decided = op == 0 ? !nameMatches : nameMatches;
            if (decided) {
                EXPECT_EQ(run.Run(rpBeforeDownload), nameMatches ? "F" : "");
            } else {
                EXPECT_THROW(run.Run(rpBeforeDownload), EMaskError) << "op " << int(op);
            }
        }
    }
}

TEST(RuleEvaluation, StateLivesFromOneLinkToTheNext) {
    RuleRun run;
    THTTPGlimarRule& rule = ForceRule(*run.rules);
    SetMasks(rule.Find<TFileNameCondition>(), {"*.gif"});
    // Link, project and phase must all be set before Evaluate is called directly.
    rule.SetLink(run.link.get());
    rule.SetProject(&run.project);
    rule.Phase = rpBeforeDownload;
    EXPECT_TRUE(rule.Evaluate());
    EXPECT_EQ(rule.State, THTTPGlimarRule::EvaluatedTrue);
    rule.Find<TFileNameCondition>().Masks = {"*.jpg"};
    // The mask now fails, but the cached EvaluatedTrue is returned because the link was not set
    // again.
    EXPECT_TRUE(rule.Evaluate()) << "the result of this link stands";
    // Setting a link, even the same one, resets State to NotEvaluated, so the next Evaluate reads
    // the new mask.
    rule.SetLink(run.link.get());
    EXPECT_EQ(rule.State, THTTPGlimarRule::NotEvaluated);
    EXPECT_FALSE(rule.Evaluate());
    EXPECT_EQ(rule.State, THTTPGlimarRule::EvaluatedFalse);
}

TEST(RuleEvaluation, ActionsRunOnlyInTheirPhases) {
    test::TempHome home;
    RuleRun run;
    // The trailing backslash follows the separator style of the link's local name.
    run.project.DestinationPath = (home.Path() / "site").string() + "\\";
    // The file must already exist at the link's local path, so the after-download copy has
    // something to copy.
    const std::filesystem::path source = LinkLocalPath(*run.link);
    std::filesystem::create_directories(source.parent_path());
    std::ofstream(source) << "gif";

    THTTPGlimarRule& rule = ForceRule(*run.rules);
    SetMasks(rule.Find<TURLCondition>(), {"*"});
    rule.Find<TExcludeAction>().Enabled = true;
    auto& copy = rule.Find<TCopyToDirAction>();
    copy.Enabled = true;
    copy.Directory = (home.Path() / "copies").string();

    // Force and exclude act in both early phases, but the copy action does not, as the absent
    // directory confirms.
    EXPECT_EQ(run.Run(rpBeforeDownload), "FX");
    EXPECT_EQ(run.Run(rpAfterHeader), "FX");
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "copies"));
    run.link->ForceDownload = run.link->ExcludedByRule = false;
    // The after-download phase leaves both flags unset and only copies, by file name alone,
    // without the dir part.
    RunRulesAfterDownload(run.project, *run.link);
    EXPECT_FALSE(run.link->ForceDownload || run.link->ExcludedByRule);
    EXPECT_EQ(test::TempHome::ReadFile(home.Path() / "copies" / "pic.gif"), "gif");
}

// The link checks of a real project run phases 0 and 1 through the project's rules.
TEST(RuleAdmission, ForceAndExcludeRulesDecideTheChecks) {
    RuleRun run;
    THTTPGlimarRules& rules = *run.rules;
    SetMasks(ForceRule(rules).Find<TFileNameCondition>(), {"wanted*"});
    THTTPGlimarRule& exclude = rules.AddRule();
    SetMasks(exclude.Find<TFilePathCondition>(), {"private/*"});
    exclude.Find<TExcludeAction>().Enabled = true;
    THTTPGlimarRule& noImages = rules.AddRule();
    SetMasks(noImages.Find<TMimeTypeCondition>(), {"image/*"});
    noImages.Find<TExcludeAction>().Enabled = true;
    // Only a depth of 1 is allowed, so level 5 fails the before-request check unless a force rule
    // lets it through.
    run.project.StartServer = "http://h/";
    run.project.UseMaxLevelCount = true;
    run.project.MaxLevelCount = 1;

    struct Case {
        const char* Path;
        int32_t Level;
        const char* ContentType;
        bool Before;
        bool After;
    };
    const Case cases[] = {
        {"a/page.html", 1, "text/html", true, true},
        {"a/page.html", 5, "text/html", false, true},  // too deep; the header check has no levels
        {"a/wanted.html", 5, "text/html", true, true}, // forced past the level limit
        {"private/page.html", 1, "text/html", false, false},
        {"private/wanted.html", 1, "text/html", true, true}, // force beats exclude
        {"a/pic.gif", 1, "image/gif", true, false},          // excluded once its type is known
        {"a/wanted.gif", 1, "image/gif", true, true},
    };
    for (const Case& c : cases) {
        auto link = MakeRuleLink(run.project, "http://h/", c.Path, c.Path);
        link->Kind = lkObject;
        link->Level = c.Level;
        EXPECT_EQ(link->CheckBeforeDownload(), c.Before) << c.Path << " level " << c.Level;
        // The content type is set only after the first check, as a header would supply it, so the
        // image rule can judge only in the second check.
        link->ContentType = c.ContentType;
        EXPECT_EQ(link->CheckAfterHeader(), c.After) << c.Path << " level " << c.Level;
    }
}

TEST(ProjectRules, LoadedForARunFromTheProjectsFile) {
    test::TempHome home;
    TDownloadProject project;
    // RulesFileName derives the rules file from this data file name.
    project.DataFileName = (home.Path() / "Site.dat").string();

    // No file: an empty list.
    TRulesLoadResult result = LoadProjectRules(project);
    // With no rules file, loading still succeeds and installs an empty THTTPGlimarRules.
    EXPECT_TRUE(result.Loaded);
    auto* rules = dynamic_cast<THTTPGlimarRules*>(project.FilterRules.get());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->Count(), 0u);

    THTTPGlimarRules saved;
    SetMasks(ForceRule(saved).Find<TFileNameCondition>(), {"*.gif"});
    saved.SaveToFile(RulesFileName(project));
    result = LoadProjectRules(project);
    EXPECT_TRUE(result.Loaded);
    rules = dynamic_cast<THTTPGlimarRules*>(project.FilterRules.get());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->Count(), 1u);
    auto link = MakeRuleLink(project, "http://h/", "a.gif");
    // The loaded "*.gif" rule matches a.gif and sets ForceDownload.
    project.RunFilterRules(*link, rpBeforeDownload);
    EXPECT_TRUE(link->ForceDownload);
}

TEST(ProjectRules, AnUnreadableFileLeavesTheRunWithoutRules) {
    test::TempHome home;
    TDownloadProject project;
    project.DataFileName = (home.Path() / "Site.dat").string();
    THTTPGlimarRules saved;
    SetMasks(ForceRule(saved).Find<TFileNameCondition>(), {"*.gif"});
    // The second rule is left as new, so cutting three bytes from the end falls inside it.
    saved.AddRule();
    TMemoryStream bytes;
    saved.SaveToStream(bytes);
    // The second rule is cut short.
    std::ofstream(RulesFileName(project), std::ios::binary)
        << bytes.Data().substr(0, bytes.Data().size() - 3);

    const TRulesLoadResult result = LoadProjectRules(project);
    EXPECT_FALSE(result.Loaded);
    // Rules are counted from 1 in the message, and the stream's own error is appended in
    // parentheses.
    EXPECT_EQ(result.Error, "Error while loading filter rule 2 (Stream read error)");
    auto* rules = dynamic_cast<THTTPGlimarRules*>(project.FilterRules.get());
    ASSERT_NE(rules, nullptr);
    // The whole load fails and the list stays empty, so rule 1 is not kept on its own.
    EXPECT_EQ(rules->Count(), 0u) << "no half of the file is used";
    auto link = MakeRuleLink(project, "http://h/", "a.gif");
    project.RunFilterRules(*link, rpBeforeDownload);
    EXPECT_FALSE(link->ForceDownload);
}

namespace {

// An action type from outside the program, as the plug-in system would register one.
class TCountingAction : public THTTPGlimarAction {
public:
    // The fixed type id under which saved action data is matched back to this class when loading.
    static constexpr TGuid ClassID{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Set by TCountingSource::CreateAction to that source's counter; each Run adds one to it.
    int* Runs = nullptr;
    int32_t Data = 0;

    TGuid GetClassID() const override { return ClassID; }
    std::unique_ptr<TFilterElement> Create() const override {
        return std::make_unique<TCountingAction>();
    }
    std::string GetTemplateText() const override { return "Count"; }
    std::string GetDescription() override { return "Count"; }
    int LinkStart() override { return 0; }
    int LinkLength() override { return 0; }
    // Allowed in every phase, yet the test expects one run because only a single phase is run.
    TPhaseSet Phases() const override { return AllPhases; }
    void Run() override { ++*Runs; }
    // Base data first, then Data; LoadFromStream reads in the same order.
    void SaveToStream(TStream& stream) const override {
        THTTPGlimarAction::SaveToStream(stream);
        WriteInt32(stream, Data);
    }
    void LoadFromStream(TStream& stream) override {
        THTTPGlimarAction::LoadFromStream(stream);
        Data = ReadInt32(stream);
    }
};

class TCountingSource : public IFilterActionSource {
public:
    int Runs = 0;
    size_t ActionCount() override { return 1; }
    // The index is ignored because this source offers one action.
    std::unique_ptr<THTTPGlimarBaseAction> CreateAction(size_t) override {
        auto action = std::make_unique<TCountingAction>();
        action->Runs = &Runs;
        return action;
    }
};

struct SourcesClearedAfterwards {
    // Unregisters in a destructor so the global sources are cleared even when an assertion ends
    // the test early.
    ~SourcesClearedAfterwards() { UnregisterFilterActionSources(); }
};

} // namespace

TEST(ActionSources, RegisteredActionsJoinEveryNewRule) {
    SourcesClearedAfterwards clear;
    TCountingSource source;
    RegisterFilterActionSource(&source);
    RuleRun run;
    THTTPGlimarRule& rule = run.rules->AddRule();
    // Four built-in actions plus one from the registered source.
    ASSERT_EQ(rule.Actions.size(), 5u);
    auto& counting = rule.Find<TCountingAction>();
    counting.Enabled = true;
    counting.Data = 77;
    // The "*" URL mask makes the rule match, so the enabled counting action runs in the
    // after-download phase.
    SetMasks(rule.Find<TURLCondition>(), {"*"});
    run.Run(rpAfterDownload);
    EXPECT_EQ(source.Runs, 1);

    // Its data is saved after its check mark and found again by its type.
    TMemoryStream bytes;
    run.rules->SaveToStream(bytes);
    THTTPGlimarRules loaded;
    TMemoryStream in(bytes.Data());
    // The loaded rule gets the counting action from the still-registered source, and its Data and
    // check mark are read back into it.
    loaded.LoadFromStream(in);
    EXPECT_EQ(loaded.Get(0).Find<TCountingAction>().Data, 77);
    EXPECT_TRUE(loaded.Get(0).Find<TCountingAction>().Enabled);

    // Once the source is gone, its saved actions cannot be read.
    UnregisterFilterActionSources();
    THTTPGlimarRules without;
    // A new rule now has only the four built-in actions.
    EXPECT_EQ(without.AddRule().Actions.size(), 4u);
    TMemoryStream again(bytes.Data());
    // The saved counting action's type has no source any more, so loading throws; the list still
    // holds one rule afterwards.
    EXPECT_THROW(without.LoadFromStream(again), EFilterRulesError);
    EXPECT_EQ(without.Count(), 1u);
}
