/*
 * Decides whether a name may be used: a name that has a dot and no backslash passes at once; any
 * other asks the user, and Cancel throws EAbort.
 */
#include "platform/Questions.h"

#include "base/Exception.h"

namespace glimar {

bool ConfirmName(std::string_view name, const std::string& question, IQuestions& questions) {
    const bool looksLikeFileName =
        name.find('.') != std::string_view::npos && name.find('\\') == std::string_view::npos;
    if (looksLikeFileName) return true;
    switch (questions.AskYesNoCancel(question)) {
    case TAnswer::Yes:
        return true;
    case TAnswer::No:
        return false;
    case TAnswer::Cancel:
        break;
    }
    throw EAbort();
}

} // namespace glimar
