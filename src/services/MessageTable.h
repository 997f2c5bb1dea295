#pragma once
// The table of user-visible texts that every part of the program refers to by index. It
// starts with the built-in texts (a mix of German and English) and can take its texts from a
// language file instead.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace glimar {

class TLanguage;

// Indices into the message table; the numbers are fixed because language files and every
// caller address the texts by them. 25, 36 and 37 have no text.
enum TMessageIndex : int {
    msgNoProjectSelected = 0,
    msgEnterDestination = 1,
    msgNever = 2,
    msgUrlExistsStartProject = 3,
    msgSetProjectName = 4,
    msgEnterProjectName = 5,
    msgNewProject = 6,
    msgNoTemplateCreateOne = 7,
    msgSetUrl = 8,
    msgEnterAddress = 9,
    msgConfirmUrl = 10,
    msgUrlExistsOpenInBrowser = 11,
    msgNotDownloadedYet = 12,
    msgDownloadRunningCancel = 13,
    msgSetTemplateName = 14,
    msgEnterTemplateName = 15,
    msgNewTemplate = 16,
    msgThreadNotResponding = 17,
    msgDownloadUpdate = 18,
    msgUpdateChanges = 19,
    msgConnectionLostRedialing = 20,
    msgImportNetscapeBookmarks = 21,
    msgImportIEFavorites = 22,
    msgSavingProjects = 23,
    msgLoadingProjects = 24,
    msgColumnName = 26,
    msgColumnSize = 27,
    msgColumnLastUpdate = 28,
    msgProjects = 29,
    msgQuickProjects = 30,
    msgTemplates = 31,
    msgNewFolder = 32,
    msgUrlLabel = 33,
    msgQueueingFailed = 34,
    msgLogFileFilter = 35,
    msgUseDefaultDirectory = 38,
    msgDeleteDownloadedFiles = 39,
    msgDeleteFolderProjects = 40,
    msgChangeUrlWarning = 41,
    msgCaptionExists = 42,
    msgLoadingStructure = 43,
    msgDeleteTemplate = 44,
    msgColumnUpdated = 45,
    msgColumnStructure = 46,
    msgColumnFilesize = 47,
    msgColumnDownloadStatus = 48,
    msgPasswordsLocked = 49,
    msgError = 50,
    msgReceiveResumed = 51,
    msgNoUpdateNeeded = 52,
    msgFileDownloaded = 53,
    msgReceivingFileInfo = 54,
    msgReceivingFile = 55,
    msgReady = 56,
    msgReceiveTimedOut = 57,
    msgTestingStartAddress = 58,
    msgInitializingDownload = 59,
    msgEndingDownload = 60,
    msgDone = 61,
    msgDownloadStarted = 62,
    msgNoDestinationAborting = 63,
    msgNoUrlAborting = 64,
    msgTestingAborted = 65,
    msgErrorLoadingLinkData = 66,
    msgTryingToProceed = 67,
    msgSavingProjectData = 68,
    msgResuming = 69,
    msgCannotLoadRules = 70,
    msgClientError = 71,
    msgShutdownInitiated = 72,
    msgRemovingClients = 73,
    msgSavingPluginData = 74,
    msgCleaningUp = 75,
    msgDownloaded = 76,
    msgFilteredOut = 77,
    msgNotDownloaded = 78,
    msgAutosaving = 79,
    msgAutosaveCompleted = 80,
    msgDownloadingFilteredOnly = 81,
    msgLinkWasOn = 82,
    msgNoPage = 83,
};

inline constexpr int MessageCount = 84;

// Where the language's string numbers land in the table: entries 0-48 take strings 0-48,
// entries 50-81 take strings 600-631. 49, 82 and 83 keep their built-in texts.
inline constexpr int FirstMainMessage = 0;
inline constexpr int LastMainMessage = 48;
inline constexpr int FirstEngineMessage = 50;
inline constexpr int LastEngineMessage = 81;
inline constexpr int EngineStringOffset = 550;

// The built-in text of an entry; throws std::out_of_range for an index outside the table.
std::string_view DefaultMessage(int index);

// The texts themselves. Readers and the language switch may run on different threads, so
// every access is guarded and texts are handed out as copies.
class TMessageTable {
public:
    TMessageTable(); // starts with the built-in texts
    TMessageTable(const TMessageTable&) = delete;
    TMessageTable& operator=(const TMessageTable&) = delete;

    // Throws std::out_of_range for an index outside the table.
    std::string Text(int index) const;
    void SetText(int index, std::string text);
    void Reset();
    // Replaces entries 0-48 and 50-81 with the language's strings; a string the language
    // lacks leaves its entry empty.
    void LoadFrom(const TLanguage& language);

private:
    mutable std::shared_mutex mutex_;
    std::array<std::string, MessageCount> texts_;
};

// The program-wide table. Start-up creates the table, installs it here and removes it
// before destroying it; tests install their own. With none installed, Msg() answers with the
// built-in texts. Returns the table that was installed before.
TMessageTable* InstallMessageTable(TMessageTable* table);
TMessageTable* InstalledMessageTable();

// One argument of FormatText: its text form, taken at the call.
class FormatArg {
public:
    FormatArg(std::string_view text) : text_(text) {}
    FormatArg(const std::string& text) : text_(text) {}
    FormatArg(const char* text) : text_(text ? text : "") {}
    template <typename Integer>
    requires std::is_integral_v<Integer> FormatArg(Integer value) : text_(std::to_string(value)) {}

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Fills "%s" and "%d" placeholders in order with the arguments' texts and turns "%%" into
// "%". Formats may come from language files, so nothing here trusts them: a placeholder
// without an argument stays as written, surplus arguments are ignored, and any other "%"
// sequence is copied unchanged.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

// The installed table's text for an index (the built-in text when none is installed).
std::string Msg(int index);

template <typename... Args>
requires(sizeof...(Args) > 0) std::string Msg(int index, const Args&... args) {
    return FormatText(Msg(index), {FormatArg(args)...});
}

} // namespace glimar
