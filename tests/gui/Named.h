#pragma once
// Finds a window's controls the way assistive technology does: by accessible name.
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

namespace glimar::test {

// The one control of that kind and name below root; null when there is none or several.
template <typename Widget>
Widget* Named(QWidget* root, const QString& name) {
    Widget* found = nullptr;
    for (Widget* widget : root->findChildren<Widget*>()) {
        if (widget->accessibleName() != name) continue;
        if (found) return nullptr;
        found = widget;
    }
    return found;
}

} // namespace glimar::test
