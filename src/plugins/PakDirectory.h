#pragma once
// The directory of a plug-in data archive: its entries in order.
#include "plugins/PakDirectoryItem.h"

#include <string_view>
#include <vector>

namespace glimar {

class TkypPakDirectory {
public:
    size_t Count() const { return items_.size(); }
    TkypPakDirectoryItem& Items(size_t index) { return items_.at(index); }
    const TkypPakDirectoryItem& Items(size_t index) const { return items_.at(index); }
    // The first entry whose name equals `name` exactly (case-sensitive), or -1.
    int Find(std::string_view name) const;
    void Add(TkypPakDirectoryItem item) { items_.push_back(std::move(item)); }
    void Delete(size_t index);
    void Clear() { items_.clear(); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TkypPakDirectoryItem> items_;
};

} // namespace glimar
