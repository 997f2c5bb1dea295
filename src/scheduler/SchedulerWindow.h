#pragma once
// The scheduler's window: the planned entries, and fields to plan the project the program
// handed over. Widgets only; the decisions are in SchedulerCore and SchedulePlan.
#include <QWidget>
#include <string>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace glimar::scheduler {

class TSchedulerWindow : public QWidget {
public:
    TSchedulerWindow();
    // Shows the plan file as it is now.
    void Refresh();
    // A project to plan: its path in the fields, the window brought forward.
    void PlanProject(const std::string& treePath);

private:
    void AddPlanned();
    QTreeWidget* entries_;
    QLabel* path_;
    QDateTimeEdit* when_;
    QLineEdit* every_;
    QPushButton* add_;
    QPushButton* remove_;
    QLabel* message_;
    std::string treePath_;
};

} // namespace glimar::scheduler
