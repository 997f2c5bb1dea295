/*
 * Holds the user-visible texts. A fixed array of built-in defaults seeds each TMessageTable, a
 * language can overwrite two mapped ranges, and one table may be installed globally for Msg().
 * Msg() takes the install mutex and then the table's shared lock, in that order, and FormatText
 * fills placeholders in the fetched text. DefaultMessage and every indexed table accessor check
 * the index first and throw std::out_of_range outside 0 to 83.
 */
#include "services/MessageTable.h"

#include "services/LangLoader.h"

#include <stdexcept>

namespace glimar {

namespace {

// clang-format off
constexpr std::array<std::string_view, MessageCount> kDefaults = {
    /* 0 */ "Es wurde noch kein Projekt ausgewählt!",
    /* 1 */ "Bitte Zielverzeichnis eingeben!",
    /* 2 */ "noch nie",
    /* 3 */ "Die angegebene URL existiert bereits, wollen sie das zugehörige Projekt starten?",
    /* 4 */ "Projektnamen festlegen",
    /* 5 */ "Bitte Projektnamen eingeben",
    /* 6 */ "Neues Projekt",
    /* 7 */ "Es existiert noch keine Vorlage, wollen sie eine anlegen?",
    /* 8 */ "URL festlegen",
    /* 9 */ "Bitte Adresse eingeben",
    /* 10 */ "Sind sie sicher, daß die angegebene URL richtig ist?",
    /* 11 */ "Ein Projekt mit dieser URL existiert bereits, wollen sie es im Browser starten?",
    /* 12 */ "Projekt wurde bisher noch nicht heruntergeladen",
    /* 13 */ "Ein Download läuft noch, wollen sie diesen abbrechen?",
    /* 14 */ "Namen der Vorlage festlegen",
    /* 15 */ "Bitte Namen der Vorlage eingeben",
    /* 16 */ "Neue Vorlage",
    /* 17 */ "Der Download-Thread reagiert nicht, soll er beendet werden?",
    /* 18 */ "Möchten Sie das Update herunterladen?",
    /* 19 */ "Änderungen durch Update auf Version %s",
    /* 20 */ "Verbindungsabbruch entdeckt, wähle neu",
    /* 21 */ "Importiere Bookmarks (Netscape)",
    /* 22 */ "Importiere Favoriten (Internet Explorer)",
    /* 23 */ "Speichere Projekte",
    /* 24 */ "Lade Projekte",
    /* 25 */ "",
    /* 26 */ "Name",
    /* 27 */ "Größe",
    /* 28 */ "Letztes Update am",
    /* 29 */ "Projects",
    /* 30 */ "Quick Projects",
    /* 31 */ "Templates",
    /* 32 */ "Neuer Ordner",
    /* 33 */ "URL:",
    /* 34 */ "Queueing of %s failed, can not find that project!",
    /* 35 */ "Log-Files (*.log)|*.log",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "Do you want to use the default download directory ('%s') ?",
    /* 39 */ "Do you want to delete the downloaded files also?",
    /* 40 */ "All projects in the selected folder will be deleted! Also delete all downloaded files belonging to these projects?",
    /* 41 */ "Es macht im allgemeinen keinen Sinn, die URL eines bereits heruntergeladenen Projektes nachträglich zu ändern! Falls sie trotzdem weitermachen wollen, sollten sie anschließend \"Projekt Daten zurücksetzen\" aus dem \"Projekte\"-Menü ausführen!",
    /* 42 */ "Entry with the same caption already exists!",
    /* 43 */ "Loading Structure...",
    /* 44 */ "Do you really want to delete this template?",
    /* 45 */ "Updated",
    /* 46 */ "Structure",
    /* 47 */ "Filesize",
    /* 48 */ "D/L Status",
    /* 49 */ "Cannot edit passwords as a download is running! Please close all downloads before trying to edit...",
    /* 50 */ "Fehler",
    /* 51 */ "Emfang von %s fortgesetzt",
    /* 52 */ "Kein Update benötigt für %s",
    /* 53 */ "%s (%d Bytes) wurde heruntergeladen",
    /* 54 */ "Emfange Datei-Info",
    /* 55 */ "Emfange Datei",
    /* 56 */ "Bereit",
    /* 57 */ "Der Emfang von %s hat die Zeitbegrenzung überschritten.. %d Versuche übrig",
    /* 58 */ "Teste Startadresse",
    /* 59 */ "Initialisiere Download",
    /* 60 */ "Beende Download",
    /* 61 */ "Fertig",
    /* 62 */ "Download wurde begonnen",
    /* 63 */ "Kein Zielverzeichnis angegeben, breche ab",
    /* 64 */ "Keine Url angegeben, breche ab",
    /* 65 */ "Testing aborted",
    /* 66 */ "Error loading the data collected during the last run (probably a version conflict, try \"Reset Project Data\" from the project´s menu)",
    /* 67 */ "trying to proceed anyway...",
    /* 68 */ "Saving project´s data...",
    /* 69 */ "Project not completely dowloaded last time... resuming",
    /* 70 */ "Can´t load filter rules, trying to proceed anyway...",
    /* 71 */ "HTTP client #%d encountered an error: %s. Please check your internet connection!",
    /* 72 */ "Shutdown initiated",
    /* 73 */ "Removing HTTP Clients",
    /* 74 */ "Saving Data of Plug-Ins",
    /* 75 */ "Cleaning Up",
    /* 76 */ "Downloaded",
    /* 77 */ "Filtered Out",
    /* 78 */ "Not Downloaded",
    /* 79 */ "Autosaving project...",
    /* 80 */ "Autosave completed!",
    /* 81 */ "Links filtered out last download were selected to be downloaded. Downloading only these files...",
    /* 82 */ "link was on",
    /* 83 */ "no page",
};
// clang-format on

void CheckIndex(int index) {
    // Negative indices are rejected too, so the size_t casts after each call never wrap.
    if (index < 0 || index >= MessageCount)
        throw std::out_of_range("message index " + std::to_string(index) + " out of range");
}

// Guards gInstalled; Msg holds it for the whole read, so once InstallMessageTable returns, no
// Msg() call is still reading the old table.
std::mutex gInstalledMutex;
TMessageTable* gInstalled = nullptr;

} // namespace

std::string_view DefaultMessage(int index) {
    CheckIndex(index);
    // The view points into the constexpr array, so it stays valid for the whole run.
    return kDefaults[static_cast<size_t>(index)];
}

TMessageTable::TMessageTable() {
    // Fills every entry from kDefaults, so a new table answers like Msg() does with no table
    // installed.
    Reset();
}

std::string TMessageTable::Text(int index) const {
    CheckIndex(index);
    // Under the shared lock readers run together, and the returned copy stays valid after a later
    // SetText or LoadFrom.
    std::shared_lock lock(mutex_);
    return texts_[static_cast<size_t>(index)];
}

void TMessageTable::SetText(int index, std::string text) {
    CheckIndex(index);
    std::unique_lock lock(mutex_);
    texts_[static_cast<size_t>(index)] = std::move(text);
}

void TMessageTable::Reset() {
    std::unique_lock lock(mutex_);
    // Copies the defaults into all 84 entries, undoing both SetText and LoadFrom.
    for (size_t i = 0; i < texts_.size(); ++i)
        texts_[i] = kDefaults[i];
}

void TMessageTable::LoadFrom(const TLanguage& language) {
    std::unique_lock lock(mutex_);
    // Every entry in both ranges is overwritten, and it becomes empty when the language lacks its
    // string. Entry 50 reads string 600 and entry 81 reads string 631. Entries 49, 82 and 83 keep
    // what they held, which is the built-in text after SelectLanguage's Reset.
    for (int index = FirstMainMessage; index <= LastMainMessage; ++index)
        texts_[static_cast<size_t>(index)] = language.GetString(index);
    for (int index = FirstEngineMessage; index <= LastEngineMessage; ++index)
        texts_[static_cast<size_t>(index)] = language.GetString(index + EngineStringOffset);
}

TMessageTable* InstallMessageTable(TMessageTable* table) {
    std::lock_guard lock(gInstalledMutex);
    // Only the pointer changes hands; the caller still owns both tables.
    TMessageTable* previous = gInstalled;
    gInstalled = table;
    return previous;
}

TMessageTable* InstalledMessageTable() {
    std::lock_guard lock(gInstalledMutex);
    return gInstalled;
}

std::string Msg(int index) {
    // Held while reading so that the owner cannot remove and destroy the table mid-read.
    std::lock_guard lock(gInstalledMutex);
    // An index outside the table throws from Text or DefaultMessage, with or without an installed
    // table.
    if (gInstalled) return gInstalled->Text(index);
    return std::string(DefaultMessage(index));
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string result;
    result.reserve(format.size());
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' that ends the format is copied as written.
        if (c != '%' || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        const char kind = format[i + 1];
        if (kind == '%') {
            result += '%';
            ++i;
        } else if ((kind == 's' || kind == 'd') && next != args.end()) {
            result += next->Text();
            ++next;
            ++i;
        } else {
            // Only the '%' is copied here and the next character is copied on the following pass,
            // so "%s" without an argument and "%x" both come out unchanged.
            result += c;
        }
    }
    return result;
}

} // namespace glimar
