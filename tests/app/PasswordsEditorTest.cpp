#include "app/PasswordsEditor.h"

#include "platform/Paths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::app;

namespace {

constexpr const char* kReadError =
    "Cannot open Passwordlist please ensure that no other instance of HTTP Glimar is Saving!";
constexpr const char* kWriteError =
    "Cannot save Passwordlist please ensure that no other instance of HTTP Glimar is Saving!";

struct PasswordsEditorTest : ::testing::Test {
    test::TempHome home;
    std::filesystem::path file = home.Path() / "passwords.lst";

    void WriteList(std::initializer_list<TPassWordEntry> entries) {
        TPassWordList list;
        for (const TPassWordEntry& e : entries)
            list.Add(e.URL, e.UserName, e.Password);
        list.SaveToFile(SystemPathText(file));
    }
    std::vector<std::string> StoredUsers() {
        TPassWordList list;
        list.LoadFromFile(SystemPathText(file));
        std::vector<std::string> users;
        for (size_t i = 0; i < list.Count(); ++i)
            users.push_back(list[i].URL + " " + list[i].UserName + " " + list[i].Password);
        return users;
    }
};

} // namespace

TEST_F(PasswordsEditorTest, EditsItsCopyAndWritesTheFileOnlyOnSave) {
    WriteList({{"http://a/", "ann", "secret"}, {"http://b/x/", "bob", "pw"}});
    TPasswordsEditor editor; // the data home's list
    ASSERT_FALSE(editor.Load());
    ASSERT_EQ(editor.Count(), 2u);
    EXPECT_EQ(editor.Row(0).URL, "http://a/");
    EXPECT_EQ(editor.Row(0).UserName, "ann");
    EXPECT_EQ(editor.Row(0).MaskedPassword, "******");

    EXPECT_EQ(editor.Add("http://c/", "cid", "pässwort"), 2u);
    EXPECT_EQ(editor.Row(2).MaskedPassword, "********") << "one star per character";
    editor.Select(0);
    EXPECT_TRUE(editor.Apply("http://a/new/", "anna", "s2"));
    editor.Select(1);
    EXPECT_TRUE(editor.Delete());
    EXPECT_FALSE(editor.Selected());

    // Nothing reached the file yet: a dialog closed with Cancel saves nothing.
    EXPECT_EQ(StoredUsers(),
              (std::vector<std::string>{"http://a/ ann secret", "http://b/x/ bob pw"}));
    ASSERT_FALSE(editor.Save());
    EXPECT_EQ(StoredUsers(),
              (std::vector<std::string>{"http://a/new/ anna s2", "http://c/ cid pässwort"}));
}

TEST_F(PasswordsEditorTest, ApplyAndDeleteNeedASelectedRow) {
    TPasswordsEditor editor(file);
    ASSERT_FALSE(editor.Load()) << "no list yet is an empty list";
    editor.Add("http://a/", "ann", "x");
    EXPECT_FALSE(editor.CanApply());
    EXPECT_FALSE(editor.CanDelete());
    EXPECT_FALSE(editor.Apply("http://z/", "z", "z"));
    EXPECT_FALSE(editor.Delete());
    editor.Select(5); // outside the list
    EXPECT_FALSE(editor.Selected());
    editor.Select(0);
    EXPECT_TRUE(editor.CanApply());
    EXPECT_TRUE(editor.CanDelete());
    EXPECT_EQ(editor.Entry(0).URL, "http://a/");
}

TEST_F(PasswordsEditorTest, AReadErrorKeepsWhatWasReadAndGivesTheProgramsText) {
    WriteList({{"http://a/", "ann", "secret"}, {"http://b/", "bob", "pw"}});
    std::string bytes = test::TempHome::ReadFile(file);
    bytes.resize(bytes.size() - 3); // the second entry is cut short
    home.WriteFile("passwords.lst", bytes);

    TPasswordsEditor editor(file);
    const std::optional<std::string> error = editor.Load();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, kReadError);
    ASSERT_EQ(editor.Count(), 1u);
    EXPECT_EQ(editor.Row(0).UserName, "ann");
}

TEST_F(PasswordsEditorTest, AWriteErrorGivesTheProgramsTextAndKeepsTheList) {
    TPasswordsEditor editor(home.Path() / "no such folder" / "passwords.lst");
    editor.Add("http://a/", "ann", "x");
    const std::optional<std::string> error = editor.Save();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, kWriteError);
    EXPECT_EQ(editor.Count(), 1u);
}
