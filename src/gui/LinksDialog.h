#pragma once
// The links dialog of half-automatic mode: a page's links with check boxes; the user marks
// those to fetch, by hand, by mask or all at once.
#include "app/FileSelection.h"
#include "gui/MaskField.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QTreeWidget;

namespace glimar::gui {

class TfmSelectFilesFromList : public QDialog {
    Q_OBJECT
public:
    TfmSelectFilesFromList(const QString& title, const std::vector<app::TLinkRow>& rows,
                           QWidget* parent = nullptr);

    QString Mask() const;
    void SetMask(const QString& mask);
    // The rows as shown, with the marks as they are now.
    std::vector<app::TLinkRow> Rows() const;

    // "Über&nehmen": checks every row whose URL matches the mask; never unchecks.
    void ApplyMask();
    void SelectAll();

private:
    QTreeWidget* list_;
    TMaskField* mask_;
    QCheckBox* caseSensitive_;
    std::vector<app::TLinkRow> rows_;
};

} // namespace glimar::gui
