#pragma once
// The project statistics dialog: the counters of a project's runs, and a button that resets
// them.
#include <QDialog>
#include <vector>

class QLabel;

namespace glimar {
class TDownloadProject;
}

namespace glimar::gui {

class TfmProjectInformation : public QDialog {
    Q_OBJECT
public:
    // project: not owned; "Zurücksetzen" changes it.
    explicit TfmProjectInformation(TDownloadProject& project, QWidget* parent = nullptr);

    // Whether "Zurücksetzen" was used.
    bool WasReset() const { return reset_; }
    // Redraws the values from the project.
    void ShowValues();

private:
    void Reset();

    TDownloadProject& project_;
    std::vector<QLabel*> values_;
    bool reset_ = false;
};

} // namespace glimar::gui
