#pragma once
// The one door through which the program asks the user something. The GUI answers with
// dialogs; tests and the terminal front end answer from a script.
#include <string>
#include <string_view>

namespace glimar {

enum class TAnswer { Yes, No, Cancel };

class IQuestions {
public:
    virtual ~IQuestions() = default;
    // Asks `question` with the buttons Yes, No and Cancel.
    virtual TAnswer AskYesNoCancel(const std::string& question) = 0;
};

// True without asking when `name` looks like a file name (has a "." and no "\");
// otherwise asks `question`: Yes gives true, No false, Cancel raises EAbort.
bool ConfirmName(std::string_view name, const std::string& question, IQuestions& questions);

} // namespace glimar
