/*
 * Builds and reads the command channel's frames as packed structs on plain byte spans. A request
 * goes out as a copy of its first usLength bytes. A reply is gathered by tTcpReplyAssembler into a
 * caller's tTcpReply and then judged by CheckReply against MinimumReplyLength of the command. The
 * token helpers put the base64 credential into ucAuth, which HasAuthToken later tests before
 * anything is sent.
 */
#include "tcp_frames.h"

#include "common/ansi_text.h"
#include "common/base64.h"
#include "common/byte_order.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kx7l {

std::string AuthTokenText(std::string_view userName, std::string_view password)
{
    // Each part is converted separately and joined with a colon. For example, "admin" and "1234"
    // give 10 bytes, which base64 turns into 16 characters.
    std::vector<std::uint8_t> plain = Utf8ToAnsi(userName);
    plain.push_back(':');
    const std::vector<std::uint8_t> pass = Utf8ToAnsi(password);
    plain.insert(plain.end(), pass.begin(), pass.end());
    return Base64Encode(plain);
}

bool BuildAuthToken(tTcpCommand& request, std::string_view userName, std::string_view password)
{
    // The field is cleared first, so a refused token leaves it all NUL and a shorter token carries
    // no tail of an earlier one.
    std::memset(request.ucAuth, 0, kTcpAuthSize);
    const std::string token = AuthTokenText(userName, password);
    // The >= keeps room for one NUL in the 52-byte field. Base64 lengths are multiples of 4, so
    // the longest token that fits is 48 characters, from at most 36 bytes of converted text.
    if (token.size() >= kTcpAuthSize)
        return false;
    std::memcpy(request.ucAuth, token.data(), token.size());
    return true;
}

// The colon is always encoded, so any written token starts with a non-zero character, and a zero
// first byte means BuildAuthToken failed or never ran.
bool HasAuthToken(const tTcpCommand& request) { return request.ucAuth[0] != 0; }

tTcpCommand MakePlainCommand(std::uint16_t command, std::string_view userName, std::string_view password)
{
    tTcpCommand request{};
    // The result is ignored here; on failure the field stays all NUL and HasAuthToken stops the
    // request from being sent.
    BuildAuthToken(request, userName, password);
    request.usCommand.Set(command);
    request.usLength.Set(kTcpPlainCommandLength);
    return request;
}

std::size_t EncodeCommand(const tTcpCommand& request, std::span<std::uint8_t> out)
{
    const std::size_t length = request.usLength.Get();
    // Fewer than 4 bytes would not cover the length and command fields. The struct has alignment 1
    // and an asserted layout, so its first bytes are the wire bytes.
    if (length < 4 || length > kTcpCommandSize || length > out.size())
        return 0;
    std::memcpy(out.data(), &request, length);
    return length;
}

std::optional<tTcpCommand> DecodeCommand(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    const std::size_t length = ReadLe16(bytes, 0);
    if (length < 4 || length > kTcpCommandSize || length > bytes.size())
        return std::nullopt;
    tTcpCommand request{};
    // Bytes past usLength stay zero from the value-initialised request.
    std::memcpy(&request, bytes.data(), length);
    return request;
}

std::size_t EncodeReply(const tTcpReply& reply, std::span<std::uint8_t> out)
{
    const std::size_t length = reply.usLength.Get();
    // A reply must at least hold its length, reserved bytes and status, which is 8 bytes.
    if (length < kTcpStatusReplyLength || length > kTcpReplySize || length > out.size())
        return 0;
    std::memcpy(out.data(), &reply, length);
    return length;
}

tTcpReply MakeStatusReply(std::uint32_t status)
{
    tTcpReply reply{};
    reply.usLength.Set(kTcpStatusReplyLength);
    reply.ulStatus.Set(status);
    return reply;
}

tTcpReply MakeReadReply(const tModuleInfo& module)
{
    tTcpReply reply{};
    // 544 is the 32 bytes in front of sParameters plus the whole record.
    reply.usLength.Set(kTcpReadReplyLength);
    reply.ulStatus.Set(TCP_STATUS_OK);
    std::memcpy(reply.ucSerialNumber, module.ucSerialNumber, sizeof reply.ucSerialNumber);
    std::memcpy(reply.ucMAC, module.ucMAC, sizeof reply.ucMAC);
    reply.usFirmwareVersion = module.usFirmwareVersion;
    reply.sParameters = module.sParameters;
    return reply;
}

tModuleInfo ModuleInfoFromReply(const tTcpReply& reply)
{
    tModuleInfo module{};
    std::memcpy(module.ucMAC, reply.ucMAC, sizeof module.ucMAC);
    std::memcpy(module.ucSerialNumber, reply.ucSerialNumber, sizeof module.ucSerialNumber);
    module.usFirmwareVersion = reply.usFirmwareVersion;
    module.sParameters = reply.sParameters;
    return module;
}

void tTcpReplyAssembler::Clear()
{
    m_reply = tTcpReply{};
    m_fill = 0;
}

std::span<std::uint8_t> tTcpReplyAssembler::FreeSpace()
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(&m_reply);
    // For example, a fill of 8 leaves 2072 bytes. A full buffer gives an empty span, which the
    // channel reads as a reply that was too long.
    return {bytes + m_fill, kTcpReplySize - m_fill};
}

// The clamp keeps the fill from ever passing 2080, even if a receive reports more than was
// offered.
void tTcpReplyAssembler::Commit(std::size_t count) { m_fill += std::min(count, kTcpReplySize - m_fill); }

std::size_t tTcpReplyAssembler::Feed(std::span<const std::uint8_t> bytes)
{
    const std::span<std::uint8_t> space = FreeSpace();
    const std::size_t taken = std::min(space.size(), bytes.size());
    if (taken == 0)
        return 0; // an empty span may have no data pointer at all
    std::memcpy(space.data(), bytes.data(), taken);
    m_fill += taken;
    return taken;
}

std::size_t MinimumReplyLength(std::uint16_t command)
{
    return command == CMD_READ_PARAMETERS ? kTcpReadReplyLength : kTcpStatusReplyLength;
}

tReplyCheck CheckReply(const tTcpReply& reply, std::size_t received, std::uint16_t command)
{
    // A status is read only once 8 bytes arrived. For example, a 4-byte reply is Short instead of
    // passing on a zeroed status, and an 8-byte status-0 read reply is Short because 8 < 544.
    if (received >= kTcpStatusReplyLength && reply.ulStatus.Get() != TCP_STATUS_OK)
        return tReplyCheck::DeviceStatus;
    return received >= MinimumReplyLength(command) ? tReplyCheck::Accepted : tReplyCheck::Short;
}

std::string ShortReplyText(std::size_t received, std::size_t needed)
{
    return "  模块回复数据不完整：收到" + std::to_string(received) + "字节，至少应有" + std::to_string(needed) +
           "字节！";
}

const char* DeviceStatusText(std::uint32_t status)
{
    // Any code without a text of its own, 0 included, gets the unknown-error text.
    switch (status)
    {
    case TCP_STATUS_AUTH:
        return "  用户名或密码错误！";
    case TCP_STATUS_COMMAND:
        return "  命令错误，请检查参数是否正确，长度是否越界！";
    case TCP_STATUS_TIMEOUT:
        return "  超时错误！";
    case TCP_STATUS_FILE_SIZE:
        return "  文件长度超出存储器地址空间！";
    case TCP_STATUS_FLASH:
        return "  写FLASH时出现错误！";
    case TCP_STATUS_OTHER:
        return "  其它暂未定义错误！";
    default:
        return "  未知错误！";
    }
}

} // namespace kx7l
