/*
 * Reads and writes the program settings through an INI file. One table maps each field of
 * TProgramSettings to its section and key, and std::visit on the member pointer picks the bool,
 * string or integer accessor for that field. Reading starts from a default-constructed record, so
 * each field's initial value is the fallback for a missing key; afterwards it splits any login off
 * the proxy server text. The window settings use four fixed keys of their own.
 */
#include "services/ProgramSettings.h"

#include "base/PasswordCipher.h"
#include "base/Url.h"
#include "platform/Paths.h"

#include <variant>

namespace glimar {

namespace {

// One row per key of the record: where it lives in the file and which field it fills.
struct SettingKey {
    const char* Section;
    const char* Key;
    // A pointer to the member this key fills; its type decides which INI accessor std::visit
    // picks.
    std::variant<bool TProgramSettings::*, uint8_t TProgramSettings::*, int16_t TProgramSettings::*,
                 int32_t TProgramSettings::*, std::string TProgramSettings::*>
        Field;
    // Marks a string that is written through EncipherPassword and read back through
    // DecipherPassword; the bool and integer visitors ignore it.
    bool Enciphered = false;
};

using S = TProgramSettings;
// A field of the record without a row here is neither read nor written; reading and writing both
// process the rows in this order.
const SettingKey kKeys[] = {
    {"Template", "Default", &S::DefaultTemplate},
    {"Settings", "bFavStandard", &S::FavStandard},
    {"Settings", "bFavOther", &S::FavOther},
    {"Settings", "bLoadFavOnStartUp", &S::LoadFavOnStartUp},
    {"Settings", "bBookmUserSelect", &S::BookmUserSelect},
    {"Settings", "bBookmOther", &S::BookmOther},
    {"Settings", "bLoadBookmOnStartUp", &S::LoadBookmOnStartUp},
    {"ClipBoard", "Enabled", &S::ClipboardEnabled},
    {"Settings", "bBookmNetscpDir", &S::BookmNetscpDir},
    {"Proxy", "Proxy-Enabled", &S::ProxyEnabled},
    {"TimeOut", "TimeOut-Enabled", &S::TimeOutEnabled},
    {"ClipBoard", "Type", &S::ClipboardType},
    {"Proxy", "Proxy-Server", &S::ProxyServer},
    {"Proxy", "Proxy-Port", &S::ProxyPort},
    {"Proxy", "Proxy-Username", &S::ProxyUsername},
    {"Proxy", "Proxy-PassWord", &S::ProxyPassword, true},
    {"Settings", "strBookmOther", &S::BookmOtherLocation},
    {"Settings", "strFavOther", &S::FavOtherLocation},
    {"Settings", "SelectedUser", &S::SelectedUser},
    {"Advanced", "DefaultDownloadDir", &S::DefaultDownloadDir},
    {"Advanced", "IdentifyAs", &S::IdentifyAs},
    {"TimeOut", "TimeOut-Length", &S::TimeOutLength},
    {"TimeOut", "Number Of Tries", &S::NumberOfTries},
    {"Dial-Up", "ConnType", &S::ConnType},
    {"Dial-Up", "UserName", &S::DialUpUserName},
    {"Dial-Up", "PassWord", &S::DialUpPassword, true},
    {"Dial-Up", "Entry", &S::DialUpEntry},
    {"Dial-Up", "ConnScript", &S::ConnScript},
    {"Dial-Up", "DisConnScript", &S::DisConnScript},
    {"Dial-Up", "DisConnWndName", &S::DisConnWndName},
    {"Advanced", "AlwaysUseDefaultDir", &S::AlwaysUseDefaultDir},
    {"Advanced", "AutosaveEnabled", &S::AutosaveEnabled},
    {"Advanced", "AutosaveMinutes", &S::AutosaveMinutes},
    {"Advanced", "MaxPageSize", &S::MaxPageSize},
    {"Advanced", "CheckCertificates", &S::CheckCertificates},
    {"Update", "UpdateHost", &S::UpdateHost},
};

// Merges the lambdas into one visitor; the exact bool and std::string overloads beat the generic
// one, which then takes the integer fields.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

TProgramSettings ReadProgramSettings(const TIniFile& ini) {
    TProgramSettings settings;
    for (const SettingKey& key : kKeys) {
        std::visit(Overloaded{
                       [&](bool S::*field) {
                           // The field's current value, its default, is passed as the fallback for
                           // a missing key.
                           settings.*field = ini.ReadBool(key.Section, key.Key, settings.*field);
                       },
                       [&](std::string S::*field) {
                           const std::string text =
                               ini.ReadString(key.Section, key.Key, settings.*field);
                           settings.*field = key.Enciphered ? DecipherPassword(text) : text;
                       },
                       [&](auto S::*field) {
                           using Value = std::remove_reference_t<decltype(settings.*field)>;
                           // ReadInteger's result is cast to the field's own type, which is
                           // uint8_t, int16_t or int32_t.
                           settings.*field = static_cast<Value>(
                               ini.ReadInteger(key.Section, key.Key, settings.*field));
                       },
                   },
                   key.Field);
    }
    // The text is copied first because SetProxyServer assigns to ProxyServer, and a view into that
    // string would still point into it. A login carried in the server text overrides the username
    // and password read separately.
    SetProxyServer(settings, std::string(settings.ProxyServer));
    return settings;
}

void SetProxyServer(TProgramSettings& settings, std::string_view server) {
    // The login is taken from the view before ProxyServer is reassigned; without a login in the
    // text, the username and password stay as they were.
    const TURLLogin login = LoginOf(server);
    settings.ProxyServer = WithoutLogin(server);
    if (!login.Present) return;
    settings.ProxyUsername = login.User;
    settings.ProxyPassword = login.Password;
}

// Every row is written, default values included, and passwords are enciphered on the way out.
void WriteProgramSettings(TIniFile& ini, const TProgramSettings& settings) {
    for (const SettingKey& key : kKeys) {
        std::visit(
            Overloaded{
                [&](bool S::*field) { ini.WriteBool(key.Section, key.Key, settings.*field); },
                [&](std::string S::*field) {
                    ini.WriteString(key.Section, key.Key,
                                    key.Enciphered ? EncipherPassword(settings.*field)
                                                   : settings.*field);
                },
                [&](auto S::*field) { ini.WriteInteger(key.Section, key.Key, settings.*field); },
            },
            key.Field);
    }
}

TWindowSettings ReadWindowSettings(const TIniFile& ini) {
    // Starts from the record's initial values, which stand in for any missing key.
    TWindowSettings settings;
    settings.NumberOfThreads =
        ini.ReadInteger("Settings", "NumberOfThreads", settings.NumberOfThreads);
    settings.AutoCheckForUpdates =
        ini.ReadBool("Settings", "AutoCheckForUpdates", settings.AutoCheckForUpdates);
    settings.EnableDocking = ini.ReadBool("Docking", "EnableDocking", settings.EnableDocking);
    settings.Language = ini.ReadString("Languages", "Language", settings.Language);
    return settings;
}

void WriteWindowSettings(TIniFile& ini, const TWindowSettings& settings) {
    ini.WriteInteger("Settings", "NumberOfThreads", settings.NumberOfThreads);
    ini.WriteBool("Settings", "AutoCheckForUpdates", settings.AutoCheckForUpdates);
    ini.WriteBool("Docking", "EnableDocking", settings.EnableDocking);
    ini.WriteString("Languages", "Language", settings.Language);
}

std::string SettingsFileName() {
    // The INI file in the data home.
    return (DataHome() / "HttpGlimar.ini").string();
}

} // namespace glimar
