#pragma once
// Our ISP library: every exchange with a module on the serial line, in ISP mode (serial number,
// chunk download, factory reset, restart) and in serial parameter mode (one framed command and
// its reply). The names, arguments and results are the ones the serial page calls; the framing
// of the ISP operations is in isp_frame.h.
//
// Results are 32-bit signed: 0 (or a handle, a count, an answer byte) on success, a module's own
// status byte (1 … 255, isp_frame.h) when the module said no, and the negative ISP_ERR_ codes
// below for what went wrong on this side. No call waits without a deadline, and while it waits
// the WaitMs pump runs every few milliseconds; a stop request (common/stop_request.h) ends any
// wait within one of those slices.
#include "port_list.h"
#include "serial_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kx7l {

// Where the serial page's buffers are given sizes.
inline constexpr std::size_t kIspInfoBufferSize = 512;      // ISP_Get_SN_MAC's buffer, ISP_Download's scratch area
inline constexpr std::size_t kIspChunkSize = 16384;         // ISP_SendData's chunk buffer
inline constexpr std::size_t kIspWorkBufferSize = 524288;   // ISP_ResetParameters' and ISP_Restart's work buffer
inline constexpr std::size_t kIspReceiveBufferSize = 32768; // ISP_SendAndRead's receive buffer

// Passed with every chunk announcement; a module takes no chunk without it.
inline constexpr std::uint32_t ISP_DOWNLOAD_GUARD = 0x4B58374C;

// ISP_Get_SN_MAC's buffer: the reply command, the module's status, serial number, MAC.
inline constexpr std::size_t kIspInfoSerial = 2;
inline constexpr std::size_t kIspInfoSerialSize = 12;
inline constexpr std::size_t kIspInfoMac = 14;

// How long the module has to answer (milliseconds).
inline constexpr unsigned kIspReplyWaitMs = 1000; // serial number, chunk announcement, restart
inline constexpr unsigned kIspResetWaitMs = 3000; // factory reset rewrites the parameter flash
inline constexpr unsigned kIspReplyGapMs = 50;    // silence that ends a command reply once it began

inline constexpr std::int32_t ISP_ERR_NO_PORT = -1;  // the handle names no open port
inline constexpr std::int32_t ISP_ERR_ARGUMENT = -2; // a length out of range, a missing buffer
inline constexpr std::int32_t ISP_ERR_TIMEOUT = -3;  // the module did not answer in time
inline constexpr std::int32_t ISP_ERR_DEVICE = -4;   // the port failed or went away
inline constexpr std::int32_t ISP_ERR_REPLY = -5;    // the module's answer made no sense
inline constexpr std::int32_t ISP_ERR_BUSY = -6;     // another call on this port has not ended
inline constexpr std::int32_t ISP_ERR_OPEN = -7;     // the port could not be opened
inline constexpr std::int32_t ISP_ERR_STOPPED = -8;  // a stop was requested while the call waited

// Opens the port (a device path, a name in /dev, or "COM1" … "COM255", termios_port.h) at the baud
// rate: raw 8N1, exclusive. A handle of 1 or more, else ISP_ERR_OPEN (IspLastOpenError says why).
std::int32_t ISP_COM_Open(const char* portName, std::int32_t baudRate);
// Releases the port; 0, or ISP_ERR_NO_PORT for a handle that is not open.
std::int32_t ISP_COM_Close(std::int32_t port);

// Reads the module's serial number and MAC into `buffer` (kIspInfoBufferSize bytes): byte 0 the
// reply command, byte 1 the status, bytes 2 … 13 the serial number, 14 … 19 the MAC. 0 on success.
std::int32_t ISP_Get_SN_MAC(std::int32_t port, std::uint8_t* buffer);

// Announces a chunk of firmware (ISP_Download) or of the web-file image (ISP_Download2): where it
// goes in flash, its length (1 … 16384), its CRC-32, a reserved 0 and the download guard. The
// reply command and status are left in bytes 0 and 1 of `scratch` (kIspInfoBufferSize bytes, may
// be null). 0 when the module takes the chunk.
std::int32_t ISP_Download(std::int32_t port, std::uint32_t flashAddress, std::uint32_t length, std::uint32_t crc32,
                          std::uint32_t reserved, std::uint32_t guard, std::uint8_t* scratch);
std::int32_t ISP_Download2(std::int32_t port, std::uint32_t flashAddress, std::uint32_t length, std::uint32_t crc32,
                           std::uint32_t reserved, std::uint32_t guard, std::uint8_t* scratch);

// Sends the first `length` bytes (1 … 16384) of `chunk`. 0 once they are all on their way.
std::int32_t ISP_SendData(std::int32_t port, std::uint32_t length, const std::uint8_t* chunk);

// The module's answer to the last chunk on the port last used, looked for during `waitMs`
// milliseconds: ISP_ACK (6) written, ISP_NAK (21) refused, 0 no answer yet. A port that failed
// or went away gives ISP_ERR_DEVICE, a stop request ISP_ERR_STOPPED: neither is worth asking again.
std::int32_t COM_ACK_NAK(std::int32_t waitMs);

// Restores the module's factory settings / restarts it. `work` (kIspWorkBufferSize bytes, may be
// null) is not needed by this library. 0 when the module has done it.
std::int32_t ISP_ResetParameters(std::int32_t port, std::uint8_t* work);
std::int32_t ISP_Restart(std::int32_t port, std::uint8_t* work);

// Sends `frameLength` bytes of `frame` as they are and collects the reply into `receive`
// (kIspReceiveBufferSize bytes) as it arrives, doubled bytes and all. The first byte must come
// within `waitMs`; the reply ends with its DLE ETX, after kIspReplyGapMs of silence, when the
// buffer is full, or at the latest 2 × `waitMs` after sending. The count of bytes received
// (0: nothing came), or a negative ISP_ERR_ code (ISP_ERR_STOPPED whatever came, when a stop was
// requested meanwhile).
std::int32_t ISP_SendAndRead(std::int32_t port, std::int32_t frameLength, const std::uint8_t* frame,
                             std::uint8_t* receive, std::int32_t waitMs);

// Drops what was written to the port and has not left yet, so that nothing more goes out after a
// stop; a call that a stop request ends does so itself. 0, or ISP_ERR_NO_PORT / ISP_ERR_BUSY.
std::int32_t IspDiscardOutput(std::int32_t port);

// Why the last ISP_COM_Open failed: the device path and the system's text.
std::string IspLastOpenError();
// The program that held the port when the last ISP_COM_Open failed for that reason.
std::optional<tPortHolder> IspLastOpenHolder();
// The name an open port was opened by (as ISP_COM_Open was given it), "" for any other handle.
std::string IspPortName(std::int32_t port);
// The text of a result of this library (a negative code or a module status).
std::string IspResultText(std::int32_t result);

// Takes `stream` as an open port called `name` at `baudRate` (which sets the send deadlines) and
// returns its handle: tests talk to the library through streams of their own.
std::int32_t IspAttachStream(std::unique_ptr<tSerialStream> stream, std::uint32_t baudRate,
                             const std::string& name = {});

} // namespace kx7l
