/*
 * Tests the text description of a filter rule and the editors opened from it. A rule's Description
 * is a list of lines with clickable parts. LinkAt maps a character position in the joined text to
 * a part aimed at a condition, an action or the and/or operator. DescriptionClick toggles the
 * operator or opens the matching editor through a scripted UI. Rule and condition editors work
 * apart from the original: Ok or a true dialog result writes changes back, while Cancel or a false
 * result leaves the original as it was.
 */
#include "rules/FilterRulesDialog.h"

#include "rules/HTTPGlimarRules.h"
#include "rules/HTTPGlimarRulesEditors.h"
#include "rules/RulesFixture.h"

#include <gtest/gtest.h>

using namespace glimar;
using glimar::test::ScriptedRuleUI;

namespace {

// A rule with two checked conditions and two checked actions.
THTTPGlimarRule& SampleRule(THTTPGlimarRules& rules) {
    THTTPGlimarRule& rule = rules.AddRule();
    rule.Name = "Pictures";
    // Find returns the rule's own condition or action of that type, so setting fields here changes
    // the rule and its description.
    auto& name = rule.Find<TFileNameCondition>();
    name.Enabled = true;
    name.Masks = {"*.gif"};
    auto& url = rule.Find<TURLCondition>();
    url.Enabled = true;
    url.Masks = {"http://h/*"};
    rule.Find<TExcludeAction>().Enabled = true;
    auto& copy = rule.Find<TCopyToDirAction>();
    copy.Enabled = true;
    copy.Directory = "/c";
    return rule;
}

// The position in the description text of the first occurrence of `part` in line `line`.
size_t PositionOf(const TRuleDescription& description, size_t line, const std::string& part) {
    size_t position = 0;
    for (size_t i = 0; i < line; ++i)
        position += description.Lines[i].Text.size() + 1;
    return position + description.Lines[line].Text.find(part);
}

} // namespace

TEST(RuleDescription, LinesAndClickableParts) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& rule = SampleRule(rules);
    const TRuleDescription description = rule.Description();
    // Conditions are indented three spaces and end with a space after the mask. Later conditions
    // begin with the operator word, and the last line has no trailing newline.
    EXPECT_EQ(description.Text(), "If the following conditions are met:\n"
                                  "   Filename must match the mask *.gif \n"
                                  "   and URL must match the mask http://h/* \n"
                                  "then execute these actions:\n"
                                  "   Exclude file from download\n"
                                  "   Copy file to directory /c");
    struct Link {
        size_t Line;
        const char* Text;
        TDescriptionLink::TTarget Target;
        size_t Element;
    };
    // Element indexes the rule's conditions or actions in their fixed order: the URL condition is
    // the fourth condition, copy-to-directory the third action, and the operator part uses 0.
    const Link expected[] = {
        {1, "*.gif ", TDescriptionLink::Condition, 0},
        {2, "and", TDescriptionLink::Operator, 0},
        {2, "http://h/* ", TDescriptionLink::Condition, 3},
        {5, "/c", TDescriptionLink::Action, 2},
    };
    size_t count = 0;
    for (const TDescriptionLine& line : description.Lines)
        count += line.Links.size();
    EXPECT_EQ(count, std::size(expected)) << "the exclude action has no clickable part";
    for (const Link& e : expected) {
        const TDescriptionLine& line = description.Lines[e.Line];
        const size_t start = line.Text.find(e.Text);
        // The link is found by the part's position in the whole text, while Start is relative to
        // its own line.
        const TDescriptionLink* link = description.LinkAt(PositionOf(description, e.Line, e.Text));
        ASSERT_NE(link, nullptr) << e.Text;
        EXPECT_EQ(link->Start, start) << e.Text;
        EXPECT_EQ(line.Text.substr(link->Start, link->Length), e.Text);
        EXPECT_EQ(link->Target, e.Target) << e.Text;
        EXPECT_EQ(link->Element, e.Element) << e.Text;
        // The last character of the part is inside it, the next one is not.
        const size_t last = PositionOf(description, e.Line, e.Text) + link->Length - 1;
        EXPECT_EQ(description.LinkAt(last), link);
        EXPECT_NE(description.LinkAt(last + 1), link);
    }
    // A position in the heading, one inside the exclude action's unlinked text, and the position
    // one past the end all give no link.
    EXPECT_EQ(description.LinkAt(0), nullptr);
    EXPECT_EQ(description.LinkAt(PositionOf(description, 4, "Exclude")), nullptr);
    EXPECT_EQ(description.LinkAt(description.Text().size()), nullptr);
}

TEST(RuleDescription, ClicksToggleTheOperatorAndOpenEditors) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& rule = SampleRule(rules);
    ScriptedRuleUI ui;

    EXPECT_FALSE(rule.DescriptionClick(0, ui));
    // Clicking "and" sets Operator to 1 and the line then reads "or"; clicking "or" sets it back
    // to 0.
    EXPECT_TRUE(rule.DescriptionClick(PositionOf(rule.Description(), 2, "and"), ui));
    EXPECT_EQ(rule.Operator, 1);
    EXPECT_EQ(rule.Description().Lines[2].Text, "   or URL must match the mask http://h/* ");
    EXPECT_TRUE(rule.DescriptionClick(PositionOf(rule.Description(), 2, "or"), ui));
    EXPECT_EQ(rule.Operator, 0);

    // The callback receives the editor for the clicked condition. Returning true accepts it, and
    // the text left in the edit field is added as a mask after *.gif.
    ui.MaskEditor = [](TMaskConditionEditor& editor) {
        EXPECT_EQ(editor.HintLabel(), "Here you can enter filemasks (i.e.: *blah?32.exe):");
        editor.SetEditText("*.png");
        return true;
    };
    EXPECT_TRUE(rule.DescriptionClick(PositionOf(rule.Description(), 1, "*.gif"), ui));
    EXPECT_EQ(rule.Find<TFileNameCondition>().Masks, (std::vector<std::string>{"*.gif", "*.png"}));

    ui.Folder = [](const std::string& initial, std::string& chosen) {
        EXPECT_EQ(initial, "/c");
        chosen = "/d";
        return true;
    };
    EXPECT_TRUE(rule.DescriptionClick(PositionOf(rule.Description(), 5, "/c"), ui));
    EXPECT_EQ(rule.Find<TCopyToDirAction>().Directory, "/d");
    // Opened counts the editors the scripted UI showed: the mask editor and the folder chooser.
    // The operator toggles open none.
    EXPECT_EQ(ui.Opened, 2);
}

TEST(RuleDialog, ChecksEditAndCancelRestores) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& rule = SampleRule(rules);
    ScriptedRuleUI ui;
    TMemoryStream before;
    // The rule's saved bytes before editing are the reference for proving that a cancelled edit
    // undoes everything.
    rule.SaveToStream(before);

    ui.RuleDialog = [&](TFilterRuleDialog& dialog) {
        EXPECT_EQ(dialog.Caption(), "Properties of this Filter Rule: Pictures");
        const std::vector<TCheckListLine> conditions = dialog.ConditionLines();
        // All five condition kinds are listed whether enabled or not, with placeholders such as
        // 'mask' or '...' for their values.
        EXPECT_EQ(conditions.size(), 5u);
        EXPECT_EQ(conditions[0].Text, "Filename must match the mask 'mask'");
        EXPECT_TRUE(conditions[0].Checked);
        EXPECT_EQ(conditions[1].Text, "Filesize must be '...'");
        EXPECT_FALSE(conditions[1].Checked);
        EXPECT_EQ(conditions[4].Text, "Mimetype must match the mask 'mask'");
        const std::vector<TCheckListLine> actions = dialog.ActionLines();
        EXPECT_EQ(actions[0].Text, "Force download of this file");
        EXPECT_EQ(actions[3].Text, "Copy file to directory '...' but keep the path to that file");
        EXPECT_TRUE(actions[2].Checked);

        dialog.SetConditionChecked(0, false);
        dialog.SetActionChecked(0, true);
        EXPECT_EQ(dialog.Description().Lines[1].Text, "   URL must match the mask http://h/* ");
        EXPECT_EQ(dialog.Description().Lines[3].Text, "   Force download of this file");
        // A click in the dialog edits the rule shown there, so the mask editor below changes that
        // rule's URL condition.
        EXPECT_TRUE(dialog.Click(PositionOf(dialog.Description(), 1, "http")));
        EXPECT_EQ(dialog.Description().Lines[1].Text, "   URL must not match the mask x ");
        EXPECT_FALSE(dialog.Click(0));
        return false;
    };
    ui.MaskEditor = [](TMaskConditionEditor& editor) {
        editor.Select(1);
        editor.Remove();
        editor.SetEditText("x");
        editor.SetNegate(true);
        return true;
    };
    // The dialog callback returns false, so Edit reports false and every change made in the
    // dialog, including the mask editor's, must be undone.
    EXPECT_FALSE(rule.Edit(ui));
    TMemoryStream after;
    rule.SaveToStream(after);
    EXPECT_EQ(after.Data(), before.Data()) << "cancel leaves the rule as it was";

    // This time the dialog accepts, so both the unchecked condition and the name set through the
    // dialog's Rule reach the rule.
    ui.RuleDialog = [](TFilterRuleDialog& dialog) {
        dialog.SetConditionChecked(0, false);
        dialog.Rule().Name = "Renamed";
        return true;
    };
    EXPECT_TRUE(rule.Edit(ui));
    EXPECT_FALSE(rule.Find<TFileNameCondition>().Enabled);
    EXPECT_EQ(rule.Name, "Renamed");
}

TEST(MaskConditionEditor, EditsACopyUntilOk) {
    TURLCondition condition;
    condition.Masks = {"a", "b"};
    TMaskConditionEditor editor(condition);
    EXPECT_EQ(editor.Caption, std::string("Properties of this Condition"));
    EXPECT_EQ(editor.ListLines(), (std::vector<std::string>{"URL must match the following mask(s)",
                                                            "   a", "   and b"}));

    // Add is allowed only once the edit field holds text, and adding clears the field.
    EXPECT_FALSE(editor.CanAdd());
    editor.SetEditText("c");
    EXPECT_TRUE(editor.CanAdd());
    editor.Add();
    EXPECT_EQ(editor.EditText(), "");
    EXPECT_EQ(editor.Masks(), (std::vector<std::string>{"a", "b", "c"}));

    // Operator 1 makes later masks read "or", and Negate turns "must" into "must not" in the
    // heading.
    editor.SetOperator(1);
    editor.SetNegate(true);
    EXPECT_EQ(editor.ListLines(),
              (std::vector<std::string>{"URL must not match the following mask(s)", "   a",
                                        "   or b", "   or c"}));

    // Remove and Edit need a mask line.
    for (int line : {-1, 0, 9}) {
        // Line -1 is no selection, 0 is the heading and 9 is past the last mask, so none can be
        // removed or edited, and Remove changes nothing.
        editor.Select(line);
        EXPECT_FALSE(editor.CanRemove()) << line;
        EXPECT_FALSE(editor.CanEdit()) << line;
        editor.Remove();
        EXPECT_EQ(editor.Masks().size(), 3u) << line;
    }
    editor.Select(1);
    EXPECT_TRUE(editor.CanRemove());
    editor.Remove();
    EXPECT_EQ(editor.Masks(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(editor.Selected(), -1);
    editor.Select(2);
    // EditSelected moves the selected mask c into the edit field and takes it out of the list.
    editor.EditSelected();
    EXPECT_EQ(editor.EditText(), "c");
    EXPECT_EQ(editor.Masks(), (std::vector<std::string>{"b"}));

    EXPECT_EQ(condition.Masks, (std::vector<std::string>{"a", "b"})) << "untouched until OK";
    EXPECT_FALSE(condition.Negate);
    editor.SetEditText("d");
    editor.Ok(); // the field's text is taken as a mask first
    EXPECT_EQ(condition.Masks, (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(condition.Negate);
    EXPECT_EQ(condition.Operator, 1);
}

TEST(MaskConditionEditor, CancelDiscardsAndEachConditionHasItsHint) {
    TMimeTypeCondition mime;
    mime.Masks = {"text/*"};
    mime.Enabled = true;
    TMaskConditionEditor editor(mime);
    EXPECT_EQ(editor.HintLabel(), "Here you can enter Mime-Type-masks (i.e. text/html or text/*):");
    editor.Select(1);
    editor.Remove();
    editor.SetNegate(true);
    editor.Cancel();
    EXPECT_EQ(mime.Masks, std::vector<std::string>{"text/*"});
    EXPECT_FALSE(mime.Negate);
    EXPECT_TRUE(mime.Enabled);

    TFilePathCondition path;
    EXPECT_EQ(TMaskConditionEditor(path).HintLabel(),
              "Here you can enter filemasks (i.e. /*/images/img*.*)");
    TURLCondition url;
    // The URL hint is only required to mention a wildcard.
    EXPECT_NE(TMaskConditionEditor(url).HintLabel().find("*"), std::string::npos);
}

TEST(FileSizeConditionEditor, DescriptionFollowsEveryChange) {
    TFileSizeCondition condition;
    condition.Enabled = true;
    TFileSizeConditionEditor editor(condition);
    EXPECT_EQ(editor.GreaterCheck, std::string("Filesize must be greater than (in KBytes)"));
    EXPECT_EQ(editor.Description(), "Filesize must be '...'");
    // Each setter updates the description at once; with only a minimum set it reads "> 10 KB".
    editor.SetUseMin(true);
    editor.SetMinKB(10);
    EXPECT_EQ(editor.Description(), "Filesize must be > 10 KB");
    editor.SetUseMax(true);
    editor.SetMaxKB(100);
    // With both bounds set, the maximum comes first, joined by the chosen operator word.
    editor.SetOperator(1);
    EXPECT_EQ(editor.Description(), "Filesize must be < 100 KB or > 10 KB");
    editor.SetNegate(true);
    EXPECT_EQ(editor.Description(), "Filesize must not be < 100 KB or > 10 KB");
    EXPECT_FALSE(condition.UseMin) << "untouched until OK";
    editor.Ok();
    EXPECT_EQ(condition.GetDescription(), "Filesize must not be < 100 KB or > 10 KB");
    EXPECT_TRUE(condition.Enabled);

    // A new editor starts from the condition's saved values, and its Cancel leaves UseMax set.
    TFileSizeConditionEditor second(condition);
    EXPECT_EQ(second.MaxKB(), 100);
    EXPECT_TRUE(second.UseMax());
    second.SetUseMax(false);
    second.Cancel();
    EXPECT_TRUE(condition.UseMax);
}

TEST(FileSizeConditionEditor, OpenedFromTheRuleDescription) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& rule = rules.AddRule();
    rule.Find<TFileSizeCondition>().Enabled = true;
    ScriptedRuleUI ui;
    ui.FileSizeEditor = [](TFileSizeConditionEditor& editor) {
        editor.SetUseMax(true);
        editor.SetMaxKB(7);
        return false;
    };
    const size_t placeholder = PositionOf(rule.Description(), 1, "'...'");
    // The click returns true because an editor opened, even though this callback cancels and
    // UseMax stays off.
    EXPECT_TRUE(rule.DescriptionClick(placeholder, ui));
    EXPECT_FALSE(rule.Find<TFileSizeCondition>().UseMax) << "cancelled";
    ui.FileSizeEditor = [](TFileSizeConditionEditor& editor) {
        editor.SetUseMax(true);
        editor.SetMaxKB(7);
        return true;
    };
    EXPECT_TRUE(rule.DescriptionClick(placeholder, ui));
    // Only the maximum is set, so the line shows "< 7 KB" alone.
    EXPECT_EQ(rule.Description().Lines[1].Text, "   Filesize must be < 7 KB");
}
