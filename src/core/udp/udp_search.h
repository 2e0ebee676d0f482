#pragma once
// The UDP broadcast search ("搜  索" on the page "UDP广播方式设置参数"): one search request to the
// broadcast destination, a collection window in which the listener thread stores the replies, then
// one list row per stored record.
//
// How the GUI wires it (Button7Click):
//
//   // at window creation, after the shared state exists:
//   m_udpListener = std::make_unique<kx7l::tUdpListener>(m_state, kx7l::tUdpListenerCallbacks{
//       .onTableFull = [this](unsigned max) {   // listener thread: hand over, never show here
//           QMetaObject::invokeMethod(this, [max] { kx7l::ShowUdpTableFull(max); }, Qt::QueuedConnection); },
//       .onError = [this](const kx7l::tUdpListenerError& e) {
//           QMetaObject::invokeMethod(this, [this, e] { /* log or status text */ }, Qt::QueuedConnection); }});
//   if (const auto error = m_udpListener->Start())
//       /* show kx7l::UdpListenerErrorText(*error) on the UDP page; the tool goes on */;
//
//   void TForm1::Button7Click() { kx7l::UdpSearchClick(m_state, *m_udpListener, m_udpPage); }
//
// where m_udpPage implements tUdpSearchPage with ListView1, CheckBox1, Button7, Button8 and the
// editor's CheckBox3. The search runs inside the click handler; its waits go through WaitMs, so the
// window stays responsive (Button7 is disabled meanwhile, so it cannot start twice).
//
// Rows: AddModuleRow gets the record together with its index, copied out under the UDP table
// lock, so the page needs no lock to build the row. Anything else that reads g_sUdpModules or
// g_uiUdpModuleCount later (selecting a row copies 2224 bytes from the table) must hold
// state.g_mUdpTableLock, because the listener keeps appending late replies behind the rows.
#include "model/app_state.h"
#include "udp_listener.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace kx7l {

// The collection window of the product. Tests may pass a shorter one.
inline constexpr unsigned kUdpSearchWindowMs = 3000;

// The box shown when no module answered (information, "系统提示").
extern const char kUdpNotFoundText[];

// The controls the search switches on and off.
enum class tUdpControl
{
    ListView1, // the module list
    Button7,   // "搜  索"
    Button8,   // "修改参数"
    CheckBox3, // the editor's "自动加1"
};

// What the search touches on the UDP page, and nothing more.
class tUdpSearchPage
{
public:
    virtual ~tUdpSearchPage() = default;
    virtual void SetEnabled(tUdpControl control, bool enabled) = 0;
    virtual void ClearSelection() = 0;   // ListView1: no row selected
    virtual void UncheckSelectAll() = 0; // CheckBox1 "全选"
    virtual void ClearRows() = 0;        // ListView1 emptied
    // Appends the row of record `index` (0-based; "Item" shows index + 1).
    virtual void AddModuleRow(std::size_t index, const tModuleInfo& module) = 0;
    // The page's selection status refresh (StatusBar2 panels, Button8).
    virtual void RefreshSelectionStatus() = 0;
    // One line for the user that is no message box: what the search dropped.
    virtual void AddLog(const std::string& line) = 0;
};

enum class tUdpSearchResult
{
    Listed,              // the window ran; uiListed rows were added (possibly none)
    ListenerUnavailable, // the listener is not running (its port could not be had): nothing was sent
};

struct tUdpSearchOutcome
{
    tUdpSearchResult eResult = tUdpSearchResult::Listed;
    unsigned uiListed = 0;
    unsigned uiDropped = 0; // datagrams of the window that were no valid reply
    // Whether the system took the search request. A search whose request never left cannot have
    // found what is there: the page shows the send error it was handed, and the CLI fails.
    bool bRequestSent = false;
    // When the collection window closed; the rows were built after it.
    std::chrono::steady_clock::time_point windowClosed{};
};

// Runs one search:
//   1. g_uiUdpModuleCount = 0, the dropped count and the table-full mark reset, and g_sUdpModules
//      cleared, all 1001 records, under one lock;
//   2. ListView1 selection cleared and enabled, CheckBox1 unchecked, CheckBox3, Button7 and
//      Button8 disabled, rows removed;
//   3. waits (WaitMs 50) while the listener is starting; when it is not running, re-enables
//      Button7, refreshes the status and returns ListenerUnavailable;
//   4. the search request (mode 2, option 1, zero MAC, 20 zero bytes) goes to g_sUdpServer's
//      destination through the listener;
//   5. WaitMs(windowMs);
//   6. the count and records are copied out under the lock, one row per record; when datagrams
//      were dropped as no valid reply, one log line says how many;
//   7. nothing found: the information box kUdpNotFoundText;
//   8. selection status refreshed, Button7 enabled.
// Late replies of an earlier search that arrive after step 1 count as replies of this one.
tUdpSearchOutcome UdpSearchClick(tAppState& state, tUdpListener& listener, tUdpSearchPage& page,
                                 unsigned windowMs = kUdpSearchWindowMs);

} // namespace kx7l
