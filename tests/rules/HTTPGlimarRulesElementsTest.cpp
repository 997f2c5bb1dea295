/*
 * Tests individual filter elements: how the four mask conditions and the file size condition match
 * a link, what the four actions do, and what text each element shows. Each element is bound with
 * SetLink and SetProject before Matches or Run is called, and links come from MakeRuleLink with a
 * server and a path. Table-driven cases cover how several masks combine under Operator (0 needs
 * all, 1 takes any) and Negate, and how the subject is derived from the link. The copy actions are
 * checked in a temporary home directory. The description tests check each element's text and the
 * clickable span given by LinkStart and LinkLength.
 */
#include "rules/HTTPGlimarRulesElements.h"

#include "project/LocalPath.h"
#include "rules/FileMask.h"
#include "rules/RulesFixture.h"
#include "support/TempHome.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace glimar;
using glimar::test::MakeRuleLink;

namespace {

// Chooses which mask condition MakeMaskCondition builds, so one table can cover all four classes.
enum MaskKind { FileName, FilePath, URL, MimeType };

std::unique_ptr<THTTPGlimarMaskCondition> MakeMaskCondition(MaskKind kind) {
    switch (kind) {
    case FileName:
        return std::make_unique<TFileNameCondition>();
    case FilePath:
        return std::make_unique<TFilePathCondition>();
    case URL:
        return std::make_unique<TURLCondition>();
    case MimeType:
        return std::make_unique<TMimeTypeCondition>();
    }
    // Reached only for a value outside the four enumerators.
    return nullptr;
}

struct MaskConditionCase {
    MaskKind Kind;
    const char* Path;
    const char* ContentType;
    std::vector<std::string> Masks;
    uint8_t Operator;
    bool Negate;
    bool Expected;
};

// The first row uses "pic.JPG" against "*.jpg" and matches, so file name masks ignore case. The
// second row fails because "and" also needs "*.gif". Rows with the path "x/" have an empty file
// name and stay false even when negated with the mask "*".
const std::array<MaskConditionCase, 24> MaskConditionCases{{
    // Several masks: "or" takes any, "and" needs all.
    {FileName, "x/y/pic.JPG", "", {"*.gif", "*.jpg"}, 1, false, true},
    {FileName, "x/y/pic.JPG", "", {"*.gif", "*.jpg"}, 0, false, false},
    {FileName, "x/y/pic.jpg", "", {"pic*", "*.jpg"}, 0, false, true},
    {FileName, "x/y/pic.gif", "", {"*.gif", "*.jpg"}, 1, true, false},
    // No masks: false, true when negated; an empty file name is false either way.
    {FileName, "x/pic.gif", "", {}, 0, false, false},
    {FileName, "x/pic.gif", "", {}, 1, false, false},
    {FileName, "x/pic.gif", "", {}, 0, true, true},
    {FileName, "x/", "", {}, 0, true, false},
    {FileName, "x/", "", {"*"}, 1, true, false},
    // The file name is the part before the query, after its last "/".
    {FileName, "x/page.cgi?a=b/c", "", {"page.cgi"}, 0, false, true},
    {FileName, "x/a%20b.gif", "", {"a b.gif"}, 0, false, true},
    // The path is decoded and has no leading "/".
    {FilePath, "img/a%20b.gif", "", {"img/a b.gif"}, 0, false, true},
    {FilePath, "img/a%20b.gif", "", {"/img/*"}, 0, false, false},
    {FilePath, "", "", {"*"}, 0, true, false},
    // The URL is decoded; an empty path still leaves the server to test.
    {URL, "dir/my%20file.html", "", {"http://h/dir/my file.html"}, 0, false, true},
    {URL, "dir/my%20file.html", "", {"*%20*"}, 0, false, false},
    {URL, "", "", {"http://h/"}, 0, false, true},
    {URL, "", "", {"http://h/"}, 0, true, false},
    {URL, "a.html", "", {"*.html"}, 0, true, false},
    // MIME types unchanged; an empty one is false also when negated.
    {MimeType, "a", "text/html", {"text/*"}, 0, false, true},
    {MimeType, "a", "TEXT/HTML", {"text/html"}, 0, false, true},
    {MimeType, "a", "image/gif", {"text/*", "image/*"}, 1, false, true},
    {MimeType, "a", "", {"text/*"}, 0, true, false},
    {MimeType, "a", "", {}, 0, true, false},
}};

} // namespace

// Each row gets a fresh link and a fresh condition, and the row index is printed so that a failing
// case can be found.
TEST(MaskConditions, MatchTheirSubjects) {
    TDownloadProject project;
    for (size_t i = 0; i < MaskConditionCases.size(); ++i) {
        const MaskConditionCase& c = MaskConditionCases[i];
        auto link = MakeRuleLink(project, "http://h/", c.Path);
        link->ContentType = c.ContentType;
        auto condition = MakeMaskCondition(c.Kind);
        condition->Masks = c.Masks;
        condition->Operator = c.Operator;
        condition->Negate = c.Negate;
        condition->SetLink(link.get());
        condition->SetProject(&project);
        EXPECT_EQ(condition->Matches(), c.Expected) << "case " << i;
    }
}

// The unreadable mask "[a" raises EMaskError when it is tested. Under "or", the masks are tried in
// order and testing stops at the first match, so "*.gif" answers before "[a" is parsed.
TEST(MaskConditions, AnUnreadableMaskRaises) {
    TDownloadProject project;
    auto link = MakeRuleLink(project, "http://h/", "a.gif");
    TFileNameCondition condition;
    condition.Masks = {"[a"};
    condition.SetLink(link.get());
    EXPECT_THROW(condition.Matches(), EMaskError);
    // With "or" a mask that already matched ends the test before the bad one.
    condition.Masks = {"*.gif", "[a"};
    condition.Operator = 1;
    EXPECT_TRUE(condition.Matches());
}

namespace {

// Sizes are in bytes while the bounds are in KB, so 50 * 1024 lies between 10 and 100. With
// operator 0 both chosen bounds must hold, and with 1 either one is enough: 5 KB is below 100 KB,
// so it matches. A size of exactly 10 KB fails "greater than 10 KB". A size of -1 passes a maximum
// but never a minimum. The 3 GiB case checks a size beyond 32 bits.
struct SizeCase {
    int64_t Size;
    bool UseMin, UseMax;
    uint8_t Operator;
    bool Negate;
    bool Expected;
};

// Bounds: greater than 10 KB, less than 100 KB.
constexpr std::array<SizeCase, 16> SizeCases{{
    {50 * 1024, true, true, 0, false, true},
    {5 * 1024, true, true, 0, false, false},
    {200 * 1024, true, true, 0, false, false},
    {50 * 1024, true, true, 1, false, true},
    {5 * 1024, true, true, 1, false, true},
    {200 * 1024, true, true, 1, false, true},
    {10 * 1024, true, false, 0, false, false}, // the bounds themselves are outside
    {100 * 1024, false, true, 0, false, false},
    {5 * 1024, false, true, 0, false, true},
    {5 * 1024, true, false, 0, false, false},
    {5 * 1024, false, false, 0, false, false}, // no bound: false
    {5 * 1024, false, false, 0, true, true},
    {-1, false, true, 0, false, true}, // unknown size: small, never big
    {-1, true, false, 0, false, false},
    {-1, true, false, 0, true, true},
    {int64_t{3} << 30, true, false, 0, false, true}, // 3 GiB stays big
}};

} // namespace

// The same link is reused with its Size changed, while each row gets a new condition that starts
// from the same bounds.
TEST(FileSizeCondition, ComparesWithBothBounds) {
    TDownloadProject project;
    auto link = MakeRuleLink(project, "http://h/", "f.zip");
    for (size_t i = 0; i < SizeCases.size(); ++i) {
        const SizeCase& c = SizeCases[i];
        TFileSizeCondition condition;
        condition.MinKB = 10;
        condition.MaxKB = 100;
        condition.UseMin = c.UseMin;
        condition.UseMax = c.UseMax;
        condition.Operator = c.Operator;
        condition.Negate = c.Negate;
        link->Size = c.Size;
        condition.SetLink(link.get());
        EXPECT_EQ(condition.Matches(), c.Expected) << "case " << i;
    }
}

// Each class has a fixed identifier string, a phase bit set and a new unchecked state. Create must
// build an element of the same class.
TEST(Elements, PhasesAndIdentifiers) {
    struct Expected {
        std::unique_ptr<TFilterElement> Element;
        TPhaseSet Phases;
        const char* Guid;
    };
    Expected expected[] = {
        {std::make_unique<TFileSizeCondition>(), 0b110, "{BF963800-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TFilePathCondition>(), 0b111, "{BF963801-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TURLCondition>(), 0b111, "{BF963802-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TMimeTypeCondition>(), 0b110, "{BF963803-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TForceDownloadAction>(), 0b011, "{BF963804-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TExcludeAction>(), 0b011, "{BF963805-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TCopyToDirStructureKeepAction>(), 0b100,
         "{BF963806-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TCopyToDirAction>(), 0b100, "{BF963807-668A-11D4-B425-004005A1D6D9}"},
        {std::make_unique<TFileNameCondition>(), 0b111, "{BF963808-668A-11D4-B425-004005A1D6D9}"},
    };
    for (Expected& e : expected) {
        EXPECT_EQ(e.Element->GetClassID().ToString(), e.Guid);
        EXPECT_FALSE(e.Element->Enabled) << e.Guid << ": a new element is not checked";
        TPhaseSet phases = 0;
        // Conditions and actions each have their own Phases, so the element is cast to whichever
        // base it has. The reference cast throws std::bad_cast if it is neither.
        if (auto* condition = dynamic_cast<THTTPGlimarCondition*>(e.Element.get())) {
            phases = condition->Phases();
        } else {
            phases = dynamic_cast<THTTPGlimarBaseAction&>(*e.Element).Phases();
        }
        EXPECT_EQ(phases, e.Phases) << e.Guid;
        // The virtual constructor makes the same class.
        EXPECT_EQ(e.Element->Create()->GetClassID(), e.Element->GetClassID());
    }
}

// The getters must return exactly what the setters stored. Force sets only ForceDownload, and
// exclude then sets ExcludedByRule.
TEST(Actions, ForceAndExcludeSetTheLinkFlags) {
    TDownloadProject project;
    auto link = MakeRuleLink(project, "http://h/", "a.html");
    TForceDownloadAction force;
    TExcludeAction exclude;
    for (THTTPGlimarAction* action :
         {static_cast<THTTPGlimarAction*>(&force), static_cast<THTTPGlimarAction*>(&exclude)}) {
        action->SetLink(link.get());
        action->SetProject(&project);
        EXPECT_EQ(action->GetLink(), link.get());
        EXPECT_EQ(action->GetProject(), &project);
    }
    force.Run();
    EXPECT_TRUE(link->ForceDownload);
    EXPECT_FALSE(link->ExcludedByRule);
    exclude.Run();
    EXPECT_TRUE(link->ExcludedByRule);
}

namespace {

// A project whose destination holds one downloaded file of the link.
struct CopyFixture {
    // Destroying the TempHome member removes every file the test wrote.
    test::TempHome home;
    TDownloadProject project;
    std::unique_ptr<TDownloadLink> link;
    std::filesystem::path target = home.Path() / "copies";

    CopyFixture(const std::string& path, const std::string& localFileName) {
        // The destination ends in a backslash, and the local file names below use backslashes as
        // well.
        project.DestinationPath = (home.Path() / "site").string() + "\\";
        project.StartServer = "http://www.h.com/";
        link = MakeRuleLink(project, "http://www.h.com/", path, localFileName);
        WriteSource();
    }
    // The downloaded file, where the engine puts it.
    void WriteSource() {
        // The parent folders are created first because std::ofstream does not create missing
        // directories.
        const std::filesystem::path source = LinkLocalPath(*link);
        std::filesystem::create_directories(source.parent_path());
        // The content names the link's path, so each copy can be traced back to its source.
        std::ofstream(source) << "content of " << link->Path;
    }
    // Sets the target folder and binds the link and project on every call, so running twice tests
    // what happens when the copy already exists.
    void Run(TCopyToDirAction& action) {
        action.Directory = target.string();
        action.SetLink(link.get());
        action.SetProject(&project);
        action.Run();
    }
};

} // namespace

// The second run finds pic.gif already present and writes pic1.gif next to it; no third name is
// used.
TEST(Actions, CopyToDirNeverOverwrites) {
    CopyFixture fixture("img/pic.gif", "img\\pic.gif");
    TCopyToDirAction action;
    fixture.Run(action);
    fixture.Run(action);
    EXPECT_EQ(test::TempHome::ReadFile(fixture.target / "pic.gif"), "content of img/pic.gif");
    EXPECT_EQ(test::TempHome::ReadFile(fixture.target / "pic1.gif"), "content of img/pic.gif");
    EXPECT_FALSE(std::filesystem::exists(fixture.target / "pic2.gif"));
}

// Without a Directory, Run does nothing. Later, a missing source file leaves no copy and throws no
// exception.
TEST(Actions, CopyToDirWithoutFolderOrFileDoesNothing) {
    CopyFixture fixture("img/pic.gif", "img\\pic.gif");
    TCopyToDirAction action;
    action.SetLink(fixture.link.get());
    action.SetProject(&fixture.project);
    action.Run(); // no folder chosen
    fixture.link->LocalFileName = "img\\missing.gif";
    fixture.Run(action); // a failed copy is not reported
    EXPECT_FALSE(std::filesystem::exists(fixture.target / "missing.gif"));
}

// The kept path depends on the scope. Directory scope removes the link's StartDirectory "img/",
// leaving "sub/pic.gif". An empty start directory keeps the whole path. Domain scope puts the host
// folder first, and so does a link outside the start server even under server scope.
TEST(Actions, CopyKeepingThePathFollowsTheScope) {
    struct Case {
        TScope Scope;
        const char* StartDirectory;
        const char* Server;
        const char* Expected; // below the target folder
    };
    const Case cases[] = {
        {scDirectory, "img/", "http://www.h.com/", "sub/pic.gif"},
        {scDirectory, "", "http://www.h.com/", "img/sub/pic.gif"},
        {scServer, "", "http://www.h.com/", "img/sub/pic.gif"},
        {scDomain, "", "http://www.h.com/", "www.h.com/img/sub/pic.gif"},
        // Outside the scope the host's folder comes first.
        {scServer, "", "http://other.org/", "other.org/img/sub/pic.gif"},
    };
    for (const Case& c : cases) {
        CopyFixture fixture("img/sub/pic.gif", "img\\sub\\pic.gif");
        fixture.project.Scope = c.Scope;
        fixture.project.StartDomain = "h.com";
        fixture.link->StartDirectory = c.StartDirectory;
        fixture.link->SetServer(c.Server);
        // The source is written again after the link's fields change, so it exists at the local
        // path computed from the updated link.
        fixture.WriteSource();
        TCopyToDirStructureKeepAction action;
        fixture.Run(action);
        fixture.Run(action);
        const std::filesystem::path copy = fixture.target / c.Expected;
        EXPECT_EQ(test::TempHome::ReadFile(copy), "content of img/sub/pic.gif") << c.Expected;
        // Both runs end in the same folder, so the second one produces pic1.gif beside the first
        // copy.
        EXPECT_TRUE(std::filesystem::exists(copy.parent_path() / "pic1.gif")) << c.Expected;
    }
}

TEST(Actions, CopyKeepingThePathStaysInsideTheFolder) {
    // A local name that climbs with ".." must not lead outside the target folder.
    CopyFixture fixture("a/b.gif", "..\\..\\escape.gif");
    fixture.project.Scope = scServer;
    TCopyToDirStructureKeepAction action;
    fixture.Run(action);
    EXPECT_FALSE(std::filesystem::exists(fixture.home.Path() / "escape.gif"));
    // Each ".." part becomes a folder named "__" below the target.
    EXPECT_TRUE(std::filesystem::exists(fixture.target / "__" / "__" / "escape.gif"));
}

namespace {

// The clickable part of a description, as the rule dialog cuts it out.
std::string ClickablePart(TFilterElement& element) {
    const std::string description = element.GetDescription();
    // LinkStart counts from 1, and 0 means there is no clickable part. For LinkStart 30 in
    // "Filename must match the mask 'mask'", substr(29, 6) gives "'mask'".
    if (element.LinkStart() == 0) return {};
    return description.substr(static_cast<size_t>(element.LinkStart() - 1),
                              static_cast<size_t>(element.LinkLength()));
}

} // namespace

// Without masks, the description equals the template text. With masks, they are joined by " or "
// or " and " according to Operator, and a space follows the last one. Negate inserts "not ", which
// moves LinkStart from 30 to 34 and leaves the template text unchanged.
TEST(Descriptions, MaskConditionsShowTheirMasks) {
    TFileNameCondition name;
    EXPECT_EQ(name.GetTemplateText(), "Filename must match the mask 'mask'");
    EXPECT_EQ(name.GetDescription(), "Filename must match the mask 'mask'");
    EXPECT_EQ(name.LinkStart(), 30);
    EXPECT_EQ(ClickablePart(name), "'mask'");

    name.Masks = {"*.gif", "*.jpg"};
    name.Operator = 1;
    EXPECT_EQ(name.MasksText(), "*.gif or *.jpg ");
    EXPECT_EQ(name.GetDescription(), "Filename must match the mask *.gif or *.jpg ");
    EXPECT_EQ(ClickablePart(name), "*.gif or *.jpg ");
    name.Negate = true;
    name.Operator = 0;
    EXPECT_EQ(name.GetDescription(), "Filename must not match the mask *.gif and *.jpg ");
    EXPECT_EQ(name.LinkStart(), 34);
    EXPECT_EQ(ClickablePart(name), "*.gif and *.jpg ");
    EXPECT_EQ(name.GetTemplateText(), "Filename must match the mask 'mask'");
    EXPECT_EQ(name.ListCaption(), "FileName must match the following mask(s)");
    EXPECT_EQ(name.NegatedListCaption(), "FileName must not match the following mask(s)");

    struct Case {
        std::unique_ptr<THTTPGlimarMaskCondition> Condition;
        const char* Description;
        const char* Negated;
        const char* List;
    };
    Case cases[] = {
        {std::make_unique<TFilePathCondition>(),
         "Filepath (Path + Filename) must match the mask a/* ",
         "Filepath (Path + Filename) must not match the mask a/* ",
         "Filepath (Path + Filename) must match the following mask(s)"},
        {std::make_unique<TURLCondition>(), "URL must match the mask a/* ",
         "URL must not match the mask a/* ", "URL must match the following mask(s)"},
        {std::make_unique<TMimeTypeCondition>(), "Mimetype must match the mask a/* ",
         "Mimetype must not match the mask a/* ", "Mimetype must match the following mask(s)"},
    };
    // The other three mask conditions differ only in their subject words, and their clickable part
    // is the mask text whether negated or not.
    for (Case& c : cases) {
        c.Condition->Masks = {"a/*"};
        EXPECT_EQ(c.Condition->GetDescription(), c.Description);
        EXPECT_EQ(ClickablePart(*c.Condition), "a/* ");
        EXPECT_EQ(c.Condition->ListCaption(), c.List);
        c.Condition->Negate = true;
        EXPECT_EQ(c.Condition->GetDescription(), c.Negated);
        EXPECT_EQ(ClickablePart(*c.Condition), "a/* ");
    }
}

// Without any bound, the placeholder stays even when negated. With bounds, the maximum is shown
// before the minimum, joined by "and" or "or" according to Operator. ValuesLength 20 is the length
// of "< 100 KB and > 10 KB": 8 + 5 + 7.
TEST(Descriptions, FileSizeShowsItsBounds) {
    TFileSizeCondition size;
    EXPECT_EQ(size.GetTemplateText(), "Filesize must be '...'");
    EXPECT_EQ(size.GetDescription(), "Filesize must be '...'");
    EXPECT_EQ(ClickablePart(size), "'...'");
    size.Negate = true; // without a bound the placeholder stays in the plain form
    EXPECT_EQ(size.GetDescription(), "Filesize must be '...'");
    EXPECT_EQ(ClickablePart(size), "'...'");

    size.MinKB = 10;
    size.MaxKB = 100;
    size.UseMin = true;
    // Negate with only the minimum in use gives "must not be > 10 KB".
    EXPECT_EQ(size.GetDescription(), "Filesize must not be > 10 KB");
    EXPECT_EQ(ClickablePart(size), "> 10 KB");
    size.UseMax = true;
    size.Negate = false;
    EXPECT_EQ(size.GetDescription(), "Filesize must be < 100 KB and > 10 KB");
    EXPECT_EQ(size.ValuesLength, 20);
    EXPECT_EQ(ClickablePart(size), "< 100 KB and > 10 KB");
    size.Operator = 1;
    size.UseMin = false;
    EXPECT_EQ(size.GetDescription(), "Filesize must be < 100 KB");
    size.UseMin = true;
    EXPECT_EQ(ClickablePart(size), "< 100 KB or > 10 KB");
}

// Force and exclude have no clickable part, so both LinkStart and LinkLength are 0. The copy
// actions show "'...'" until Directory is set; after that the folder itself is clickable, and the
// template text stays the same.
TEST(Descriptions, ActionsShowTheirFolderOrNothing) {
    TForceDownloadAction force;
    TExcludeAction exclude;
    EXPECT_EQ(force.GetTemplateText(), "Force download of this file");
    EXPECT_EQ(force.GetDescription(), "Force download of this file");
    EXPECT_EQ(exclude.GetDescription(), "Exclude file from download");
    for (TFilterElement* action :
         {static_cast<TFilterElement*>(&force), static_cast<TFilterElement*>(&exclude)}) {
        EXPECT_EQ(action->LinkStart(), 0);
        EXPECT_EQ(action->LinkLength(), 0);
    }

    TCopyToDirAction copy;
    TCopyToDirStructureKeepAction keep;
    EXPECT_EQ(copy.GetDescription(), "Copy file to directory '...'");
    EXPECT_EQ(ClickablePart(copy), "'...'");
    EXPECT_EQ(keep.GetDescription(), "Copy file to directory '...' but keep the path to that file");
    EXPECT_EQ(ClickablePart(keep), "'...'");
    copy.Directory = keep.Directory = "/srv/copies";
    EXPECT_EQ(copy.GetTemplateText(), "Copy file to directory '...'");
    EXPECT_EQ(copy.GetDescription(), "Copy file to directory /srv/copies");
    EXPECT_EQ(ClickablePart(copy), "/srv/copies");
    EXPECT_EQ(keep.GetDescription(),
              "Copy file to directory /srv/copies but keep the path to that file");
    EXPECT_EQ(ClickablePart(keep), "/srv/copies");
}

// Assign copies every setting except Enabled, so the copied size condition matches the original's
// description but stays unchecked. Assigning an element of another class throws Exception.
TEST(Elements, AssignCopiesValuesButNotTheCheckMark) {
    TFileSizeCondition size;
    size.Enabled = true;
    size.Negate = true;
    size.Operator = 1;
    size.MinKB = 3;
    size.MaxKB = 4;
    size.UseMin = size.UseMax = true;
    TFileSizeCondition sizeCopy;
    sizeCopy.Assign(size);
    EXPECT_FALSE(sizeCopy.Enabled);
    EXPECT_EQ(sizeCopy.GetDescription(), size.GetDescription());

    TURLCondition url;
    url.Masks = {"a", "b"};
    url.Negate = true;
    TURLCondition urlCopy;
    urlCopy.Assign(url);
    EXPECT_EQ(urlCopy.Masks, url.Masks);
    EXPECT_TRUE(urlCopy.Negate);

    TCopyToDirStructureKeepAction keep;
    keep.Directory = "/x";
    TCopyToDirStructureKeepAction keepCopy;
    keepCopy.Assign(keep);
    EXPECT_EQ(keepCopy.Directory, "/x");

    // Elements of different classes do not mix.
    EXPECT_THROW(urlCopy.Assign(TFilePathCondition()), Exception);
    EXPECT_THROW(keepCopy.Assign(TCopyToDirAction()), Exception);
}
