/*
 * Builds the modal About dialog: the program name in a bold font half again as large as the
 * label's own, a version line from the build constant GLIMAR_VERSION, a wrapped description, the
 * licence line and an OK button, stacked in that order in one vertical layout. Every widget is
 * made with the dialog as parent and goes with it.
 */
#include "gui/AboutBox.h"

#include "gui/Translation.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimar::gui {

// An empty build constant gives a sentence saying no licence is stated; any other value follows
// "Licence: ", so a constant MIT reads "Licence: MIT".
QString TAboutBox::LicenceText() {
    const QString licence = QStringLiteral(GLIMAR_LICENCE);
    return licence.isEmpty() ? QStringLiteral("No licence has been stated for this program.")
                             : QStringLiteral("Licence: ") + licence;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("TAboutBox");
    setWindowTitle("About");
    setAccessibleName("About");
    SetTag(this, 2285);
    setModal(true);

    auto* name = new QLabel("HTTP Glimar", this);
    name->setObjectName("ProgramName");
    QFont bigger = name->font();
    // Scaling the label's own size keeps the name in step with the user's font: 10 pt becomes 15
    // pt.
    bigger.setPointSizeF(bigger.pointSizeF() * 1.5);
    bigger.setBold(true);
    name->setFont(bigger);
    name->setAccessibleName("HTTP Glimar");
    auto* version = new QLabel(QStringLiteral("Version ") + QStringLiteral(GLIMAR_VERSION), this);
    version->setObjectName("Version");
    version->setAccessibleName(version->text());
    auto* what = new QLabel("A website downloader: copies web sites to your disk for offline "
                            "browsing, mirroring or a look at their structure.",
                            this);
    what->setWordWrap(true);
    Caption(what, 2286);
    auto* licence = new QLabel(LicenceText(), this);
    licence->setObjectName("Licence");
    licence->setWordWrap(true);
    licence->setAccessibleName("Licence");

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    Caption(ok, 2287);
    ok->setDefault(true);
    // Only accepted is wired, since the box holds no reject-role button; Escape still closes the
    // dialog through QDialog's own reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(what);
    layout->addWidget(licence);
    layout->addWidget(buttons);
}

} // namespace glimar::gui
