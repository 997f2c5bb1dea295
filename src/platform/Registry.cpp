/*
 * Returns empty results for every registry query, whatever the root, key or name.
 */
#include "platform/Registry.h"

namespace glimar {

std::string ReadRegistryString(TRegistryRoot, std::string_view, std::string_view) {
    return {};
}

std::vector<std::string> RegistrySubKeys(TRegistryRoot, std::string_view) {
    return {};
}

} // namespace glimar
