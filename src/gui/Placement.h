#pragma once
// Where the smaller windows were last, and the links dialog's mask: Qt's own settings in
// "placement.ini" in the data home, one group per window, so they open where the user left
// them in the next program run too.
#include <QString>

class QWidget;

namespace glimar::gui {

void RestorePlacement(QWidget& window);
void SavePlacement(const QWidget& window);
// A text a window keeps, such as "edMask.Text".
QString StoredText(const QWidget& window, const QString& name);
void StoreText(const QWidget& window, const QString& name, const QString& text);

} // namespace glimar::gui
