#include "gui/Placement.h"

#include "platform/Paths.h"

#include <QSettings>
#include <QWidget>

namespace glimar::gui {

namespace {

// Each window under its class name, as the windows' object names are.
QString Key(const QWidget& window, const QString& name) {
    return window.objectName() + "/" + name;
}

QSettings Stored() {
    return QSettings(QString::fromStdString((DataHome() / "placement.ini").string()),
                     QSettings::IniFormat);
}

} // namespace

void RestorePlacement(QWidget& window) {
    const QByteArray geometry = Stored().value(Key(window, "Geometry")).toByteArray();
    if (!geometry.isEmpty()) window.restoreGeometry(geometry);
}

void SavePlacement(const QWidget& window) {
    Stored().setValue(Key(window, "Geometry"), window.saveGeometry());
}

QString StoredText(const QWidget& window, const QString& name) {
    return Stored().value(Key(window, name)).toString();
}

void StoreText(const QWidget& window, const QString& name, const QString& text) {
    Stored().setValue(Key(window, name), text);
}

} // namespace glimar::gui
