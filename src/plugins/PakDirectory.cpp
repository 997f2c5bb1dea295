/*
 * Looks up directory entries by exact name and removes them by index, throwing Exception for an
 * index outside the list.
 */
#include "plugins/PakDirectory.h"

#include "base/Exception.h"

namespace glimar {

int TkypPakDirectory::Find(std::string_view name) const {
    // A linear search: among duplicate names, the lowest index wins.
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].Name == name) return static_cast<int>(i);
    }
    return -1;
}

void TkypPakDirectory::Delete(size_t index) {
    if (index >= items_.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace glimar
