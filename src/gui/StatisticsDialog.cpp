/*
 * Shows a modal grid of caption and value rows taken from app::StatisticsLines for the project it
 * is given. The constructor builds one row per line and keeps the value labels in values_.
 * ShowValues re-reads the lines to refresh the value texts, and Reset clears the project's
 * statistics, sets reset_ and refreshes.
 */
#include "gui/StatisticsDialog.h"

#include "app/ProjectStatistics.h"
#include "gui/Translation.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimar::gui {

namespace {

// Caption tags run from here, one per row: the first row gets 2831 and the fifth gets 2835.
constexpr int kFirstCaptionTag = 2831;
// Room between the widest caption and the values, and after the widest value.
constexpr int kValueGap = 30;
constexpr int kValueMargin = 5;

} // namespace

TfmProjectInformation::TfmProjectInformation(TDownloadProject& project, QWidget* parent)
    : QDialog(parent), project_(project) {
    setObjectName("TfmProjectInformation");
    setWindowTitle(" Statistik zum Projekt");
    setAccessibleName("Statistik zum Projekt");
    SetTag(this, 2830);
    setModal(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kValueGap);
    // Each line pairs a caption (first) with its value text (second); ShowValues fills in the
    // values.
    const auto lines = app::StatisticsLines(project_);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto* value = new QLabel(this);
        value->setObjectName(QString("lbValue%1").arg(i));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* caption = LabelFor(value, QString::fromStdString(lines[i].first),
                                 kFirstCaptionTag + static_cast<int>(i));
        grid->addWidget(caption, static_cast<int>(i), 0);
        grid->addWidget(value, static_cast<int>(i), 1);
        values_.push_back(value);
    }
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* reset = buttons->addButton("Zurücksetzen", QDialogButtonBox::ResetRole);
    Caption(reset, 2838);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    Caption(ok, 2839);
    ok->setDefault(true);
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &TfmProjectInformation::Reset);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    // The right margin is 10 + kValueMargin = 15, which leaves room after the widest value.
    layout->setContentsMargins(10, 10, 10 + kValueMargin, 10);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // As wide as the widest value needs: the layout grows with the labels.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ShowValues();
}

void TfmProjectInformation::ShowValues() {
    const auto lines = app::StatisticsLines(project_);
    // The loop is bounded by both sizes, so lines added after construction are not shown and rows
    // without a line keep their old text.
    for (size_t i = 0; i < lines.size() && i < values_.size(); ++i)
        values_[i]->setText(QString::fromStdString(lines[i].second));
}

void TfmProjectInformation::Reset() {
    project_.ResetStatistics();
    reset_ = true;
    ShowValues();
}

} // namespace glimar::gui
