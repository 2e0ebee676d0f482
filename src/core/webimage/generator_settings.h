#pragma once
// The web image generator's settings: the record, its built-in values and presets, and how it is
// kept in the per-user settings store.
//
// Store layout. The tool's settings file is shared by every part of the tool, so the generator's
// keys live in their own group named after the generator's registry key, "KX7L-520 FS Maker":
//
//   KX7L-520 FS Maker/Parameter/MaxFiles           decimal
//   KX7L-520 FS Maker/Parameter/MaxFileSize        decimal
//   KX7L-520 FS Maker/Parameter/MaxTotalFilesSize  decimal
//   KX7L-520 FS Maker/Parameter/BytesPerLine       decimal
//   KX7L-520 FS Maker/Parameter/FlashAddress       "0x" + upper-case hex, no leading zeros
//   KX7L-520 FS Maker/Parameter/Modle              decimal (1 user, 2 module pages, 3 sibling pages)
//   KX7L-520 FS Maker/SrcPath/BK_Path              source folder
//   KX7L-520 FS Maker/DscPath/Save_Path            output path
//
// Every value is a string, as the tool has always stored them.
#include "settings/settings_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx7l {

struct GeneratorSettings
{
    std::int32_t MaxFiles = 0;
    std::int32_t MaxFileSize = 0;
    std::int32_t MaxTotalFilesSize = 0;
    std::int32_t BytesPerLine = 0;
    std::int32_t FlashAddress = 0; // an address; read it as unsigned (0x80000000 is negative here)
    std::int32_t Modle = 0;        // 0 none stored, 1 user-defined, 2 module pages, 3 sibling pages

    bool operator==(const GeneratorSettings&) const = default;
};

inline constexpr std::int32_t kModleUser = 1;
inline constexpr std::int32_t kModleModulePages = 2;
inline constexpr std::int32_t kModleSiblingPages = 3;

// The presets name every member. A member added to GeneratorSettings trips this assertion, so it
// gets its value in each preset below rather than a silent zero.
static_assert(sizeof(GeneratorSettings) == 6 * sizeof(std::int32_t), "give the new member a value in every preset");
inline constexpr GeneratorSettings g_sDefaultSettings{
    .MaxFiles = 200,
    .MaxFileSize = 32768,
    .MaxTotalFilesSize = 1048576,
    .BytesPerLine = 8,
    .FlashAddress = static_cast<std::int32_t>(0x80000000u),
    .Modle = kModleUser,
};
inline constexpr GeneratorSettings kModulePagesPreset{
    .MaxFiles = 50,
    .MaxFileSize = 36864,
    .MaxTotalFilesSize = 36864,
    .BytesPerLine = 8,
    .FlashAddress = 0x08017000,
    .Modle = kModleModulePages,
};
inline constexpr GeneratorSettings kSiblingPagesPreset{
    .MaxFiles = 60,
    .MaxFileSize = 45056,
    .MaxTotalFilesSize = 45056,
    .BytesPerLine = 8,
    .FlashAddress = 0x08040000,
    .Modle = kModleSiblingPages,
};

inline constexpr const char* kGeneratorStoreGroup = "KX7L-520 FS Maker";

// A number as the boxes and the store hold it: decimal digits, or "0x"/"0X" and hex digits. Values
// up to 0xFFFFFFFF are taken as their 32-bit pattern (so a high flash address round-trips);
// anything else, signs and blanks included, is not a number.
std::optional<std::int32_t> ParseSettingNumber(std::string_view text);

// "0x" + upper-case hex of the 32-bit pattern without leading zeros (0x08017000 → "0x8017000").
std::string FormatFlashAddress(std::int32_t address);

// Writes all six values under "Parameter".
void SaveGeneratorSettings(tSettingsStore& store, const GeneratorSettings& settings);

// Reads each of the six values that is stored and is a number into `settings`; the others keep
// their content. Only FlashAddress may be above 2147483647.
void LoadGeneratorSettings(const tSettingsStore& store, GeneratorSettings& settings);

// A path value under the generator's group ("SrcPath"/"BK_Path", "DscPath"/"Save_Path"); empty
// when missing.
std::string ReadPathSetting(const tSettingsStore& store, const std::string& keyName, const std::string& valueName);
void WritePathSetting(tSettingsStore& store, const std::string& keyName, const std::string& valueName,
                      const std::string& text);

} // namespace kx7l
