#pragma once
// The global settings in "HttpGlimar.ini": the record every download run receives a copy
// of, and the few values the main window keeps in its own controls.
#include "platform/IniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace glimar {

struct TProgramSettings {
    int32_t DefaultTemplate = 0;
    bool FavStandard = true;
    bool FavOther = true;
    bool LoadFavOnStartUp = true;
    bool BookmUserSelect = true;
    bool BookmOther = true;
    bool LoadBookmOnStartUp = false;
    bool ClipboardEnabled = true;
    bool BookmNetscpDir = true;
    bool ProxyEnabled = false;
    bool TimeOutEnabled = true;
    uint8_t ClipboardType = 1; // 0 silent, 1 from a template, 2 a new project
    std::string ProxyServer;
    std::string ProxyPort; // kept as text
    std::string ProxyUsername;
    std::string ProxyPassword; // plain in memory, enciphered in the file
    std::string BookmOtherLocation;
    std::string FavOtherLocation;
    std::string SelectedUser;
    std::string DefaultDownloadDir;
    std::string IdentifyAs;
    int16_t TimeOutLength = 20; // seconds
    int16_t NumberOfTries = 3;
    uint8_t ConnType = 0; // 0 direct, 1 dial-up entry, 2 other software
    std::string DialUpUserName;
    std::string DialUpPassword; // plain in memory, enciphered in the file
    std::string DialUpEntry;
    std::string ConnScript;
    std::string DisConnScript;
    std::string DisConnWndName;
    bool AlwaysUseDefaultDir = false;
    bool AutosaveEnabled = true;
    int32_t AutosaveMinutes = 10;
    // The largest page or style sheet a run takes, in MB: a server that never ends one
    // costs no more than this.
    int32_t MaxPageSize = 64;
    // https: servers' certificates are checked; off, no project checks them.
    bool CheckCertificates = true;
    // The update server's base address (ending in "/"); empty: no server, no checks.
    std::string UpdateHost;

    bool operator==(const TProgramSettings&) const = default;
};

// What the main window keeps in its controls rather than in the record.
struct TWindowSettings {
    int NumberOfThreads = 5; // 1 to 32
    bool AutoCheckForUpdates = true;
    bool EnableDocking = false;
    std::string Language = "English";

    bool operator==(const TWindowSettings&) const = default;
};

// Sets the proxy server the user gave. A login in it ("user:password@proxy.lan") moves to
// the proxy's login fields, where the password is stored enciphered and never shown.
void SetProxyServer(TProgramSettings& settings, std::string_view server);

// Every key with its default when missing; passwords are deciphered. A proxy server kept
// with its login by an older version gives it to the login fields.
TProgramSettings ReadProgramSettings(const TIniFile& ini);
TWindowSettings ReadWindowSettings(const TIniFile& ini);
// Every key; passwords are enciphered. The caller writes the file (UpdateFile).
void WriteProgramSettings(TIniFile& ini, const TProgramSettings& settings);
void WriteWindowSettings(TIniFile& ini, const TWindowSettings& settings);

// "<data home>/HttpGlimar.ini".
std::string SettingsFileName();

} // namespace glimar
