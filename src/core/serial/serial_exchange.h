#pragma once
// One serial parameter command: the request frame goes out through ISP_SendAndRead, the reply
// comes back, and the page shows both, logs them and says how it went. The page's displays, its
// log and the buttons it locks are reached through tSerialExchangeView, messages through the
// dialog seam, so the desktop tool and the CLI run the same steps.
#include "dle_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

// How long the module has to answer a command (ms); ISP_SendAndRead waits twice that at most.
inline constexpr std::int32_t kSerialReplyWaitMs = 500;

class tSerialExchangeView
{
public:
    virtual ~tSerialExchangeView() = default;
    // Appends one line to the page log (Memo2); an empty text is an empty line.
    virtual void AppendLog(const std::string& line) = 0;
    // The page's send and receive displays.
    virtual void ShowSent(const std::string& hexText) = 0;
    virtual void ShowReceived(const std::string& hexText) = 0;
    // The buttons the command locks while it runs.
    virtual void LockButtons(bool locked) = 0;
};

struct tSerialRequest
{
    std::vector<std::uint8_t> frame;
    std::size_t uiMaskFrom = 0; // payload bytes shown as asterisks: [from, to)
    std::size_t uiMaskTo = 0;
    std::size_t uiDataNeeded = 0; // the reply data the command reads
    // The payload as the journal may keep it: a credential command keeps its command byte only.
    std::vector<std::uint8_t> journalPayload;
};

// The request for `payload`: its frame, and what its reply must hold.
tSerialRequest MakeSerialRequest(std::span<const std::uint8_t> payload,
                                 std::pair<std::size_t, std::size_t> masked = {0, 0});

// The reply after undoing the doubling, DLE STX to DLE ETX; it stays until the next exchange.
struct tSerialReplyBuffer
{
    std::array<std::uint8_t, kMaxReplyBytes> bytes{};
    std::size_t uiLength = 0;

    std::span<const std::uint8_t> Reply() const { return std::span<const std::uint8_t>(bytes.data(), uiLength); }
    std::span<const std::uint8_t> Data() const { return DleReplyData(Reply()); }
};

inline constexpr const char kSerialNoReplyText[] = "通迅失败！请确认J3是否置：232->USB，IO1是否为低电平。";
inline constexpr const char kSerialBadReplyText[] = "应答错误！";
inline constexpr const char kSerialBadCheckText[] = "CRC检验错误！";

// Runs one command on the open port `port`: the caption (when not empty) and the frames go to the
// log, the frames to the displays. Returns the reply's length (8 or more) when it is good, -1
// otherwise, after the message the user sees. A reply whose check code is good but whose data is
// shorter than the command reads counts as a bad reply: nothing short becomes a value on a page.
int SerialCommandExchange(tSerialExchangeView& view, const std::string& caption, std::int32_t port,
                          const tSerialRequest& request, tSerialReplyBuffer& reply);

} // namespace kx7l
