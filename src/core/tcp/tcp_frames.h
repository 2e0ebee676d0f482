#pragma once
// The frames of the module's TCP command channel (port 22225). Every multi-byte field is
// little-endian. A request goes out as its first usLength bytes; a reply is complete when its
// running length equals its own usLength. Nothing here sees a socket: frames are built and read on
// byte spans so the framing can be tested without a connection.
#include "model/config_parameters.h"
#include "model/le_fields.h"
#include "model/module_info.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx7l {

inline constexpr std::uint16_t kTcpCommandPort = 22225;

// Command codes (usCommand).
inline constexpr std::uint16_t CMD_READ_PARAMETERS = 0x10;
inline constexpr std::uint16_t CMD_WRITE_PARAMETERS = 0x20;
inline constexpr std::uint16_t CMD_FIRMWARE_BEGIN = 0x30;
inline constexpr std::uint16_t CMD_WEBFILE_BEGIN = 0x40;
inline constexpr std::uint16_t CMD_DATA_BLOCK = 0x50;
inline constexpr std::uint16_t CMD_FACTORY_RESET = 0x60;
inline constexpr std::uint16_t CMD_RESET = 0x61;

// Request lengths (usLength) by kind of command.
inline constexpr std::uint16_t kTcpPlainCommandLength = 64;  // no payload
inline constexpr std::uint16_t kTcpBeginCommandLength = 76;  // firmware / web file begin
inline constexpr std::uint16_t kTcpFullCommandLength = 2124; // data block, parameter write

// Device status codes (ulStatus of a reply).
inline constexpr std::uint32_t TCP_STATUS_OK = 0;
inline constexpr std::uint32_t TCP_STATUS_AUTH = 1;    // wrong user name or password
inline constexpr std::uint32_t TCP_STATUS_COMMAND = 2; // bad command or length
inline constexpr std::uint32_t TCP_STATUS_TIMEOUT = 3;
inline constexpr std::uint32_t TCP_STATUS_FILE_SIZE = 4; // file larger than the flash area
inline constexpr std::uint32_t TCP_STATUS_FLASH = 5;
inline constexpr std::uint32_t TCP_STATUS_OTHER = 6;

inline constexpr std::size_t kTcpAuthSize = 52;
inline constexpr std::size_t kTcpDataSize = 2048;

struct tTcpCommand
{
    tLe16 usLength;
    tLe16 usCommand;
    std::uint8_t ucAuth[kTcpAuthSize]; // base64 of "user:password", NUL-padded
    std::uint8_t ucParamSelect;        // parameter write: 1 network, 2 all but network, 3 all
    std::uint8_t ucSaveFactory;        // parameter write: 2 also store as factory settings, 1 not
    std::uint8_t ucReserved[6];
    tLe32 ulFileLength; // begin frames
    tLe32 ulFileCrc;    // begin frames: CRC-32 of the whole file
    tLe32 ulBlockIndex; // data blocks
    std::uint8_t ucData[kTcpDataSize];
};

inline constexpr std::size_t kTcpCommandSize = 2124;
static_assert(sizeof(tTcpCommand) == kTcpCommandSize && alignof(tTcpCommand) == 1);
static_assert(offsetof(tTcpCommand, usLength) == 0);
static_assert(offsetof(tTcpCommand, usCommand) == 2);
static_assert(offsetof(tTcpCommand, ucAuth) == 4);
static_assert(offsetof(tTcpCommand, ucParamSelect) == 56);
static_assert(offsetof(tTcpCommand, ucSaveFactory) == 57);
static_assert(offsetof(tTcpCommand, ucReserved) == 58);
static_assert(offsetof(tTcpCommand, ulFileLength) == 64);
static_assert(offsetof(tTcpCommand, ulFileCrc) == 68);
static_assert(offsetof(tTcpCommand, ulBlockIndex) == 72);
static_assert(offsetof(tTcpCommand, ucData) == 76);

struct tTcpReply
{
    tLe16 usLength; // total length of the reply
    std::uint8_t ucReserved1[2];
    tLe32 ulStatus;
    std::uint8_t ucSerialNumber[12]; // read replies only, from here to sParameters
    std::uint8_t ucMAC[6];
    std::uint8_t ucReserved2[2];
    tLe16 usFirmwareVersion;
    std::uint8_t ucReserved3[2];
    tConfigParameters sParameters;
    std::uint8_t ucRest[1536];
};

inline constexpr std::size_t kTcpReplySize = 2080;        // most bytes a reply may carry
inline constexpr std::uint16_t kTcpStatusReplyLength = 8; // a reply that is only a status
inline constexpr std::uint16_t kTcpReadReplyLength = 544; // the answer to CMD_READ_PARAMETERS
static_assert(sizeof(tTcpReply) == kTcpReplySize && alignof(tTcpReply) == 1);
static_assert(offsetof(tTcpReply, usLength) == 0);
static_assert(offsetof(tTcpReply, ucReserved1) == 2);
static_assert(offsetof(tTcpReply, ulStatus) == 4);
static_assert(offsetof(tTcpReply, ucSerialNumber) == 8);
static_assert(offsetof(tTcpReply, ucMAC) == 20);
static_assert(offsetof(tTcpReply, ucReserved2) == 26);
static_assert(offsetof(tTcpReply, usFirmwareVersion) == 28);
static_assert(offsetof(tTcpReply, ucReserved3) == 30);
static_assert(offsetof(tTcpReply, sParameters) == 32);
static_assert(offsetof(tTcpReply, sParameters) + kRecordSize == kTcpReadReplyLength);

// Writes base64 of "user:password" (texts converted to the ANSI code page) into ucAuth, NUL-padded.
// Returns false, leaving the field all NUL (a module answers that with status 1), when the token
// would not fit the field with its NUL; credentials of at most kMaxCredentialChars ASCII
// characters each always fit.
bool BuildAuthToken(tTcpCommand& request, std::string_view userName, std::string_view password);

// Whether ucAuth holds a token. A request without one is never sent: the module would refuse it
// as a wrong password, and the user would never learn that their credentials did not fit.
bool HasAuthToken(const tTcpCommand& request);

// The token text as it appears in ucAuth and in a record's ucUserPassword (without padding).
std::string AuthTokenText(std::string_view userName, std::string_view password);

// A cleared request with command, length and token set, ready for commands without payload.
tTcpCommand MakePlainCommand(std::uint16_t command, std::string_view userName, std::string_view password);

// --- Encoding and decoding on byte spans -------------------------------------------------------

// Copies the first usLength bytes of `request` into `out`. Returns the count written, or 0 (and
// writes nothing) when usLength is below 4, above 2124, or larger than `out`.
std::size_t EncodeCommand(const tTcpCommand& request, std::span<std::uint8_t> out);

// Reads a request frame from `bytes`: needs at least 4 bytes and at least usLength bytes, with
// usLength between 4 and 2124. Bytes past usLength are ignored; the frame is zero past usLength.
std::optional<tTcpCommand> DecodeCommand(std::span<const std::uint8_t> bytes);

// Copies the first usLength bytes of `reply` into `out`; 0 when usLength is below 8, above 2080,
// or larger than `out`.
std::size_t EncodeReply(const tTcpReply& reply, std::span<std::uint8_t> out);

// A reply holding only a status (usLength 8).
tTcpReply MakeStatusReply(std::uint32_t status);

// The answer to CMD_READ_PARAMETERS (usLength 544, status 0) for `module`.
tTcpReply MakeReadReply(const tModuleInfo& module);

// What a read reply carries, as a table record.
tModuleInfo ModuleInfoFromReply(const tTcpReply& reply);

// Collects a reply as it arrives. Receive straight into FreeSpace() and Commit() what arrived, or
// Feed() bytes. It never takes more than 2080 bytes; a reply is complete when at least 2 bytes have
// arrived and the count equals the reply's usLength, so a usLength larger than what the module
// sends never completes.
class tTcpReplyAssembler
{
public:
    explicit tTcpReplyAssembler(tTcpReply& reply) : m_reply(reply) {}

    // Zeroes the whole reply and the fill, so an earlier module's bytes never show through.
    void Clear();
    std::span<std::uint8_t> FreeSpace();
    void Commit(std::size_t count);
    // Takes what fits of `bytes`; returns how many were taken.
    std::size_t Feed(std::span<const std::uint8_t> bytes);

    std::size_t Fill() const { return m_fill; }
    bool IsComplete() const { return m_fill >= 2 && m_fill == m_reply.usLength.Get(); }
    const tTcpReply& Reply() const { return m_reply; }

private:
    tTcpReply& m_reply;
    std::size_t m_fill = 0;
};

// --- What a complete reply must hold -----------------------------------------------------------

// The fewest bytes a complete reply to `command` must have to be taken: the module information and
// the whole record for CMD_READ_PARAMETERS, the status for every other command. A module can send
// a reply whose usLength matches what it sent and still leave these out; such a reply is a failure,
// never a record of zeros or a status 0 that was not sent.
std::size_t MinimumReplyLength(std::uint16_t command);

enum class tReplyCheck
{
    Accepted,     // status 0 and everything the command needs
    DeviceStatus, // a status other than 0 (its log text is DeviceStatusText)
    Short,        // fewer than MinimumReplyLength bytes (log text: ShortReplyText)
};

// What a complete reply of `received` bytes to `command` is. A status is only read from a reply
// that holds one.
tReplyCheck CheckReply(const tTcpReply& reply, std::size_t received, std::uint16_t command);

// The log text of a Short reply; it starts with two blanks, like the device status texts.
std::string ShortReplyText(std::size_t received, std::size_t needed);

// --- Device status texts -----------------------------------------------------------------------

// The log text of a non-zero device status; each starts with two blanks.
const char* DeviceStatusText(std::uint32_t status);

} // namespace kx7l
