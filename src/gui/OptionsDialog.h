#pragma once
// The project options dialog over TProjectOptions: pages chosen from a tree, one control
// per option. OK stores the controls into the logic and closes only when the logic lets
// it; Cancel closes at once. Both leave the plug-ins' check marks stored.
#include "app/ProjectOptions.h"
#include "gui/PagedDialog.h"

#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

namespace glimar {
class IFilterRuleUI;
class TLanguage;
} // namespace glimar

namespace glimar::gui {

class TRuleListEditor;

class TOptionsForm : public TPagedDialog {
    Q_OBJECT
public:
    TOptionsForm(app::TProjectOptions& options, IFilterRuleUI& ruleUI, QWidget* parent = nullptr);

    // Sets every control from the logic's values, and stores them back.
    void LoadControls(const app::TProjectOptionValues& values);
    void StoreControls(app::TProjectOptionValues& values) const;

    void ApplyLanguage(const TLanguage* language);

    // Where a failing plug-in call is shown; the dialog stays open.
    std::function<void(const std::string& text)> ShowError;

    // Shows the page of that name (a name of the page tree).
    bool ShowPage(const QString& name);
    TRuleListEditor* RuleEditor() const { return rules_; }

    void accept() override;
    void reject() override;

private:
    QWidget* AddPage(const QString& name, const QString& group = {});
    void BuildStartData();
    void BuildProjectMode();
    void BuildScope();
    void BuildExtensions();
    void BuildLimits();
    void BuildMisc();
    void BuildLinks();
    void BuildPoliteness();
    void BuildPlugins();
    void UpdateEnabled();
    void UpdatePluginButtons();
    void SetPageTexts(const TLanguage* language);

    app::TProjectOptions& options_;

    QLabel* urlLabel_;
    QLineEdit* url_;
    QLabel* destinationLabel_;
    QLineEdit* destination_;
    QPushButton* chooseDestination_;
    QCheckBox* useAuthentication_;
    QLineEdit* userName_;
    QLineEdit* password_;

    QRadioButton* mode_[4];
    QRadioButton* mirrorSkip_;
    QRadioButton* mirrorReplace_;
    QButtonGroup* mirrorGroup_;
    QLineEdit* mirrorReplacement_;

    QRadioButton* scope_[3];
    QCheckBox* followExternalLinks_;
    QCheckBox* useMaxExternalLevelCount_;
    QSpinBox* maxExternalLevelCount_;
    QCheckBox* followExternalImages_;

    QListWidget* excludeList_;
    QLineEdit* excludeEntry_;
    QPushButton* excludeAdd_;
    QPushButton* excludeRemove_;

    struct TLimitRow {
        QCheckBox* use;
        QSpinBox* value;
    };
    TLimitRow maxFileSize_, minFileSize_, maxFileCount_, minDriveSpace_, maxLevelCount_,
        maxProjSize_;

    QRadioButton* javaScript_[3];
    QCheckBox* downloadBackgrounds_;
    QCheckBox* resetOnProjectStart_;

    QCheckBox* modernLinks_;
    QCheckBox* linkFolderDocuments_;
    QCheckBox* linkMissingToWeb_;

    QCheckBox* honourRobots_;
    QSpinBox* requestWait_;
    QSpinBox* rateLimit_;
    QLineEdit* cookiesFile_;
    QPushButton* chooseCookiesFile_;
    QCheckBox* updateCookies_;
    QCheckBox* checkCertificates_;
    QLineEdit* caCertificateFile_;
    QPushButton* chooseCaCertificateFile_;

    TRuleListEditor* rules_;

    QListWidget* plugins_;
    QPushButton* configure_;
    QPushButton* showData_;
};

} // namespace glimar::gui
