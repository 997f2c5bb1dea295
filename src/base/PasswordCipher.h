#pragma once
// How passwords are kept in the project files, the password list and the settings file:
// Blowfish in 8-bit CFB mode under a key fixed in the program, then Base64. This hides a
// password from a casual look at a file; it is no protection against anyone who has this
// program.
#include <string>
#include <string_view>

namespace glimar {

// The empty password gives the empty text.
std::string EncipherPassword(std::string_view password);

// The reverse. Text that is not valid Base64 (a damaged or hand-edited file) gives the
// empty password instead of an error: the readers of these files then carry on as for an
// entry without a password, so one bad entry costs a login, never the rest of the file.
std::string DecipherPassword(std::string_view stored);

} // namespace glimar
