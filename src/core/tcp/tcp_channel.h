#pragma once
// The three exchanges every TCP operation is built on. All of them run on the calling (UI) thread
// and wait only through WaitMs; messages go through the dialog seam (error boxes captioned
// "系统提示") and log lines through the page's AddLog (Memo25). The token in a request is never
// written anywhere.
//
//   TcpTransact  one request and its reply on a connection of its own (parameter write, factory
//                reset, reset, and the CLI's single read).
//   TcpConnect + TcpExchange
//                one connection kept for many requests (the uploads: the begin frame and every
//                data block).
#include "tcp_frames.h"
#include "tcp_page.h"
#include "tcp_result.h"
#include "tcp_socket.h"

#include <cstdint>
#include <string>

namespace kx7l {

// What follows the address (TcpTransact's box) or the prefix (TcpExchange's log line) when the
// module took no more of a request before the exchange's wait ran out.
inline constexpr const char kSendTimeoutText[] = "  发送数据超时！";

// Said when a request holds no token (HasAuthToken): nothing is sent. TcpTransact's box and
// TcpExchange's log line put it after the address or prefix and two blanks.
inline constexpr const char kNoTokenMessage[] = "用户名与密码过长，无法发送！";

// Appends the device status text to `line` and adds the result to the log.
void LogDeviceError(tTcpChannelPage& page, const std::string& line, std::uint32_t status);

// `text` padded with blanks to at least `width` characters.
std::string PadRight(std::string text, std::size_t width);

// One exchange with `address` on port page.usPort. Succeeds on a complete reply with status 0
// that holds all the command needs (MinimumReplyLength: for CMD_READ_PARAMETERS the module
// information and the whole record); otherwise the result says why it failed. A connection that
// is not made within Edit56 (normalised) fails silently: the caller reports it. The reply wait is
// page.uiTransactReplyMs, and sending the request may take as long. Reply loss, reply timeouts and
// a module that took no more of the request in time (it stopped reading: kSendTimeoutText) show
// error boxes; a device status or a reply too short for the command is logged as `prefix` + the
// address padded to 20 + the status text or ShortReplyText. The reply buffer is cleared first, so
// a short reply never carries bytes of an earlier exchange. On success the reply is copied to
// *replyOut when given. Ends with a 100 ms wait whenever a connection was made. A stop request
// ends it at once, silently, as Stopped.
tTcpResult TcpTransact(tTcpChannelPage& page, const std::string& prefix, const std::string& address,
                       const tTcpCommand& request, tTcpReply* replyOut = nullptr);

// Opens a connection to `address`:`port` in up to `attempts` tries of Edit56 (normalised) ms each,
// logging "<address>  连接超时！" ("重试A" appended unless it was the last try) and waiting 100 ms
// after each failed try. Returns an open socket, or a closed one on failure. A fresh socket is
// used for every try, because a socket whose connect failed cannot be connected again. When no
// connection is made and `failure` is given, it receives why the last try failed.
tSocket TcpConnect(tTcpChannelPage& page, const std::string& address, std::uint16_t port, int attempts,
                   tTcpResult* failure = nullptr);

// Sends `request` on `socket` and waits for its reply, up to `attempts` times; the reply wait is
// ExchangeReplyWaitMs of Edit57 (normalised), and sending the frame may take as long. On success
// the socket stays open for the next request; on failure it has been closed and the result says
// why the last attempt failed. A reply timeout logs `prefix` + "  接收数据超时！" and fails at once,
// and so does a module that took no more of the frame in time (`prefix` + kSendTimeoutText); a
// device status, or a reply too short to hold a status (logged as `prefix` + ShortReplyText), is
// logged and the request is sent again while attempts remain. A stop request ends it at once as Stopped (the socket
// closed).
tTcpResult TcpExchange(tTcpChannelPage& page, tSocket& socket, const std::string& prefix, int attempts,
                       const tTcpCommand& request);

} // namespace kx7l
