#include "gui/BookmarkMenus.h"

#include "gui/Translation.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>

namespace glimar::gui {

namespace {

// A caption shown as written: an "&" in a title is no mnemonic.
QString Shown(const std::string& caption) {
    return QString::fromStdString(caption).replace('&', "&&");
}

void AddEntries(QMenu* menu, const app::TBookmarkEntry& folder, const TBookmarkChosen& chosen) {
    menu->setToolTipsVisible(true);
    for (const app::TBookmarkEntry& entry : folder.Entries) {
        if (entry.Folder) {
            QMenu* sub = menu->addMenu(QApplication::style()->standardIcon(QStyle::SP_DirIcon),
                                       Shown(entry.Caption));
            sub->setAccessibleName(QString::fromStdString(entry.Caption));
            AddEntries(sub, entry, chosen);
            continue;
        }
        QAction* action = menu->addAction(Shown(entry.Caption));
        action->setToolTip(QString::fromStdString(entry.URL));
        QObject::connect(
            action, &QAction::triggered, menu,
            [chosen, caption = entry.Caption, url = entry.URL] { chosen(caption, url); });
    }
}

} // namespace

void FillBookmarkMenu(QMenu* menu, const app::TBookmarkEntry& tree, const TBookmarkChosen& chosen) {
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 1; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        // Entries and sub-menus made here belong to the menu; the first is the window's.
        if (QMenu* sub = actions[i]->menu())
            delete sub; // and its entry with it
        else if (actions[i]->parent() == menu)
            delete actions[i];
    }
    menu->addSeparator();
    AddEntries(menu, tree, chosen);
}

} // namespace glimar::gui
