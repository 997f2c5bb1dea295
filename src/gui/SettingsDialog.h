#pragma once
// The settings dialog: edits a copy of the global settings; OK stores the controls into the
// copy, Cancel leaves it as it was.
#include "gui/PagedDialog.h"
#include "services/ProgramSettings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

namespace glimar {
class TLanguage;
}

namespace glimar::gui {

// A dial-up entry of the system with the login it stores for it.
struct TDialUpEntryInfo {
    std::string Name;
    std::string UserName;
    std::string Password;
};

// What the dialog shows besides the record; the lists may be empty.
struct TSettingsSources {
    std::vector<std::string> NetscapeUsers;
    std::vector<TDialUpEntryInfo> DialUpEntries;
    std::string NetscapeDirectory;
    std::string FavoritesFolder; // the user's Favorites folder
};

// The sources on this machine: the Favorites folder and NetworkManager's connections as the
// dial-up entries; no Netscape users.
TSettingsSources LocalSettingsSources();

// The clipboard option's three choices, in the order of the record's values.
enum class TClipboardChoice { Silent = 0, FromTemplate = 1, NewProject = 2 };
TClipboardChoice ClipboardChoiceOf(uint8_t clipboardType);
uint8_t ClipboardTypeOf(TClipboardChoice choice);

class TSettingsForm : public TPagedDialog {
    Q_OBJECT
public:
    explicit TSettingsForm(const TProgramSettings& settings, QWidget* parent = nullptr,
                           TSettingsSources sources = LocalSettingsSources());

    // The dialog's copy of the record; OK has stored the controls into it.
    const TProgramSettings& Settings() const { return settings_; }

    // Sets every control from the record.
    void LoadControls(const TProgramSettings& settings);
    // Stores every control into the record; fields the dialog does not show stay.
    void StoreControls(TProgramSettings& settings) const;

    // Captions from the language (null: the built-in texts).
    void ApplyLanguage(const TLanguage* language);

    // Shows the page of that name (a name of the page tree).
    bool ShowPage(const QString& name);

    void accept() override;

private:
    QWidget* AddPage(const QString& group, const QString& name);
    void BuildBookmarkPages();
    void BuildBehaviourPages();
    void BuildConnectionPages();
    void BuildAdvancedPage();
    void UpdateConnectionFields();
    void UpdateStoredLogin();
    void ChooseDirectory();
    void SetOwnTexts(const TLanguage* language);

    TProgramSettings settings_;
    TSettingsSources sources_;

    QCheckBox* loadBookmarks_;
    QRadioButton* bookmUser_;
    QComboBox* user_;
    QRadioButton* bookmNetscapeDir_;
    QRadioButton* bookmOther_;
    QLineEdit* bookmOtherLocation_;

    QCheckBox* loadFavorites_;
    QRadioButton* favStandard_;
    QRadioButton* favOther_;
    QLineEdit* favOtherLocation_;

    QCheckBox* clipboardEnabled_;
    QRadioButton* clipboardChoice_[3];

    QComboBox* identifyAs_;
    QCheckBox* autosaveEnabled_;
    QSpinBox* autosaveMinutes_;

    QCheckBox* proxyEnabled_;
    QLineEdit* proxyServer_;
    QLineEdit* proxyPort_;
    QLineEdit* proxyUserName_;
    QLineEdit* proxyPassword_;

    QCheckBox* timeOutEnabled_;
    QCheckBox* checkCertificates_;
    QSpinBox* timeOutLength_;
    QSpinBox* numberOfTries_;

    QComboBox* connType_;
    QGroupBox* dialUpGroup_;
    QComboBox* dialUpEntry_;
    QLineEdit* dialUpUserName_;
    QLineEdit* dialUpPassword_;
    QLabel* storedUserName_;
    QLabel* storedPassword_;
    QGroupBox* otherSoftwareGroup_;
    QLineEdit* connScript_;
    QLineEdit* disConnScript_;
    QLineEdit* disConnWndName_;

    QLineEdit* defaultDownloadDir_;
    QCheckBox* alwaysUseDefaultDir_;
};

} // namespace glimar::gui
