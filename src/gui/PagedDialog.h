#pragma once
// The frame of a dialog whose pages are chosen from a tree beside them: the tree, the pages,
// the OK and Cancel buttons below, and the folder and file choosers that pages with such fields
// use.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QStackedWidget;
class QTreeWidget;

namespace glimar::gui {

class TPagedDialog : public QDialog {
    Q_OBJECT

public:
    // How a page asks for a folder; a folder dialog unless replaced (tests script it).
    using TFolderChooser = std::function<std::optional<QString>(const QString& start)>;
    void SetFolderChooser(TFolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    // How a page asks for a file to read; a file dialog unless replaced.
    void SetFileChooser(TFolderChooser chooser) { chooseFile_ = std::move(chooser); }

protected:
    explicit TPagedDialog(QWidget* parent);
    // After the pages are built (their tree items carry their page index as user data):
    // lays the dialog out and gives it its OK and Cancel buttons, captioned by their tags.
    void LayOutPages(int okTag, int cancelTag);

    TFolderChooser chooseFolder_;
    TFolderChooser chooseFile_;
    QTreeWidget* pages_;
    QStackedWidget* stack_;
};

} // namespace glimar::gui
