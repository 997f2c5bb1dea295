/*
 * Modal login prompt with realm, URL, user-name and password fields, and a bar that a timer moves
 * on one step per tick; when the bar wraps back to zero, the dialog rejects itself. Editing either
 * field sets typed_ and stops the timer. showEvent starts the countdown only while nothing has
 * been typed, so once the user types, the prompt waits for them.
 */
#include "gui/CredentialsDialog.h"

#include "gui/Translation.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace glimar::gui {

TfmAuthorization::TfmAuthorization(const QString& realm, const QString& url, QWidget* parent,
                                   std::chrono::milliseconds tick)
    : QDialog(parent) {
    setObjectName("TfmAuthorization");
    setWindowTitle("Authorization required");
    setAccessibleName("Authorization required");
    SetTag(this, 2250);
    setModal(true);

    auto* realmText = new QLabel(realm, this);
    realmText->setObjectName("Realm");
    auto* urlText = new QLabel(url, this);
    urlText->setObjectName("URL");
    urlText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    userName_ = new QLineEdit(this);
    userName_->setObjectName("edUserName");
    password_ = new QLineEdit(this);
    password_->setObjectName("edPassword");
    password_->setEchoMode(QLineEdit::Password);
    bar_ = new QProgressBar(this);
    // The bar counts from 0 towards Steps; Tick ends the countdown by wrapping to 0, not by
    // reaching Steps, so the full value is never drawn.
    bar_->setRange(0, Steps);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setAccessibleName("Time left");

    auto* form = new QFormLayout;
    form->addRow(LabelFor(realmText, "Realm:", 2251), realmText);
    form->addRow(LabelFor(urlText, "URL:", 2252), urlText);
    form->addRow(LabelFor(userName_, "&Username:", 2253), userName_);
    form->addRow(LabelFor(password_, "&Password:", 2254), password_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    Caption(ok, 2255);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("C&ancel", QDialogButtonBox::RejectRole);
    Caption(cancel, 2257);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(bar_);
    layout->addWidget(buttons);
    // Tab runs from the user name to the password, OK and Cancel; the realm and URL labels are not
    // in the chain.
    setTabOrder(userName_, password_);
    setTabOrder(password_, ok);
    setTabOrder(ok, cancel);
    userName_->setFocus();

    // With the default tick of 100 ms, the 100 steps give the user about ten seconds before the
    // prompt cancels.
    timer_ = new QTimer(this);
    timer_->setInterval(tick);
    connect(timer_, &QTimer::timeout, this, &TfmAuthorization::Tick);
    // Whoever types is answering: the prompt waits for them.
    connect(userName_, &QLineEdit::textEdited, this, &TfmAuthorization::StopCountdown);
    connect(password_, &QLineEdit::textEdited, this, &TfmAuthorization::StopCountdown);
}

QString TfmAuthorization::UserName() const {
    return userName_->text();
}

QString TfmAuthorization::Password() const {
    return password_->text();
}

bool TfmAuthorization::CountingDown() const {
    return timer_->isActive();
}

int TfmAuthorization::Step() const {
    return bar_->value();
}

void TfmAuthorization::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A second show while counting does not restart the interval, and once the user has typed the
    // timer does not start again.
    if (!typed_ && !timer_->isActive()) timer_->start();
}

void TfmAuthorization::Tick() {
    // The step wraps at Steps: from 99, (99 + 1) % 100 is 0, which stops the timer and rejects, so
    // an empty bar takes Steps ticks to cancel.
    const int next = (bar_->value() + 1) % Steps;
    bar_->setValue(next);
    if (next == 0) {
        timer_->stop();
        reject();
    }
}

void TfmAuthorization::StopCountdown() {
    // typed_ stays set, so hiding the dialog and showing it again does not resume the countdown.
    typed_ = true;
    timer_->stop();
}

} // namespace glimar::gui
