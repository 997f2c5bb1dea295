/*
 * Checks the program's setup under a real TGlimarApplication: the window icon renders at 16 to 256
 * pixels, and the desktop file name equals AppId, whose desktop entry, metainfo template and SVG
 * icon exist in the data folder beside the test data.
 */
#include "gui/Application.h"

#include <QFile>
#include <QtTest>

using namespace glimar::gui;

// Runs under the program's own application object, which the constructor sets up.
class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void TheWindowsCarryTheProgramIconWithoutAnInstalledTheme() {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256}) {
            const QPixmap pixmap = icon.pixmap(QSize(size, size));
            QVERIFY(!pixmap.isNull());
            QCOMPARE(pixmap.size(), QSize(size, size));
        }
    }

    void NamesTheMenuEntryThatTheDataFolderInstalls() {
        QCOMPARE(QGuiApplication::desktopFileName(), QString(AppId));
        const QString data = QString(GLIMAR_TEST_DATA_DIR) + "/../data/";
        QVERIFY(QFile::exists(data + AppId + ".desktop"));
        QVERIFY(QFile::exists(data + AppId + ".metainfo.xml.in"));
        QVERIFY(QFile::exists(data + "icons/" + AppId + ".svg"));
    }
};

// The application object is built before qExec, since the slots read its icon and desktop file
// name.
int main(int argc, char** argv) {
    TGlimarApplication application(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
