#pragma once
// The one door through which the program asks the user something. The GUI answers with
// dialogs; tests and the terminal front end answer from a script.
#include <string>

namespace glimar {

enum class TAnswer { Yes, No, Cancel };

class IQuestions {
public:
    virtual ~IQuestions() = default;
    // Asks `question` with the buttons Yes, No and Cancel.
    virtual TAnswer AskYesNoCancel(const std::string& question) = 0;
};

} // namespace glimar
