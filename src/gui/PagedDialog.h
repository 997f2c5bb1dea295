#pragma once
// The frame of a dialog whose pages are chosen from a tree beside them: the tree, the pages
// and the OK and Cancel buttons below, captioned from the language by their tags.
#include <QDialog>

class QStackedWidget;
class QTreeWidget;

namespace glimar::gui {

// Lays the dialog out around its page tree and pages (whose tree items carry their page
// index as user data) and gives it its OK and Cancel buttons.
void LayOutPagedDialog(QDialog& dialog, QTreeWidget& pages, QStackedWidget& stack, int okTag,
                       int cancelTag);

} // namespace glimar::gui
