/*
 * Checks the one-line text form of filter rules. AddRuleFromText parses a line and appends a rule,
 * while RuleAsText and RulesAsText print rules back with a trailing comment naming the phases in
 * which a rule acts. ExportRules and ImportRules move whole lists through text files. Round trips
 * are judged both by the printed text and by the exact bytes SaveToStream writes. The RulesText
 * fixture registers a plug-in action source for every test, so each rule also carries a
 * TNoteAction, printed as "plugin {id} data hex". Bad input raises ERuleTextError, which names a
 * column and, on import, the file and line.
 */
#include "rules/RulesText.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace glimar;

namespace {

// A plug-in's action as the plug-in system registers one: its data means nothing to the
// program.
class TNoteAction : public THTTPGlimarAction {
public:
    // The id that the text form prints inside braces; the plug-in lines below use this same value.
    static constexpr TGuid ClassID{
        0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    std::string Note;

    TGuid GetClassID() const override { return ClassID; }
    std::unique_ptr<TFilterElement> Create() const override {
        return std::make_unique<TNoteAction>();
    }
    std::string GetTemplateText() const override { return "Note"; }
    // Returns the note appended to a fixed word; the text form carries the note through the hex
    // data instead.
    std::string GetDescription() override { return "Note " + Note; }
    int LinkStart() override { return 0; }
    int LinkLength() override { return 0; }
    // Acts only after the download, which is why the "Plug-in" line ends with "acts after the
    // download".
    TPhaseSet Phases() const override { return PhaseBit(rpAfterDownload); }
    void Run() override {}
    // The bytes written here, after the base's check mark, are what the text form prints as hex
    // data.
    void SaveToStream(TStream& stream) const override {
        THTTPGlimarAction::SaveToStream(stream);
        WriteLString(stream, Note);
    }
    void LoadFromStream(TStream& stream) override {
        THTTPGlimarAction::LoadFromStream(stream);
        Note = ReadLString(stream);
    }
};

class TNoteSource : public IFilterActionSource {
public:
    size_t ActionCount() override { return 1; }
    std::unique_ptr<THTTPGlimarBaseAction> CreateAction(size_t) override {
        return std::make_unique<TNoteAction>();
    }
};

// Every rule of these tests also has the plug-in's action.
class RulesText : public ::testing::Test {
protected:
    // Registering in the constructor means every AddRule in a test body already gets the note
    // action.
    RulesText() { RegisterFilterActionSource(&source_); }
    ~RulesText() override { UnregisterFilterActionSources(); }

    // Returns the saved binary form, so two rule lists can be compared byte for byte.
    static std::string Bytes(const THTTPGlimarRules& rules) {
        TMemoryStream stream;
        rules.SaveToStream(stream);
        return stream.Data();
    }

private:
    TNoteSource source_;
};

} // namespace

// Each line is in the printed form: read, printed, saved, loaded and printed again, it comes
// back the same.
TEST_F(RulesText, EveryFormReadsBackAsWritten) {
    // Each line is already in printed form, trailing comment included. Disabled rules print "would
    // act", elements after "unchecked" keep their stored values, and bounds shown in brackets are
    // kept even though they are not in use.
    const char* const lines[] = {
        R"(rule "Skip big videos": if size > 10000 KB and mime "video/*" then exclude  # acts after the header)",
        R"(rule "Archives": if name ("*.zip" or "*.tar.gz") then force, copy to "/srv/archives"  # acts before the request, after the header, after the download)",
        R"(rule "Odd \"quotes\", back\\slash\ttab\x01 ünï 日本 \xff\xc2\x9b\r\n": if or url "" then exclude  # acts before the request, after the header)",
        R"(rule "" disabled: if not path ("/private/*" and "") then exclude unchecked url ("a" or "b"), copy with path to "/tmp/x y"  # would act before the request, after the header)",
        R"(rule "Sizes": if size (< 2 GB and > 1 MB) or url ("ü*" or "*\"*") then force  # acts after the header)",
        R"(rule "Bounds kept": if not size ([< 500 KB] or > -3 KB) then copy to ""  # acts after the download)",
        R"(rule "No bounds": if name (or) and size () then force, exclude unchecked not path (), url (or "x")  # acts after the header)",
        R"(rule "Zero": if size < 0 KB then exclude  # acts after the header)",
        R"(rule "Unused bound": if name "*" then exclude unchecked size [> 1 GB]  # acts before the request, after the header)",
        R"(rule "Empty":  # never acts)",
        R"(rule "Or only": if or  # never acts)",
        R"(rule "Plug-in": if mime "application/pdf" then plugin {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} data 020000006869  # acts after the download)",
        R"(rule "Plug-in kept" disabled: if name "*" then force unchecked plugin {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} data 0100000000  # would act before the request, after the header)",
    };
    std::vector<std::string> all(std::begin(lines), std::end(lines));
    // The examples of the rules text page are lines of the printed form too.
    std::istringstream page(test::TempHome::ReadFile(GLIMAR_SOURCE_DIR "/docs/rules-text.md"));
    size_t examples = 0;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("rule \"")) {
            all.push_back(line);
            ++examples;
        }
    }
    // At least six examples must be found, so a page that lost its example lines fails the test.
    EXPECT_GE(examples, 6u);
    for (const std::string& line : all) {
        THTTPGlimarRules rules;
        try {
            AddRuleFromText(rules, line);
        } catch (const ERuleTextError& error) {
            // A line that does not parse is reported, and the loop moves on to the next one.
            ADD_FAILURE() << line << "\n" << error.Message();
            continue;
        }
        ASSERT_EQ(rules.Count(), 1u);
        EXPECT_EQ(RuleAsText(rules.Get(0)), line);
        TMemoryStream saved(Bytes(rules));
        THTTPGlimarRules loaded;
        loaded.LoadFromStream(saved);
        // Saving to bytes and loading again must not change the printed text either.
        EXPECT_EQ(RuleAsText(loaded.Get(0)), line);
    }
}

TEST_F(RulesText, ShortFormsReadAsThePrintedForm) {
    const struct {
        const char* Line;
        const char* Printed;
    } cases[] = {
        {R"(rule "a":if size>10M then exclude)",
         R"(rule "a": if size > 10 MB then exclude  # acts after the header)"},
        {R"(rule "a": if size (> 500kb and < 2g) then exclude # a note)",
         R"(rule "a": if size (< 2 GB and > 500 KB) then exclude  # acts after the header)"},
        {R"(rule "a": if size > 1024 KiB or url "x" then exclude)",
         R"(rule "a": if size > 1 MB or url "x" then exclude  # acts after the header)"},
        {R"(  rule "a": if or url "x" or name "y" then exclude, force)",
         R"(rule "a": if name "y" or url "x" then force, exclude  # acts before the request, after the header)"},
        {R"(rule "a": if name "y" then copy to "/c" unchecked size [< 0 KB], force)",
         R"(rule "a": if name "y" then copy to "/c"  # acts after the download)"},
    };
    for (const auto& c : cases) {
        THTTPGlimarRules rules;
        AddRuleFromText(rules, c.Line);
        EXPECT_EQ(RuleAsText(rules.Get(0)), c.Printed) << c.Line;
    }
}

// Rules made as the rule dialog makes them, every value set, come back from their text
// as the same bytes; so does a file exported and imported again.
TEST_F(RulesText, FileToTextToFileKeepsEveryByte) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& all = rules.AddRule();
    all.Name = "Alles geprüft \"x\"";
    all.Operator = 1;
    for (size_t i = 0; i < all.Conditions.size(); ++i) {
        THTTPGlimarCondition& condition = all.Condition(i);
        condition.Enabled = true;
        // Even-numbered conditions are negated and odd-numbered ones use "or", so both settings
        // occur in one rule.
        condition.Negate = i % 2 == 0;
        condition.Operator = i % 2 == 1 ? 1 : 0;
        if (auto* masks = dynamic_cast<THTTPGlimarMaskCondition*>(&condition)) {
            // The masks include an empty one, a tab, quotes and non-ASCII text, all of which must
            // survive being quoted.
            masks->Masks = {"*.gif", "", "a b\t\"c\"", "日本*"};
        }
    }
    auto& size = all.Find<TFileSizeCondition>();
    size.UseMax = true;
    size.MaxKB = 3 * 1024 * 1024;
    // UseMin is off, yet the negative minimum is saved and must come back from the text unchanged.
    size.MinKB = -17; // kept while unused
    for (size_t i = 0; i < all.Actions.size(); ++i)
        all.Action(i).Enabled = true;
    all.Find<TCopyToDirAction>().Directory = "/srv/copies";
    all.Find<TCopyToDirStructureKeepAction>().Directory = "/srv/tree ü";
    // A note with a NUL, a 0xff byte and a line break can only travel through the hex data.
    all.Find<TNoteAction>().Note = std::string("\0\xff\n", 3);

    THTTPGlimarRule& kept = rules.AddRule();
    kept.Name.clear();
    kept.Enabled = false;
    kept.Find<TURLCondition>().Masks = {"http://*"};
    kept.Find<TMimeTypeCondition>().Negate = true;
    kept.Find<TFileSizeCondition>().Operator = 1;
    kept.Find<TCopyToDirStructureKeepAction>().Directory = "/kept";
    kept.Find<TNoteAction>().Note = "note";
    // A third rule left exactly as new prints as "New Rule" and never acts.
    rules.AddRule(); // as new

    test::TempHome home;
    const std::filesystem::path file = home.Path() / "site.prj.rules";
    const std::filesystem::path text = home.Path() / "rules.txt";
    const std::filesystem::path again = home.Path() / "again.prj.rules";
    rules.SaveToFile(file);
    THTTPGlimarRules loaded;
    loaded.LoadFromFile(file);
    ExportRules(loaded, text);
    THTTPGlimarRules imported;
    // The import replaces this rule; otherwise the saved bytes could not equal the original file.
    imported.AddRule().Name = "replaced by the import";
    ImportRules(imported, text);
    imported.SaveToFile(again);
    // File, load, export, import and save again must give the same bytes as the first save.
    EXPECT_EQ(test::TempHome::ReadFile(again), test::TempHome::ReadFile(file));

    // The same through the lines in memory.
    THTTPGlimarRules fromLines;
    const std::vector<std::string> lines = RulesAsText(rules);
    // One printed line per rule, three in total.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        AddRuleFromText(fromLines, line);
    EXPECT_EQ(Bytes(fromLines), Bytes(rules));
    EXPECT_EQ(lines[2], R"(rule "New Rule":  # never acts)");
}

// Columns count characters from 1. In `rule "x": if size > big`, "big" starts at 21. The "ü" case
// gives column 14 just as the one-letter name does, though ü takes two bytes in UTF-8.
TEST_F(RulesText, AMalformedLineIsNamedByItsColumnAndAddsNothing) {
    const struct {
        const char* Line;
        const char* Message;
    } cases[] = {
        {R"(rule "x": if size > big then exclude)",
         R"(column 21: expected a size such as 500 KB, not "big")"},
        {R"(rules "x":)", R"(column 1: expected "rule", not "rules")"},
        {"", R"(column 1: expected "rule", not the end of the line)"},
        {R"(rule x: then force)", R"(column 6: expected the rule's name in quotes, not "x")"},
        {R"(rule "x" then force)", R"(column 10: expected "disabled" or ":", not "then")"},
        {R"(rule "x": if name "a" then exclude, name "b")",
         R"(column 37: expected an action (force, exclude, copy to, copy with path to or plugin), not "name")"},
        {R"(rule "x": if "a")",
         R"(column 14: expected a condition (name, size, path, url or mime), not the text "a")"},
        {R"(rule "ü": if nome "a")",
         R"(column 14: expected a condition (name, size, path, url or mime), not "nome")"},
        {R"(rule "x": if name ("a" or "b" and "c"))",
         R"(column 31: expected "or" as before: one list joins its parts with one word, not "and")"},
        {R"(rule "x": if name ("a" "b"))",
         R"x(column 24: expected "and", "or" or ")", not the text "b")x"},
        {R"(rule "x": if url "a" and url "b")", R"(column 26: the rule already has "url")"},
        {R"(rule "x": then copy to "/a)", R"(column 24: the quoted text has no closing quote)"},
        {R"(rule "x": then copy "/a")",
         R"(column 21: expected "to" or "with path to", not the text "/a")"},
        {R"(rule "x": if name "a\qb")",
         R"(column 21: expected an escape such as \", \\, \n, \r, \t or \x41, not "\q")"},
        {R"(rule "x": if name "a\nb")", R"(column 19: a mask cannot hold a line break)"},
        {"rule \"x\": if \x1b[31m",
         R"(column 14: expected a condition (name, size, path, url or mime), not "\x1b")"},
        {R"(rule "x": if name "a\)", R"(column 19: the quoted text has no closing quote)"},
        {R"(rule "x": if size < 3000000 GB)",
         R"(column 21: a size must lie within 2147483647 KB either side of 0)"},
        {R"(rule "x": if size > 10 then force)",
         R"(column 24: expected a unit: KB, MB or GB, not "then")"},
        {R"(rule "x": if size (< 1 KB and < 2 KB))",
         R"(column 31: the size condition already has a bound with "<")"},
        {R"(rule "x": then force force)",
         R"(column 22: expected ",", "unchecked" or the end of the line, not "force")"},
        {R"(rule "x": then plugin {00000000-0000-0000-0000-000000000001})",
         R"(column 23: no loaded plug-in offers the action {00000000-0000-0000-0000-000000000001})"},
        {R"(rule "x": then plugin {BF963805-668A-11D4-B425-004005A1D6D9})",
         R"(column 23: that is the program's own action "exclude"; write it so)"},
        {R"(rule "x": then plugin {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} data 00000000ff)",
         R"(column 67: the plug-in action {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} reads only 4 of the 5 data bytes)"},
        {R"(rule "x": then plugin {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} data 0)",
         R"(column 67: expected the action's data as pairs of hexadecimal digits, not "0")"},
    };
    THTTPGlimarRules rules;
    // A rule is added first, so a failed line visibly adds nothing after it.
    AddRuleFromText(rules, R"(rule "kept": if url "*" then force)");
    const std::string before = Bytes(rules);
    for (const auto& c : cases) {
        try {
            AddRuleFromText(rules, c.Line);
            ADD_FAILURE() << "read: " << c.Line;
        } catch (const ERuleTextError& error) {
            EXPECT_EQ(error.Message(), c.Message) << c.Line;
        }
        // Every malformed line leaves the saved bytes as they were, so a line either adds a whole
        // rule or nothing.
        EXPECT_EQ(Bytes(rules), before) << c.Line;
    }
}

TEST_F(RulesText, ImportTakesTheWholeFileOrNothing) {
    test::TempHome home;
    THTTPGlimarRules rules;
    AddRuleFromText(rules, R"(rule "kept": if url "*" then force)");
    const std::string before = Bytes(rules);

    // The good file mixes CRLF endings, a blank line, an indented comment and a trailing note, all
    // of which import accepts.
    const std::string good = "# exported rules\r\n"
                             "rule \"one\": if name \"*.a\" then force\r\n"
                             "\r\n"
                             "   # an indented comment\r\n"
                             "rule \"two\": if name \"*.b\" then exclude  # a note\r\n";
    const auto bad = home.WriteFile("bad.txt", good + "rule \"three\": if nome \"*.c\"\n");
    try {
        ImportRules(rules, bad);
        ADD_FAILURE() << "imported a file with a bad line";
    } catch (const ERuleTextError& error) {
        EXPECT_EQ(error.Message(),
                  bad.string() + R"(, line 6, column 18: expected a condition (name, size, path, )"
                                 R"(url or mime), not "nome")");
        EXPECT_EQ(error.Line(), 6u);
    }
    // The failed import leaves the list exactly as before, with none of its good lines added.
    EXPECT_EQ(Bytes(rules), before);
    // A missing file throws a stream error and also leaves the list untouched.
    EXPECT_THROW(ImportRules(rules, home.Path() / "missing.txt"), EStreamError);
    EXPECT_EQ(Bytes(rules), before);

    ImportRules(rules, home.WriteFile("good.txt", good));
    const std::vector<std::string> expected = {
        R"(rule "one": if name "*.a" then force  # acts before the request, after the header)",
        R"(rule "two": if name "*.b" then exclude  # acts before the request, after the header)",
    };
    // A successful import replaces the "kept" rule, so only the file's two rules remain.
    EXPECT_EQ(RulesAsText(rules), expected);
}
