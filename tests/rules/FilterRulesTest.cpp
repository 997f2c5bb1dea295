/*
 * Tests how lists of filter rules are saved to and loaded from a binary stream or file, and how
 * the rule list adds, deletes and numbers its rules. The helpers build the expected bytes by hand:
 * Int32 writes little-endian 32-bit values, Saved captures SaveToStream output as a string, and
 * Load feeds a string back through LoadFromStream. FillRules builds three rules that set every
 * element field, so a round trip covers them all. The loading tests check three things. Loaded
 * rules are appended after existing ones. Elements are matched by their identifier, not by their
 * position. Any cut or damaged input throws EFilterRulesError and leaves the list unchanged.
 */
#include "rules/FilterRules.h"

#include "rules/HTTPGlimarRules.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

// The stored form of the program's element identifiers, which differ in their first byte.
std::string Guid(unsigned char first) {
    // The result is always 16 bytes: the given first byte followed by the 15 bytes that all
    // identifiers share.
    return std::string(1, static_cast<char>(first)) +
           std::string("\x38\x96\xBF\x8A\x66\xD4\x11\xB4\x25\x00\x40\x05\xA1\xD6\xD9", 15);
}

// Writes the lowest byte first, so Int32(7) gives 07 00 00 00 and Int32(0xFFFFFFFF) gives four FF
// bytes, which the loader reads back as -1 (see the damaged-file cases).
std::string Int32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Returning the raw stream contents lets the tests compare whole files byte for byte with
// EXPECT_EQ.
std::string Saved(const TFilterRules& rules) {
    TMemoryStream stream;
    rules.SaveToStream(stream);
    return stream.Data();
}

void Load(TFilterRules& rules, const std::string& bytes) {
    TMemoryStream stream(bytes);
    rules.LoadFromStream(stream);
}

// Three rules that use every field of every element.
void FillRules(THTTPGlimarRules& rules) {
    THTTPGlimarRule& first = rules.AddRule();
    first.Name = "Images";
    first.Operator = 1;
    first.Find<TFileNameCondition>().Enabled = true;
    first.Find<TFileNameCondition>().Masks = {"*.gif", "*.jpg"};
    first.Find<TFileNameCondition>().Operator = 1;
    auto& size = first.Find<TFileSizeCondition>();
    size.Enabled = true;
    size.Negate = true;
    size.MinKB = 10;
    // A negative bound checks that the size values keep their sign through a save and a load;
    // UseMax stays false.
    size.MaxKB = -5;
    size.UseMin = true;
    first.Find<TExcludeAction>().Enabled = true;
    first.Find<TCopyToDirAction>().Directory = "/srv/copies";

    THTTPGlimarRule& second = rules.AddRule();
    // An empty name together with a disabled rule checks zero-length strings and a false rule
    // flag.
    second.Name = "";
    second.Enabled = false;
    second.Find<TURLCondition>().Enabled = true;
    // The empty second mask checks that an empty entry in a mask list survives the round trip.
    second.Find<TURLCondition>().Masks = {"http://*.h.com/*", ""};
    second.Find<TMimeTypeCondition>().Negate = true;
    second.Find<TMimeTypeCondition>().Masks = {"text/*"};
    second.Find<TForceDownloadAction>().Enabled = true;
    second.Find<TCopyToDirStructureKeepAction>().Enabled = true;
    second.Find<TCopyToDirStructureKeepAction>().Directory = "/srv/tree";

    THTTPGlimarRule& third = rules.AddRule();
    // The name holds a byte above 0x7F, so names must be stored and compared as raw bytes.
    third.Name = "Pfad \xfc";
    third.Find<TFilePathCondition>().Enabled = true;
    third.Find<TFilePathCondition>().Masks = {"a/*"};
}

} // namespace

// A rule is written in this order: the condition count and identifiers, each condition's fields in
// the same order, the action count and identifiers, each action's fields, then the rule's
// operator, its length-prefixed name and its enabled byte. The masks form one length-prefixed text
// in which each mask ends with CR LF, so "*.gif\r\n" needs Int32(7) and an empty list needs
// Int32(0).
TEST(RulesFile, LayoutOfOneRule) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& rule = rules.AddRule();
    rule.Name = "R";
    rule.Find<TFileNameCondition>().Enabled = true;
    rule.Find<TFileNameCondition>().Masks = {"*.gif"};
    rule.Find<TExcludeAction>().Enabled = true;

    // An untouched element writes three zero bytes for its header; the file size condition then
    // adds two 32-bit values and two more single bytes.
    const std::string none = std::string("\0\0\0", 3); // Enabled, Negate, Operator
    const std::string expected =
        Int32(1) +                                                                  // rules
        Int32(5) + Guid(0x08) + Guid(0x00) + Guid(0x01) + Guid(0x02) + Guid(0x03) + //
        std::string("\x01\x00\x00", 3) + Int32(7) + "*.gif\r\n" +                   // file name
        none + Int32(0) + Int32(0) + std::string("\0\0", 2) +                       // file size
        none + Int32(0) + none + Int32(0) + none + Int32(0) +          // path, URL, MIME
        Int32(4) + Guid(0x04) + Guid(0x05) + Guid(0x07) + Guid(0x06) + //
        std::string("\x00\x01\x00", 3) + Int32(0) + std::string(1, '\0') + Int32(0) + //
        std::string(1, '\0') + Int32(1) + "R" + "\x01"; // op, name, enabled
    // The actions without a folder store only their check byte, and here only the second one is
    // set. The two folder actions add a length-prefixed folder, which is empty here.
    EXPECT_EQ(Saved(rules), expected);
}

TEST(RulesFile, RoundTripIsByteIdentical) {
    test::TempHome home;
    THTTPGlimarRules rules;
    FillRules(rules);
    const auto file = home.Path() / "p.prj.rules";
    rules.SaveToFile(file);
    const std::string written = test::TempHome::ReadFile(file);
    // SaveToFile writes exactly the stream bytes, with nothing added before or after them.
    EXPECT_EQ(written, Saved(rules));

    THTTPGlimarRules loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 3u);
    EXPECT_EQ(Saved(loaded), written);
    // Saving the loaded rules over the same file must reproduce it unchanged, so loading loses
    // nothing.
    loaded.SaveToFile(file);
    EXPECT_EQ(test::TempHome::ReadFile(file), written);

    // The values themselves came back, not just their bytes.
    THTTPGlimarRule& first = loaded.Get(0);
    EXPECT_EQ(first.Name, "Images");
    EXPECT_EQ(first.Operator, 1);
    // FillRules never sets the first rule's Enabled; true comes from the default of AddRule.
    EXPECT_TRUE(first.Enabled);
    EXPECT_EQ(first.Find<TFileNameCondition>().Masks, (std::vector<std::string>{"*.gif", "*.jpg"}));
    EXPECT_EQ(first.Find<TFileSizeCondition>().MaxKB, -5);
    EXPECT_TRUE(first.Find<TFileSizeCondition>().Negate);
    EXPECT_TRUE(first.Find<TExcludeAction>().Enabled);
    EXPECT_FALSE(first.Find<TForceDownloadAction>().Enabled);
    EXPECT_EQ(first.Find<TCopyToDirAction>().Directory, "/srv/copies");
    THTTPGlimarRule& second = loaded.Get(1);
    EXPECT_EQ(second.Name, "");
    EXPECT_FALSE(second.Enabled);
    EXPECT_EQ(second.Find<TURLCondition>().Masks,
              (std::vector<std::string>{"http://*.h.com/*", ""}));
    EXPECT_EQ(second.Find<TCopyToDirStructureKeepAction>().Directory, "/srv/tree");
    EXPECT_EQ(loaded.Get(2).Name, "Pfad \xfc");
    // Index is set from the rule's position in the list, not read from the file.
    EXPECT_EQ(loaded.Get(2).Index, 2);
}

// A load adds to the list instead of replacing it. The existing rule stays at position 0, and the
// three loaded rules get Index 1 to 3.
TEST(RulesFile, LoadingAppends) {
    THTTPGlimarRules source;
    FillRules(source);
    THTTPGlimarRules rules;
    rules.AddRule().Name = "Mine";
    Load(rules, Saved(source));
    ASSERT_EQ(rules.Count(), 4u);
    EXPECT_EQ(rules.Get(0).Name, "Mine");
    EXPECT_EQ(rules.Get(1).Name, "Images");
    EXPECT_EQ(rules.Get(3).Name, "Pfad \xfc");
    EXPECT_EQ(rules.Get(3).Index, 3);
    EXPECT_EQ(rules.Get(0).Index, 0);
}

TEST(RulesFile, ElementsAreFoundByTheirType) {
    // Only the URL condition and the exclude action saved, in an order of their own.
    const std::string file = Int32(1) + Int32(1) + Guid(0x02) + std::string("\x01\x01\x01", 3) +
                             Int32(3) + "a\r\n" + Int32(1) + Guid(0x05) + "\x01" + "\x01" +
                             Int32(1) + "X" + std::string(1, '\0');
    THTTPGlimarRules rules;
    Load(rules, file);
    ASSERT_EQ(rules.Count(), 1u);
    THTTPGlimarRule& rule = rules.Get(0);
    EXPECT_EQ(rule.Name, "X");
    // The final byte of the stream is zero, so the rule is disabled, while the "\x01" written
    // after the action supplies Operator 1.
    EXPECT_FALSE(rule.Enabled);
    EXPECT_EQ(rule.Operator, 1);
    const auto& url = rule.Find<TURLCondition>();
    EXPECT_TRUE(url.Enabled);
    EXPECT_TRUE(url.Negate);
    // The mask text "a\r\n" gives exactly one mask, so the closing CR LF does not create an empty
    // entry.
    EXPECT_EQ(url.Masks, std::vector<std::string>{"a"});
    EXPECT_TRUE(rule.Find<TExcludeAction>().Enabled);
    // Elements missing from the stream keep the defaults of a new rule.
    EXPECT_FALSE(rule.Find<TFileNameCondition>().Enabled);
}

// Each proper prefix, from the empty string up to one byte short, must throw. The list must still
// hold only its own rule, even when the cut falls after several complete loaded rules.
TEST(RulesFile, EveryCutFileFailsAndChangesNothing) {
    THTTPGlimarRules source;
    FillRules(source);
    const std::string file = Saved(source);
    THTTPGlimarRules rules;
    rules.AddRule().Name = "Mine";
    for (size_t length = 0; length < file.size(); ++length) {
        EXPECT_THROW(Load(rules, file.substr(0, length)), EFilterRulesError) << length;
        // ASSERT stops the loop at the first length that leaves loaded rules behind.
        ASSERT_EQ(rules.Count(), 1u) << length;
    }
    EXPECT_EQ(rules.Get(0).Name, "Mine");
}

TEST(RulesFile, DamagedFilesStopWithAClearError) {
    // A complete rule with no conditions, no actions, operator 0, the name "X" and the enabled
    // byte set.
    const std::string rule = Int32(0) + Int32(0) + std::string(1, '\0') + Int32(1) + "X" + "\x01";
    struct Case {
        std::string Bytes;
        const char* Message;
    };
    // Rule numbers in the messages count from 1. The third case fails in rule 2 because rule 1
    // reads correctly. A count of 0xFFFFFFFF is shown as the signed -1. The huge rule count is
    // reported as invalid at the list level before any rule is read. The last case fails on a name
    // length far beyond the one remaining byte.
    const Case cases[] = {
        {Int32(1) + Int32(1) + std::string(16, '\x11') + std::string(40, '\0'),
         "Error while loading filter rule 1 (Unknown condition type "
         "{11111111-1111-1111-1111-111111111111})"},
        {Int32(1) + Int32(0) + Int32(1) + Guid(0x09) + std::string(40, '\0'),
         "Error while loading filter rule 1 (Unknown action type "
         "{BF963809-668A-11D4-B425-004005A1D6D9})"},
        {Int32(2) + rule + Int32(0x10000000) + std::string(40, '\0'),
         "Error while loading filter rule 2 (Invalid condition count 268435456)"},
        {Int32(1) + Int32(0xFFFFFFFF) + std::string(40, '\0'),
         "Error while loading filter rule 1 (Invalid condition count -1)"},
        {Int32(0x7FFFFFFF) + rule,
         "Error while loading filter rules (Invalid rule count 2147483647)"},
        {std::string("\1\0", 2), "Error while loading filter rules (Stream read error)"},
        {Int32(1) + Int32(0) + Int32(0) + std::string(1, '\0') + Int32(0xFFFFFFF0) + "X",
         "Error while loading filter rule 1 (Stream read error)"},
    };
    for (const Case& c : cases) {
        THTTPGlimarRules rules;
        try {
            Load(rules, c.Bytes);
            ADD_FAILURE() << "loaded: " << c.Message;
        } catch (const EFilterRulesError& error) {
            EXPECT_EQ(error.Message(), c.Message);
        }
        // Each case uses a fresh list, which must stay empty after the error.
        EXPECT_EQ(rules.Count(), 0u);
    }
}

TEST(RulesFile, AnEmptyListAndAMissingFile) {
    test::TempHome home;
    THTTPGlimarRules rules;
    // An empty list saves as a single zero count, and loading that count adds nothing.
    EXPECT_EQ(Saved(rules), Int32(0));
    Load(rules, Int32(0));
    EXPECT_EQ(rules.Count(), 0u);
    // A missing file throws the general Exception type rather than EFilterRulesError.
    EXPECT_THROW(rules.LoadFromFile(home.Path() / "none.prj.rules"), Exception);
}

// A new rule is named "New Rule", is enabled, has operator 0 and holds five conditions and four
// actions. Delete renumbers the Index of the rules that follow, and Get or Delete outside the list
// throws.
TEST(RuleList, AddDeleteAndIndex) {
    THTTPGlimarRules rules;
    THTTPGlimarRule& first = rules.AddRule();
    EXPECT_EQ(first.Name, "New Rule");
    EXPECT_TRUE(first.Enabled);
    EXPECT_EQ(first.Operator, 0);
    EXPECT_EQ(first.Conditions.size(), 5u);
    EXPECT_EQ(first.Actions.size(), 4u);
    rules.AddRule().Name = "b";
    rules.AddRule().Name = "c";
    EXPECT_EQ(rules.Get(2).Index, 2);
    rules.Delete(0);
    ASSERT_EQ(rules.Count(), 2u);
    EXPECT_EQ(rules.Get(0).Name, "b");
    EXPECT_EQ(rules.Get(1).Index, 1);
    EXPECT_THROW(rules.Get(2), Exception);
    EXPECT_THROW(rules.Delete(5), Exception);
}
