#pragma once
// The bookmark and favourite menus: the imported tree drawn below a menu's first entry (its
// update command). Every entry is named by its caption; choosing a bookmark hands its caption
// and URL on.
#include "app/BookmarkImport.h"

#include <functional>
#include <string>

class QMenu;

namespace glimar::gui {

using TBookmarkChosen = std::function<void(const std::string& caption, const std::string& url)>;

// Replaces everything below the menu's first entry by a separator and the tree: a folder as
// a sub-menu, a bookmark as an entry with its URL as tool tip.
void FillBookmarkMenu(QMenu* menu, const app::TBookmarkEntry& tree, const TBookmarkChosen& chosen);

} // namespace glimar::gui
