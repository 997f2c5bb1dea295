/*
 * Checks that ConfirmName consults the question object only for names that do not look like file
 * names, and how the answer becomes true, false or an EAbort. A scripted question object records
 * each question and always returns one fixed answer.
 */
#include "platform/Questions.h"

#include "base/Exception.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace glimar {

namespace {

class ScriptedQuestions : public IQuestions {
public:
    explicit ScriptedQuestions(TAnswer answer) : answer_(answer) {}
    // Records the text so that each case can check whether the question was asked, and with which
    // words.
    TAnswer AskYesNoCancel(const std::string& question) override {
        asked.push_back(question);
        return answer_;
    }
    std::vector<std::string> asked;

private:
    TAnswer answer_;
};

} // namespace

TEST(Questions, ConfirmNameAsksOnlyForNamesThatDoNotLookLikeFiles) {
    struct Case {
        std::string_view name;
        TAnswer answer;
        bool asks;
        std::optional<bool> result; // empty: the operation is aborted
    };
    // The first case answers Cancel, which throws when asked, so its true result shows the
    // question was skipped. Cancel on a question that is asked throws EAbort.
    static const Case cases[] = {
        {"index.html", TAnswer::Cancel, false, true},
        {"folder", TAnswer::Yes, true, true},
        {"dir\\a.b", TAnswer::No, true, false},
        {"folder", TAnswer::Cancel, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedQuestions questions(c.answer);
        if (c.result) {
            EXPECT_EQ(ConfirmName(c.name, "Really?", questions), *c.result);
        } else {
            EXPECT_THROW(ConfirmName(c.name, "Really?", questions), EAbort);
        }
        EXPECT_EQ(questions.asked,
                  c.asks ? std::vector<std::string>{"Really?"} : std::vector<std::string>{});
    }
}

} // namespace glimar
