#include "gui/Placement.h"

#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

#include <QSettings>
#include <QWidget>
#include <filesystem>
#include <system_error>

namespace glimar::gui {

namespace {

// Each window under its class name, as the windows' object names are.
QString Key(const QWidget& window, const QString& name) {
    return window.objectName() + "/" + name;
}

std::filesystem::path StoredFile() {
    return DataHome() / "placement.ini";
}

QSettings Stored() {
    return QSettings(QString::fromStdString(StoredFile().string()), QSettings::IniFormat);
}

// The toolkit writes the file in its own way; it is made private before (the toolkit keeps an
// existing file's rights) and after, so it is the user's alone whichever way was taken.
void Store(const QWidget& window, const QString& name, const QVariant& value) {
    const std::filesystem::path file = StoredFile();
    ForcePrivateDirectories(file.parent_path().string());
    try {
        AppendPrivateFile(file, "");
    } catch (const EStreamError&) {
        // QSettings reports nothing either: a placement that cannot be kept is lost.
    }
    {
        QSettings settings = Stored();
        settings.setValue(Key(window, name), value);
    }
    std::error_code ignored;
    std::filesystem::permissions(
        file, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
        std::filesystem::perm_options::remove, ignored);
}

} // namespace

void RestorePlacement(QWidget& window) {
    const QByteArray geometry = Stored().value(Key(window, "Geometry")).toByteArray();
    if (!geometry.isEmpty()) window.restoreGeometry(geometry);
}

void SavePlacement(const QWidget& window) {
    Store(window, "Geometry", window.saveGeometry());
}

QString StoredText(const QWidget& window, const QString& name) {
    return Stored().value(Key(window, name)).toString();
}

void StoreText(const QWidget& window, const QString& name, const QString& text) {
    Store(window, name, text);
}

} // namespace glimar::gui
