#include "gui/WidgetDialogs.h"

#include <QtTest>

using namespace glimar::gui;

class WidgetDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void TurnsTheProgramsFilterFormIntoAFileDialogFilter() {
        const struct {
            const char* filter;
            const char* qt;
        } cases[] = {
            {"Log-Files (*.log)|*.log", "Log-Files (*.log)"},
            {"Log-Files (*.log)|*.log|All (*.*)|*.*", "Log-Files (*.log);;All (*.*)"},
            {"Pages|*.htm;*.html", "Pages (*.htm *.html)"},
            {"", ""},
        };
        for (const auto& c : cases)
            QCOMPARE(QtFileFilter(c.filter), QString(c.qt));
    }
};

QTEST_MAIN(WidgetDialogsTest)
#include "WidgetDialogsTest.moc"
