#pragma once
// The stand-in for the Windows registry, where other browsers once kept their profiles and
// install folders. Linux has no registry: every key reads as missing, so a value is an empty
// text and a key has no sub-keys, and the callers fall back to their own defaults.
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

enum class TRegistryRoot { CurrentUser, LocalMachine };

// The text value `name` of `key` ("Software\\Vendor\\Product"); empty when either is missing.
std::string ReadRegistryString(TRegistryRoot root, std::string_view key, std::string_view name);
// The names of the sub-keys of `key`; empty when it is missing.
std::vector<std::string> RegistrySubKeys(TRegistryRoot root, std::string_view key);

} // namespace glimar
