#pragma once
// What the TCP operations read from and write to the TCP page while they run, and nothing more.
// The GUI implements these with its controls (Edit56 is the QLineEdit named "Edit56", the log is
// Memo25); the CLI and the tests use tPlainTcpPage, which keeps plain values.
//
// Reads happen at the moments the operations need them (the search reads Edit58 before every
// connection attempt), so a value the user changes mid-search takes effect at once; what a search
// probes (the address boxes and its mode) is the exception, read once when it starts.
#include "tcp_frames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kx7l {

// The boxes of the TCP page the operations touch.
enum class tTcpBox
{
    Edit48, // password
    Edit49, // user name
    Edit52, // the four address boxes, most significant number first
    Edit53,
    Edit54,
    Edit55,
    Edit56, // connect timeout, ms
    Edit57, // reply timeout, ms
    Edit58, // connection attempts of the search
};

enum class tTcpCheck
{
    CheckBox9,  // "锁定": probe the address in Edit52..Edit55 256 times
    CheckBox11, // "搜索指定网段": walk the segment typed in Edit52..Edit54
};

// The reply waits of the channel, in ms on the monotonic clock. Each is as long as a number of looks
// at the socket of nominally 2 ms each (a 1 ms pause and up to 1 ms waiting for readability), but
// only the clock counts: however the bytes arrive, and however busy the machine is, the wait ends
// at its time.
inline constexpr unsigned kReplyLookMs = 2;
// TcpTransact: 502 looks, whatever Edit57 says.
inline constexpr unsigned kTransactReplyWaitMs = 502 * kReplyLookMs;
// TcpExchange: T / 2 + 2 looks, T being the normalised Edit57.
constexpr unsigned ExchangeReplyWaitMs(int replyTimeout)
{
    return static_cast<unsigned>(replyTimeout / 2 + 2) * kReplyLookMs;
}
// The search's read: T / 2 + 1 looks.
constexpr unsigned SearchReplyWaitMs(int replyTimeout)
{
    return static_cast<unsigned>(replyTimeout / 2 + 1) * kReplyLookMs;
}

// Used by TcpTransact, TcpConnect and TcpExchange.
class tTcpChannelPage
{
public:
    virtual ~tTcpChannelPage() = default;
    virtual std::string BoxText(tTcpBox box) = 0;
    virtual void SetBoxText(tTcpBox box, const std::string& text) = 0;
    // Appends one line to Memo25.
    virtual void AddLog(const std::string& line) = 0;
    // Appends several lines in order; a page that can show them in one go does.
    virtual void AddLogLines(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            AddLog(line);
    }

    // The module's command port; only tests and the virtual module use another one.
    std::uint16_t usPort = kTcpCommandPort;
    // How long TcpTransact waits for a reply, in ms. The desktop tool keeps the fixed wait (Edit57
    // does not apply to it); the CLI sets --reply-timeout here when it is given.
    unsigned uiTransactReplyMs = kTransactReplyWaitMs;
};

// Used by the subnet search on top of the channel's needs.
class tSubnetSearchPage : public tTcpChannelPage
{
public:
    virtual bool IsChecked(tTcpCheck box) = 0;
    virtual void ClearLog() = 0;                                   // Memo25 emptied when a search starts
    virtual void ClearRows() = 0;                                  // ListView2 emptied when a search starts
    virtual void AddModuleRow(std::size_t index) = 0;              // the row of g_sTcpModules[index] (index is 0-based)
    virtual void SetSearchCaption(const std::string& caption) = 0; // Button1
};

// The value of a number box: its leading decimal digits, or -1 when it holds none (empty).
int BoxNumber(const std::string& text);

// Edit56 before each use: empty or below 10 becomes "10" (written back). Returns the value.
int NormaliseConnectTimeout(tTcpChannelPage& page);
// Edit57 before each use: empty or below 20 becomes "20" (written back). Returns the value.
int NormaliseReplyTimeout(tTcpChannelPage& page);

// The start texts of the TCP page's boxes: connect 50 ms, reply 50 ms, 2 connection attempts.
inline constexpr const char kConnectTimeoutStart[] = "50";
inline constexpr const char kReplyTimeoutStart[] = "50";
inline constexpr const char kConnectAttemptsStart[] = "2";

// A page made of plain values, for the CLI and the tests. Boxes start empty except Edit56..Edit58,
// which start with the page's start texts. Log lines are kept and also handed to onLog; rows are kept (as table
// indexes) and also handed to onRow.
class tPlainTcpPage : public tSubnetSearchPage
{
public:
    tPlainTcpPage();

    std::string BoxText(tTcpBox box) override { return boxes[box]; }
    void SetBoxText(tTcpBox box, const std::string& text) override { boxes[box] = text; }
    void AddLog(const std::string& line) override;
    bool IsChecked(tTcpCheck box) override { return checks[box]; }
    void ClearLog() override { log.clear(); }
    void ClearRows() override { rows.clear(); }
    void AddModuleRow(std::size_t index) override;
    void SetSearchCaption(const std::string& text) override { caption = text; }

    std::map<tTcpBox, std::string> boxes;
    std::map<tTcpCheck, bool> checks;
    std::vector<std::string> log;
    std::vector<std::size_t> rows;
    std::string caption = "搜  索";
    std::function<void(const std::string&)> onLog;
    std::function<void(std::size_t)> onRow;
};

} // namespace kx7l
