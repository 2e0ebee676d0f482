#pragma once
// The main window: six pages in PageControl1, the shared state every page works on, and the
// window-level handlers (start-up, layout, page change, the record-view timer). Each page's own
// handlers live in their own source files of this class.
#include "gui_bulk_page.h"
#include "gui_tcp_page.h"
#include "gui_udp_page.h"
#include "model/app_state.h"
#include "model/module_selection.h"
#include "tcp/local_addresses.h"
#include "tcp/subnet_search.h"
#include "webimage/generator_state.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TForm2;
class TForm3;
class TStatusBar;
class tRecordView;
class tSerialPage;
class tUdpAdapterChoice;

namespace Ui {
class TForm1;
}

namespace kx7l {
class tQtSettingsStore;
class tUdpListener;
} // namespace kx7l

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The UDP listener starts with the window, bound as `udp` says (the product's endpoints unless
    // given); the window without the argument takes DefaultUdpOptions().
    explicit TForm1(QWidget* parent = nullptr);
    explicit TForm1(const tUdpOptions& udp, QWidget* parent = nullptr);
    ~TForm1() override;

    // What windows made without UDP options get: the product's endpoints. Test programs point it
    // at loopback before any window exists, so no window of theirs listens on the real port.
    static tUdpOptions& DefaultUdpOptions();
    // The tool's exit status when the window was closed in the middle of an upgrade.
    static constexpr int kCutOffExitStatus = 1;
    // What the close cut off, for the tool's last line on stderr; empty when nothing was.
    const QString& CutOffNote() const { return m_sCutOffNote; }

    // Where start-up looks for the files the tool ships with (the wiring picture) after the
    // working directory; empty unless the program entry fills it (ToolDataFolders).
    static QStringList& DataFolders();

    kx7l::tAppState& State() { return m_state; }
    tRecordView& RecordView() { return *m_recordView; }
    kx7l::tGeneratorState& GeneratorState() { return *m_generator; }

    // Empties the counters of StatusBar3 and puts the two captions back.
    void ResetOperationCounters();

    // The parameter editor the selections retitle and enable; the program entry hands it over
    // after creating it. Without one (tests of the main window alone) only the editor's part of
    // a selection is skipped.
    void SetParameterEditor(TForm2* editor) { m_editor = editor; }
    // The heartbeat editor the pages of this window open ("编辑心跳包" on the serial page).
    void SetHeartbeatEditor(TForm3* editor);
    // Where the TCP search gets the PC's addresses; tests hand in loopback addresses.
    void SetLocalAddressSource(kx7l::tLocalAddressSource source) { m_localAddresses = std::move(source); }
    // The TCP page's boxes, check boxes, log and list as the TCP operations see them.
    kx7l::tSubnetSearchPage& TcpPage() { return m_tcpPage; }
    // The UDP page's controls as the broadcast search sees them, and the socket behind the page
    // (the editor's broadcast writes leave through it too).
    tGuiUdpPage& UdpPage() { return *m_udpPage; }
    kx7l::tUdpListener& UdpListener() { return *m_udpListener; }
    // Where the UDP page's packets go and its socket listens when "全部网卡" is chosen.
    const tUdpOptions& UdpOptions() const { return m_udpOptions; }
    // "网卡：" on the UDP page (udp_adapter_choice.h).
    tUdpAdapterChoice& UdpAdapterChoice() { return *m_udpAdapter; }
    // The page "串口 ISP工具" and its handlers (tform1_serial*.cpp).
    tSerialPage& SerialPage() { return *m_serialPage; }

    // Appends the row of `module`, table record `index`, to `list` (both lists use this).
    static void AddModuleRow(QTreeWidget* list, const kx7l::tModuleInfo& module, std::size_t index);
    // The list of the page of g_ucAccessMode (1 UDP, 2 TCP) as it stands now: every row with its
    // table index, address and MAC from the module table, and whether it is selected. Another
    // access mode gives an empty selection.
    kx7l::tModuleSelection CurrentSelection() { return Selection(m_state.g_ucAccessMode); }
    kx7l::tModuleSelection Selection(std::uint8_t accessMode);
    // Appends text to Memo25 as one or more lines (CR LF inside the text starts a new line).
    void AddTcpLog(const std::string& text);
    // After the editor's write: row `row` of the page of `accessMode` (1 UDP, 2 TCP) received
    // `sent` with `scope`, so its table record and row texts become what that module now holds,
    // and a later selection or double-click loads that. Nothing changes when the row no longer
    // shows the module with `mac` (a search has listed others since).
    void ShowWrittenRecord(std::uint8_t accessMode, std::size_t row, std::span<const std::uint8_t, 6> mac,
                           const kx7l::tConfigParameters& sent, int scope);
    // After a write was read back: the same row shows `readBack`, what the module holds.
    void ShowReadBackRecord(std::uint8_t accessMode, std::size_t row, std::span<const std::uint8_t, 6> mac,
                            const kx7l::tConfigParameters& readBack);

    // What the resets do first: the open editor shows g_sEditParameters again and
    // g_sSelectedParameters takes it over.
    void ReloadEditorFromWorkingRecord();

    // The operation that runs now with the window live ("TCP搜索", "更新固件", "串口下载"...), or
    // empty. Its waits let clicks through, and the parameter editor's opener would hold it in a
    // wait of its own, so the editor does not open meanwhile.
    QString RunningOperation() const;

public slots:
    void FormCreate();
    void FormResize();
    void PageControl1Change(int index);
    void Timer1Timer();
    void RichEdit3SelectionChange();
    void RichEdit4SelectionChange();

    // The module lists of both network pages (tform1_lists.cpp).
    void ListView1SelectItem();
    void ListView2SelectItem();
    void CheckBox1Click();
    void CheckBox4Click();
    void ListView1DblClick();
    void ListView2DblClick();
    // "修改参数" on both network pages (Button8 on the UDP page, Button4 on the TCP page).
    void Button8Click();

    // The UDP search (tform1_udp_search.cpp).
    void Button7Click();

    // The TCP search (tform1_tcp_search.cpp).
    void Button1Click();
    void CheckBox9Click();
    void CheckBox11Click();
    // "快速搜索": remembered in the settings; the search probes many addresses at once while ticked.
    void SetUpFastSearch();

    // The TCP page's operations group GroupBox19 (tform1_tcp_bulk.cpp).
    void Button38Click();
    void Button39Click();
    void Button40Click();
    void Button41Click();
    void Button42Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void CheckBox7Click();
    void CheckBox8Click();
    void CheckBox10Click();

    // The page "Web文件生成器" (tform1_webgen.cpp).
    void Edit3KeyUp();
    void Edit4KeyUp();
    void Edit5KeyUp();
    void Edit6KeyUp();
    void Edit7KeyUp();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void Button11Click();
    void Edit1Change();
    void Edit2Change();
    void Edit1KeyPress();
    void SpeedButton1Click();
    void Button3Click();
    void Button10Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing the main window ends the tool: a running search or write stops at once, and the
    // event loop ends even when the editors are still open. During a firmware or web-file upload
    // or a serial download the user is asked first; a "no" leaves everything as it was, a "yes"
    // cuts the upgrade off at once, says so in the page's log and makes the event loop end with
    // kCutOffExitStatus (CutOffNote() then says what was cut off).
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's own pages reach its controls; nothing outside this window does.
    friend class tGuiUdpPage;
    friend class tGuiTcpPage;
    friend class tGuiBulkPage;
    friend class tUdpAdapterChoice;
    Ui::TForm1* ui() const { return m_ui.get(); }

    // One send/receive pair of a serial command page with the caption above the receive pane.
    struct tCommandPanes
    {
        QPlainTextEdit* send;
        QPlainTextEdit* receive;
        QLabel* receiveLabel;
    };

    void SetUpControls();
    void ConnectHandlers();
    // Fills Edit49 and Edit48 from the settings; returns the log lines of stored values refused.
    std::vector<std::string> LoadCredentials();
    // The search start values the settings may hold (settings/search_start.h): the TCP page's
    // segment and "搜索指定网段", and where the UDP page's packets go. Runs after FormCreate and
    // before the UDP socket starts.
    void ApplySearchStart();
    void LoadWiringPicture();
    void FillAboutPage();
    // Binds the UDP socket and starts its thread (tform1_udp_search.cpp); a port that cannot be
    // had leaves the page saying why, and the tool goes on.
    void StartUdpListener();

    // The web generator page: its start-up and showing the current settings record.
    void SetUpWebGeneratorPage();
    void ShowGeneratorSettings();
    void GeneratorBoxKeyUp(kx7l::tSettingsBox box, QLineEdit* edit);

    // One network page's list with the controls its selection drives.
    struct tListPage
    {
        QTreeWidget* list;
        QCheckBox* selectAll;
        QPushButton* editButton; // "修改参数"
        TStatusBar* statusBar;
        int iStatePanel;  // "已选中模块..." / "未选中模块"
        int iRecordPanel; // "当前参数为第N个"
        std::uint8_t ucAccessMode;
        const char* pEditorCaption;
        kx7l::tModuleTable* pTable;
        bool bTcp;
        // Held while pTable is read: the UDP listener thread keeps appending late replies behind
        // the listed rows. The TCP table has no other thread (nullptr).
        std::mutex* pTableLock;
    };
    tListPage UdpListPage();
    tListPage TcpListPage();
    void ListSelectItem(const tListPage& page);
    void RefreshSelectionStatus(const tListPage& page);
    void SelectAllClick(const tListPage& page);
    void ListDblClick(const tListPage& page, bool openWeb, bool editParameters);
    // Row `row` of the page's list, when it still shows the module with `mac`, takes the record
    // `update` makes of its table record.
    void UpdateListedRecord(std::uint8_t accessMode, std::size_t row, std::span<const std::uint8_t, 6> mac,
                            const std::function<void(kx7l::tConfigParameters&)>& update);
    void RefreshUdpSelectionStatus() { RefreshSelectionStatus(UdpListPage()); }
    void RefreshTcpSelectionStatus() { RefreshSelectionStatus(TcpListPage()); }
    // "修改参数" may only be enabled while no TCP search or bulk operation runs: the editor writes
    // on the same channel.
    void SetEditButtonEnabled(const tListPage& page, bool enabled);
    // Everything else that would send on the TCP channel is locked while a search runs.
    void LockTcpOperations(bool locked);
    bool m_bGroupBox19WasEnabled = true;
    bool m_bEditorWasEnabled = true;

    // The bulk operations (tform1_tcp_bulk.cpp).
    void ConnectBulkHandlers();
    // The rows of ListView2, the credentials, Edit60, Edit61, CheckBox9 and the path boxes as
    // they stand now: what an operation started now works with to its end.
    kx7l::tBulkSettings BulkSettingsNow();
    // Runs `operation` as one bulk operation of the page: nothing while another runs; meanwhile
    // the search, "修改参数" and the editor are locked, and the progress bar shows.
    template <typename tOperation>
    void RunBulkOperation(const char* name, tOperation operation);
    void OperationCheckBoxClick(QCheckBox* box, QPushButton* button);
    tGuiBulkPage m_bulkPage{*this};
    bool m_bBulkRunning = false;
    const char* m_pszBulkOperation = ""; // its button's caption while it runs
    bool m_bUdpSearchRunning = false;
    // The upgrade running now ("固件升级", "WEB文件更新", "串口下载"), or empty; and where it is.
    QString RunningUpgrade() const;
    QString UpgradeProgress() const;
    QString m_sCutOffNote;
    // False, with the reason in the page's status bar, while an operation runs.
    bool EditorMayOpen(const tListPage& page);

    // The window's smallest size: every control of every page stays within reach (tform1_layout.cpp).
    void SetMinimumWindowSize();
    // "序列号：" shows every digit of a serial number: the box takes the width its font needs.
    void FitSerialNumberRow();

    // FormResize, page by page.
    void SyncPageGeometry();
    void LayOutUdpPage();
    void LayOutTcpPage();
    void LayOutSerialPage();
    void LayOutWebPage();
    void LayOutAboutPage();

    std::unique_ptr<Ui::TForm1> m_ui;
    kx7l::tAppState m_state;
    std::unique_ptr<kx7l::tQtSettingsStore> m_settings;
    std::unique_ptr<tRecordView> m_recordView;
    std::vector<tCommandPanes> m_commandPanes;
    QTimer m_timer1;
    std::unique_ptr<kx7l::tGeneratorState> m_generator;
    bool m_bWebGenerating = false; // a message box of the run must not let a second run start

    TForm2* m_editor = nullptr;
    tGuiTcpPage m_tcpPage{*this};
    kx7l::tLocalAddressSource m_localAddresses = kx7l::GetLocalAddresses;
    tUdpOptions m_udpOptions;
    std::unique_ptr<tGuiUdpPage> m_udpPage;
    std::unique_ptr<kx7l::tUdpListener> m_udpListener;
    tSerialPage* m_serialPage = nullptr; // a child object of the window

    // "网卡：", a child object of the window; it watches the page's buttons, so it goes first.
    tUdpAdapterChoice* m_udpAdapter = nullptr;
    // Set from the click that starts a search until that search has ended. A stop click clears
    // g_bSearching at once, but the search still finishes the address it is probing; until then
    // no new search may start.
    bool m_bSearchRunning = false;
};
