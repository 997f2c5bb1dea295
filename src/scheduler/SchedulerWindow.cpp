/*
 * Shows the plan file as a list and lets the user plan the project the program handed over. The
 * window keeps no copy of the plan: Refresh, Remove and AddPlanned each read the file fresh, and
 * Remove and Add write it back, so changes made meanwhile by the service or the command line are
 * not overwritten. Add stays disabled until PlanProject has supplied a tree path.
 */
#include "scheduler/SchedulerWindow.h"

#include "base/FailureText.h"
#include "scheduler/SchedulePlan.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace glimar::scheduler {

namespace {

// Sets the name screen readers and UI tests find the widget by, and returns it so creating, naming
// and storing fit in one expression.
template <typename Widget>
Widget* Named(Widget* widget, const QString& name) {
    widget->setAccessibleName(name);
    return widget;
}

} // namespace

TSchedulerWindow::TSchedulerWindow() {
    setWindowTitle("HTTP Glimar Scheduler");
    resize(620, 420);
    auto* layout = new QVBoxLayout(this);
    entries_ = Named(new QTreeWidget, "Planned entries");
    entries_->setHeaderLabels({"Id", "Next", "Repeat", "Project"});
    entries_->setRootIsDecorated(false);
    layout->addWidget(entries_);
    remove_ = Named(new QPushButton("Remove"), "Remove");
    layout->addWidget(remove_);

    auto* form = new QFormLayout;
    path_ = Named(new QLabel("(none handed over)"), "Project");
    when_ = Named(new QDateTimeEdit(QDateTime::currentDateTime()), "At");
    when_->setDisplayFormat("yyyy-MM-dd HH:mm");
    every_ = Named(new QLineEdit, "Every");
    every_->setPlaceholderText("once, or like 90m, 12h, 1d");
    form->addRow("Project", path_);
    form->addRow("At", when_);
    form->addRow("Every", every_);
    layout->addLayout(form);
    add_ = Named(new QPushButton("Add"), "Add");
    add_->setEnabled(false);
    layout->addWidget(add_);
    message_ = Named(new QLabel, "Message");
    layout->addWidget(message_);

    connect(add_, &QPushButton::clicked, this, [this] { AddPlanned(); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* item = entries_->currentItem();
        if (!item) return;
        TPlan plan = ReadPlan(PlanFileName());
        // The id is the first column's text; if that entry is already gone, say handed over
        // meanwhile, the plan is written back unchanged.
        plan.Remove(item->text(0).toInt());
        try {
            WritePlan(plan, PlanFileName());
        } catch (const std::exception& error) {
            message_->setText(QString::fromStdString(FailureReason(error)));
        }
        Refresh();
    });
    Refresh();
}

void TSchedulerWindow::Refresh() {
    const TPlan plan = ReadPlan(PlanFileName());
    entries_->clear();
    for (const TPlanEntry& entry : plan.Entries) {
        entries_->addTopLevelItem(new QTreeWidgetItem(
            {QString::number(entry.Id), QString::fromStdString(TimeText(entry.Next)),
             entry.RepeatSeconds ? QString::fromStdString(IntervalText(entry.RepeatSeconds))
                                 : QString("once"),
             QString::fromStdString(entry.TreePath)}));
    }
    // Only the first problem is shown, and an earlier message stays when there is none.
    if (!plan.Problems.empty()) message_->setText(QString::fromStdString(plan.Problems.front()));
}

void TSchedulerWindow::PlanProject(const std::string& treePath) {
    treePath_ = treePath;
    path_->setText(QString::fromStdString(treePath));
    // treePath_ is what AddPlanned will plan; the calls below bring the window forward even when
    // hidden.
    add_->setEnabled(true);
    show();
    raise();
    activateWindow();
}

void TSchedulerWindow::AddPlanned() {
    const std::string every = every_->text().trimmed().toStdString();
    // An empty Every field keeps 0, which means once.
    std::optional<int64_t> repeat = 0;
    if (!every.empty() && !(repeat = ParseInterval(every))) {
        message_->setText("\"" + QString::fromStdString(every) +
                          "\" is not an interval: use a number with m, h or d.");
        return;
    }
    TPlan plan = ReadPlan(PlanFileName());
    // The edit's local time becomes seconds since 1970, the scale of TPlanEntry::Next.
    const int id = plan.Add(treePath_, when_->dateTime().toSecsSinceEpoch(), *repeat);
    try {
        WritePlan(plan, PlanFileName());
        message_->setText("Entry " + QString::number(id) + " added.");
        // Disabled only after a successful write, so a second click cannot add the same handed
        // project twice, while a failed write leaves Add ready to retry.
        add_->setEnabled(false);
    } catch (const std::exception& error) {
        message_->setText(QString::fromStdString(FailureReason(error)));
    }
    Refresh();
}

} // namespace glimar::scheduler
