#pragma once
// What the bulk operations of the TCP page (the two uploads, factory reset, reset and the one-key
// batch) read from the page when they start, what they write to it while they run, and the
// progress they report. The GUI implements the page with its controls; the CLI and the tests use
// tPlainBulkPage.
//
// An operation decides everything it sends when it starts (tBulkSettings): the event loop runs in
// every wait, so a click on the list or a box mid-run must not change what goes out.
#include "journal/journal.h"
#include "tcp_page.h"
#include "tcp_result.h"
#include "upload_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx7l {

// The four bulk operations, in the order the batch runs them.
enum class tBulkOperation
{
    Firmware,
    WebFiles,
    FactoryReset,
    Reset,
};

// One row of ListView2 as the operations see it: the text of its "IP" column and whether it was
// selected when the operation started.
struct tBulkRow
{
    std::string sIpText;
    bool bSelected = false;
    std::array<std::uint8_t, 6> mac{}; // the module's MAC where the list knows it, for the journal
};

// Everything an operation takes from the page when it starts.
struct tBulkSettings
{
    std::vector<tBulkRow> rows; // every row of ListView2, in list order
    std::string sUserName;      // Edit49
    std::string sPassword;      // Edit48
    int iRetries = 5;           // Edit60: operation retries; a module gets iRetries + 1 attempts
    int iConnectAttempts = 4;   // Edit61: tries of each connect (at least one is made)
    int iJobs = 1;              // modules handled at once (bulk_jobs.h); the page always uses 1
    bool bFirstOnly = false;    // CheckBox9 "锁定": only the first selected row is handled
    // The reset ends the run at a row whose next row holds the same address (that module is
    // restarting). Set, it instead leaves out only the repeating row and goes on: a script that
    // lists an address twice must not leave the modules after it unreset (the CLI).
    bool bSkipRepeatedReset = false;
    std::string sFirmwarePath; // Edit50
    std::string sWebFilesPath; // Edit51

    bool AnySelected() const;
    // How many modules the operation will handle: the selected rows, or one with "锁定".
    std::size_t ModulesToHandle() const;
};

// Edit60 and Edit61 hold digits only; an empty box counts as 0.
int RetriesFromBox(const std::string& text);

enum class tBulkEventKind
{
    OperationStarted, // the module loop begins
    ModuleStarted,    // a selected row is about to be handled
    BlockDone,        // an upload's data block was acknowledged
    ModuleDone,       // a selected row is finished: bSuccess says how, failure why it failed
    ModuleSkipped,    // a selected row left out: it repeats the address of the row reset just before
    OperationEnded,   // the module loop is over (also after a stop by "锁定" or the same address)
};

struct tBulkEvent
{
    tBulkEventKind eKind = tBulkEventKind::OperationStarted;
    tBulkOperation eOperation = tBulkOperation::Firmware;
    std::size_t uiModulesDone = 0;  // modules finished so far
    std::size_t uiModulesTotal = 0; // modules the operation will handle (tBulkSettings::ModulesToHandle)
    std::uint32_t uiBlocksDone = 0; // uploads: blocks acknowledged in the current attempt
    std::uint32_t uiBlockCount = 0; // uploads: blocks of the image; 0 for the resets
    std::size_t uiRow = 0;          // the row (from 0) of a module event
    std::string sIpText;            // its "IP" text
    bool bSuccess = false;          // ModuleDone
    int iAttempts = 0;              // ModuleDone: attempts made
    tTcpResult failure;             // ModuleDone without success: why its last attempt failed
};

// The page as the bulk operations use it.
class tBulkOperationPage
{
public:
    virtual ~tBulkOperationPage() = default;

    // The channel's side of the page: the timeout boxes, the log Memo25 and the module port.
    virtual tTcpChannelPage& Channel() = 0;
    // A panel (0 to 9) of StatusBar3: the operation counters and their captions.
    virtual void SetCounterPanel(int panel, const std::string& text) = 0;
    // Button38 to Button42, disabled while an upload runs.
    virtual void SetOperationButtonsEnabled(bool enabled) = 0;
    // GroupBox19 "操作项", disabled for the whole batch.
    virtual void SetOperationGroupEnabled(bool enabled) = 0;
    // Edit50 (firmware) or Edit51 (web file) after the file picker chose a file.
    virtual void SetUploadPath(tUploadKind kind, const std::string& path) = 0;
    // The filter OpenDialog4 (firmware) or OpenDialog5 (web file) carries: empty until its speed
    // button has set one.
    virtual std::string UploadDialogFilter(tUploadKind kind) = 0;
    // The resets begin by showing g_sEditParameters in the editor again and copying it over
    // g_sSelectedParameters, and end by clearing g_bParametersChanged.
    virtual void ReloadEditorFromWorkingRecord() = 0;
    virtual void ClearParametersChanged() = 0;
    // Progress of the running operation.
    virtual void ReportProgress(const tBulkEvent& event) = 0;
};

// "Item " + row + 1 padded to 9, "IP: " and the row's "IP" text padded to 20.
std::string ModulePrefix(std::size_t row, const std::string& ipText);

// The rule between groups of log lines: 70 hyphens.
inline constexpr const char kRuleLine[] = "----------------------------------------------------------------------";

inline constexpr const char kNoModuleSelectedMessage[] = "未选中模块！";

// Shows one of the operations' own boxes: plain, with the tool's caption.
void ShowBulkMessage(const std::string& text);

// A page of plain values for the CLI and the tests. Boxes and log live in `channel`; panels,
// enabled states, paths and filters are kept; progress is kept and handed to onProgress.
class tPlainBulkPage final : public tBulkOperationPage
{
public:
    tTcpChannelPage& Channel() override { return channel; }
    void SetCounterPanel(int panel, const std::string& text) override;
    void SetOperationButtonsEnabled(bool enabled) override { bButtonsEnabled = enabled; }
    void SetOperationGroupEnabled(bool enabled) override { bGroupEnabled = enabled; }
    void SetUploadPath(tUploadKind kind, const std::string& path) override { paths[kind] = path; }
    std::string UploadDialogFilter(tUploadKind kind) override { return filters[kind]; }
    void ReloadEditorFromWorkingRecord() override { ++iEditorReloads; }
    void ClearParametersChanged() override { ++iChangedFlagClears; }
    void ReportProgress(const tBulkEvent& event) override;

    tPlainTcpPage channel;
    std::array<std::string, 10> panels;
    bool bButtonsEnabled = true;
    bool bGroupEnabled = true;
    std::map<tUploadKind, std::string> paths;
    std::map<tUploadKind, std::string> filters;
    int iEditorReloads = 0;
    int iChangedFlagClears = 0;
    std::vector<tBulkEvent> events;
    std::function<void(const tBulkEvent&)> onProgress;
};

// Reports one operation's progress to the page, keeping the counts every event carries.
class tBulkProgress
{
public:
    tBulkProgress(tBulkOperationPage& page, tBulkOperation operation, std::size_t modulesTotal,
                  std::uint32_t blockCount = 0);

    void OperationStarted();
    void ModuleStarted(std::size_t row, const std::string& ipText);
    void BlockDone(std::uint32_t blocksDone);
    void ModuleDone(bool success, int attempts, const tTcpResult& failure = {});
    // The same for a module other than the last one started: with modules handled side by side
    // (bulk_jobs.h), each reports its own start and blocks on a copy of this object.
    void ModuleDone(std::size_t row, const std::string& ipText, bool success, int attempts,
                    const tTcpResult& failure = {});
    void ModuleSkipped(std::size_t row, const std::string& ipText);
    void OperationEnded();
    // What the journal line of each finished module names besides its address: its MAC from
    // `rows` (they must outlive the operation) and, for an upload, the image.
    void JournalWith(const std::vector<tBulkRow>& rows, std::optional<tJournalImage> image = {});

private:
    void Report(tBulkEventKind kind);

    tBulkOperationPage& m_page;
    tBulkEvent m_event;
    const std::vector<tBulkRow>* m_journalRows = nullptr;
    std::optional<tJournalImage> m_journalImage;
};

} // namespace kx7l
