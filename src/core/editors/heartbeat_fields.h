#pragma once
// The heartbeat editor's insertion settings as the user typed them, and what "确  定" makes of
// them: one tHeartbeatInsert for the slot, or the reason it cannot be stored.
#include "model/heartbeat_insert.h"

#include <string>
#include <variant>

namespace kx7l {

inline constexpr int kMaxMacPos = 57;    // c1 has 59 bytes; a MAC run starts at most here
inline constexpr int kMaxSerialPos = 55; // the 4 serial bytes end at c1[58]
inline constexpr int kMaxMacLen = 6;

struct tHeartbeatInsertTexts
{
    bool bInsertMac = false;
    std::string sMacPos;
    std::string sMacLen;
    bool bInsertSerial = false;
    std::string sSerialPos;
    std::string sSerialInitial;
    std::string sSerialStep;
};

// A position box's text after its check: a value above `max` becomes `max`; an empty box, or
// one that is not a number, stays as it is.
std::string ClampedPositionText(const std::string& text, int max);

// The MAC length a run from `macPos` may have at most so it ends inside c1; positions up to 53
// allow all six bytes.
constexpr int MacLengthLimit(int macPos)
{
    return macPos > static_cast<int>(kHeartbeatDataSize) - kMaxMacLen ? static_cast<int>(kHeartbeatDataSize) - macPos
                                                                      : kMaxMacLen;
}

struct tHeartbeatInsertRead
{
    tHeartbeatInsert sInsert;      // ucCustom is left 0: it comes from the packet, not the boxes
    bool bMacLenShortened = false; // the MAC length was cut to MacLengthLimit and the box must say so
};

// Reads the boxes. Every box must hold a decimal number that fits a 32-bit signed value, and
// with "插入MAC" checked the MAC length must be 1 to 6 once a run near the end of c1 has been
// shortened. The string names the first box that fails and what it must hold.
std::variant<tHeartbeatInsertRead, std::string> ReadHeartbeatInsert(const tHeartbeatInsertTexts& texts);

} // namespace kx7l
