/*
 * Turns the heartbeat editor's insertion boxes into one tHeartbeatInsert. DecimalValue parses a
 * box as a non-negative decimal, BoxValue narrows it to 32 bits or builds the message naming the
 * box, and ReadHeartbeatInsert runs the five boxes in a fixed order, returning the first failure,
 * then pulls positions into range and shortens a MAC run that would pass the end of c1.
 * ClampedPositionText uses the same parse for a position box's own check.
 */
#include "heartbeat_fields.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace kx7l {
namespace {

// Accepts only plain digits: from_chars rejects a leading '+' and whitespace, the end check
// rejects trailing text, and the sign check rejects negatives.
std::optional<std::int64_t> DecimalValue(const std::string& text)
{
    // At most 18 digits keeps every accepted text below 10^18, well inside int64; longer text
    // fails even when its value is small, such as 19 zeros.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// One box: a number from 0 to 2147483647, or the message that names the box.
std::variant<std::int32_t, std::string> BoxValue(const std::string& text, const char* caption)
{
    const std::optional<std::int64_t> value = DecimalValue(text);
    if (!value)
        return std::string("“") + caption + "”请输入数字。";
    // For example "2147483648" parses but exceeds INT32_MAX and returns the message.
    if (*value > INT32_MAX)
        return std::string("“") + caption + "”不能大于2147483647。";
    return static_cast<std::int32_t>(*value);
}

} // namespace

// Only a parsed number above `max` is replaced, so "007" stays "007", and "99" with max 57 becomes
// "57".
std::string ClampedPositionText(const std::string& text, int max)
{
    const std::optional<std::int64_t> value = DecimalValue(text);
    if (value && *value > max)
        return std::to_string(max);
    return text;
}

std::variant<tHeartbeatInsertRead, std::string> ReadHeartbeatInsert(const tHeartbeatInsertTexts& texts)
{
    struct tBox
    {
        const std::string& text;
        const char* caption;
        std::int32_t* target;
    };
    tHeartbeatInsertRead read;
    tHeartbeatInsert& insert = read.sInsert;
    // This order is the order in which the boxes are checked, so the first bad box in it names the
    // message.
    const tBox boxes[] = {
        {texts.sMacPos, "位置（0-57）", &insert.iMacPos},
        {texts.sMacLen, "长度（1-6）", &insert.iMacLen},
        {texts.sSerialPos, "位置（0-55）", &insert.iSerialPos},
        {texts.sSerialInitial, "初始值(序列号)", &insert.iSerialInitial},
        {texts.sSerialStep, "步长", &insert.iSerialStep},
    };
    for (const tBox& box : boxes)
    {
        auto value = BoxValue(box.text, box.caption);
        if (auto* why = std::get_if<std::string>(&value))
            return *why;
        *box.target = std::get<std::int32_t>(value);
    }
    // The boxes' own checks already keep the positions in range; text set some other way is
    // held to it here as well.
    if (insert.iMacPos > kMaxMacPos)
        insert.iMacPos = kMaxMacPos;
    if (insert.iSerialPos > kMaxSerialPos)
        insert.iSerialPos = kMaxSerialPos;

    insert.ucInsertMac = texts.bInsertMac ? 1 : 0;
    insert.ucInsertSerial = texts.bInsertSerial ? 1 : 0;
    // Positions up to 53 give limit 6; position 56 gives 3, so a length of 6 becomes 3 and the
    // flag is set. This happens even when MAC insertion is unchecked.
    const int limit = MacLengthLimit(insert.iMacPos);
    if (insert.iMacLen > limit && limit < kMaxMacLen)
    {
        insert.iMacLen = limit;
        read.bMacLenShortened = true;
    }
    // Checked only with MAC insertion on; with it off, any 32-bit length is stored as read.
    if (texts.bInsertMac && (insert.iMacLen < 1 || insert.iMacLen > kMaxMacLen))
        return std::string("MAC“长度（1-6）”应为1到6。");
    return read;
}

} // namespace kx7l
