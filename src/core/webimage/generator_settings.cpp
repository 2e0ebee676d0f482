/*
 * Stores the generator's six numeric settings and its two paths in the shared settings store as
 * strings, under the "KX7L-520 FS Maker" group. kStoredFields pairs each value name with its
 * member, and both save and load walk that same table, so the keys written are the keys read.
 * FlashAddress is written in hex and the other values in decimal. ParseSettingNumber reads both
 * forms back.
 */
#include "generator_settings.h"

#include <cstdio>

namespace kx7l {
namespace {

std::string ParameterKey(const char* valueName)
{
    return std::string(kGeneratorStoreGroup) + "/Parameter/" + valueName;
}

struct tStoredField
{
    const char* pName;
    std::int32_t GeneratorSettings::*pField;
};

// Save and load reach the fields through these member pointers, so a name here is both the store
// key and the field it fills.
constexpr tStoredField kStoredFields[] = {
    {"MaxFiles", &GeneratorSettings::MaxFiles},
    {"MaxFileSize", &GeneratorSettings::MaxFileSize},
    {"MaxTotalFilesSize", &GeneratorSettings::MaxTotalFilesSize},
    {"BytesPerLine", &GeneratorSettings::BytesPerLine},
    {"FlashAddress", &GeneratorSettings::FlashAddress},
    {"Modle", &GeneratorSettings::Modle},
};

int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A letter beyond the base is refused: 'a' gives 10, which is not below base 10, so it yields
    // -1.
    return v < base ? v : -1;
}

} // namespace

std::optional<std::int32_t> ParseSettingNumber(std::string_view text)
{
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    // "0x" with nothing after it is rejected here, as is an empty string.
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
    {
        const int d = DigitValue(c, base);
        if (d < 0)
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // The check runs after every digit, so the 64-bit value never wraps: "4294967296" fails at
        // its last digit, and "0x80000000" passes and becomes -2147483648.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::string FormatFlashAddress(std::int32_t address)
{
    // "0x", eight hex digits and the terminator need 11 bytes, so 16 always suffices.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(static_cast<std::uint32_t>(address)));
    return text;
}

void SaveGeneratorSettings(tSettingsStore& store, const GeneratorSettings& settings)
{
    for (const auto& f : kStoredFields)
    {
        const std::int32_t v = settings.*f.pField;
        store.Write(ParameterKey(f.pName),
                    f.pField == &GeneratorSettings::FlashAddress ? FormatFlashAddress(v) : std::to_string(v));
    }
}

void LoadGeneratorSettings(const tSettingsStore& store, GeneratorSettings& settings)
{
    // A key that is missing or does not parse leaves that field as it was.
    for (const auto& f : kStoredFields)
        if (const auto text = store.Read(ParameterKey(f.pName)))
            if (const auto v = ParseSettingNumber(*text))
                // Only the address takes the upper half of the 32-bit range; a count or a size
                // there would turn negative, so such a stored value counts as not a number.
                if (*v >= 0 || f.pField == &GeneratorSettings::FlashAddress)
                    settings.*f.pField = *v;
}

std::string ReadPathSetting(const tSettingsStore& store, const std::string& keyName, const std::string& valueName)
{
    // A missing path reads as "".
    return store.ReadOr(std::string(kGeneratorStoreGroup) + "/" + keyName + "/" + valueName, "");
}

void WritePathSetting(tSettingsStore& store, const std::string& keyName, const std::string& valueName,
                      const std::string& text)
{
    store.Write(std::string(kGeneratorStoreGroup) + "/" + keyName + "/" + valueName, text);
}

} // namespace kx7l
