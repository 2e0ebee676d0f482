/*
 * Turns a numeric box's text into a value no larger than a limit, and writes it into one octet of
 * a 32-bit address field or into a whole 16-bit field. Each setter clears its part and then stores
 * what ParseNumberBox reports, so an empty or non-numeric box leaves 0 and a too-large one leaves
 * the limit.
 */
#include "number_rules.h"

namespace kx7l {

tNumberResult ParseNumberBox(std::string_view text, std::uint32_t limit)
{
    if (text.empty())
        return {tNumberOutcome::Empty, 0};
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return {tNumberOutcome::NotANumber, 0};
        if (!tooLarge)
        {
            // Digits stop adding once the value passes the limit, so it stays below limit * 10 +
            // 10. The remaining characters are still checked: with limit 255, "300x" is NotANumber
            // while "300" is Clamped to 255.
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            tooLarge = value > limit;
        }
    }
    if (tooLarge)
        return {tNumberOutcome::Clamped, limit};
    return {tNumberOutcome::Stored, static_cast<std::uint32_t>(value)};
}

namespace {

int OctetShift(int octet) { return 8 * (4 - octet); }

} // namespace

std::uint8_t AddressOctet(const tLe32& field, int octet)
{
    if (octet < 1 || octet > 4)
        return 0;
    return static_cast<std::uint8_t>(field.Get() >> OctetShift(octet));
}

tNumberResult SetAddressOctet(tLe32& field, int octet, std::string_view boxText)
{
    if (octet < 1 || octet > 4)
        return {tNumberOutcome::NotANumber, 0};
    // Octet 3 shifts by 8. On 0xC0A80101 with box "5", mask 0xFF00 clears the field to 0xC0A80001
    // and the store gives 0xC0A80501.
    const std::uint32_t mask = 0xFFu << OctetShift(octet);
    const std::uint32_t cleared = field.Get() & ~mask;
    const tNumberResult result = ParseNumberBox(boxText, kOctetLimit);
    field.Set(cleared | (result.uiStored << OctetShift(octet)));
    return result;
}

tNumberResult SetField16(tLe16& field, std::string_view boxText)
{
    const tNumberResult result = ParseNumberBox(boxText, kField16Limit);
    field.Set(static_cast<std::uint16_t>(result.uiStored));
    return result;
}

std::string NotANumberMessage(std::string_view boxText)
{
    return "“" + std::string(boxText) + "”不是有效的十进制数，只能输入数字。该项参数已置为0。";
}

} // namespace kx7l
