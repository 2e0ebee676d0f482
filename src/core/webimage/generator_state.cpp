/*
 * Holds the generator page's settings. StartUp reads the two paths and the stored record, then
 * points g_pGeneratorSettings at the user record, the stored record or one of the two page
 * presets, chosen by the stored Modle. ChoosePreset, RestoreDefaults and BoxInput change the
 * current record and save it at once, and BoxText reads it through the same pointer. RuleOf is the
 * one table of box fields and bounds that both input and display use.
 */
#include "generator_state.h"

#include <algorithm>

namespace kx7l {
namespace {

// A pointer to a GeneratorSettings member, so the same rule reads or writes that field in
// whichever record is current.
struct tBoxRule
{
    std::int32_t GeneratorSettings::*pField;
    std::int32_t iUpperBound; // 0: none
};

// Edit7, and any value outside the enumerators, falls out of the switch to FlashAddress with bound
// 0, which BoxInput reads as no bound.
tBoxRule RuleOf(tSettingsBox box)
{
    switch (box)
    {
    case tSettingsBox::Edit3:
        return {&GeneratorSettings::MaxFiles, 1000};
    case tSettingsBox::Edit4:
        return {&GeneratorSettings::MaxFileSize, 65536};
    case tSettingsBox::Edit5:
        return {&GeneratorSettings::MaxTotalFilesSize, 2097152};
    case tSettingsBox::Edit6:
        return {&GeneratorSettings::BytesPerLine, 99};
    case tSettingsBox::Edit7:
        break;
    }
    return {&GeneratorSettings::FlashAddress, 0};
}

const char* kSrcKey = "SrcPath";
const char* kSrcValue = "BK_Path";
const char* kDscKey = "DscPath";
const char* kDscValue = "Save_Path";

} // namespace

void tGeneratorState::StartUp()
{
    m_sourceFolder = ReadPathSetting(m_store, kSrcKey, kSrcValue);
    m_outputPath = ReadPathSetting(m_store, kDscKey, kDscValue);

    // The reset means a field that LoadGeneratorSettings does not set keeps its
    // GeneratorSettings{} value, not one left from an earlier call.
    g_sStoredSettings = GeneratorSettings{};
    LoadGeneratorSettings(m_store, g_sStoredSettings);
    // The .h writer needs at least one byte a line; a stored 0 (or a missing value) shows as 1.
    g_sStoredSettings.BytesPerLine = std::max(g_sStoredSettings.BytesPerLine, 1);

    m_checked = kModleUser;
    switch (g_sStoredSettings.Modle)
    {
    case 0:
        g_pGeneratorSettings = &g_sUserSettings;
        SaveGeneratorSettings(m_store, g_sUserSettings);
        break;
    // Edits made before another preset is chosen go to g_sStoredSettings. g_sUserSettings keeps
    // the values as loaded.
    case kModleUser:
        g_sUserSettings = g_sStoredSettings;
        g_pGeneratorSettings = &g_sStoredSettings;
        break;
    // Only the stored BytesPerLine carries into the preset, since Edit6 stays editable under a
    // page preset. ChoosePreset then makes the preset current, sets m_checked and saves it.
    case kModleModulePages:
        g_sModulePagesPreset.BytesPerLine = g_sStoredSettings.BytesPerLine;
        ChoosePreset(kModleModulePages);
        break;
    case kModleSiblingPages:
        g_sSiblingPagesPreset.BytesPerLine = g_sStoredSettings.BytesPerLine;
        ChoosePreset(kModleSiblingPages);
        break;
    default:
        g_pGeneratorSettings = &g_sStoredSettings;
        break;
    }
}

void tGeneratorState::ChoosePreset(std::int32_t modle)
{
    switch (modle)
    {
    case kModleModulePages:
        g_pGeneratorSettings = &g_sModulePagesPreset;
        break;
    case kModleSiblingPages:
        g_pGeneratorSettings = &g_sSiblingPagesPreset;
        break;
    // Any other value, 0 included, means the user record, and modle is rewritten so that m_checked
    // and the saved Modle read kModleUser.
    default:
        modle = kModleUser;
        g_pGeneratorSettings = &g_sUserSettings;
        break;
    }
    m_checked = modle;
    // Modle is stamped into the record before saving, so StartUp picks the same record on the next
    // run.
    g_pGeneratorSettings->Modle = modle;
    SaveGeneratorSettings(m_store, *g_pGeneratorSettings);
}

void tGeneratorState::RestoreDefaults()
{
    g_sUserSettings = g_sDefaultSettings;
    ChoosePreset(kModleUser);
}

std::optional<std::string> tGeneratorState::BoxInput(tSettingsBox box, std::string_view text)
{
    const auto parsed = ParseSettingNumber(text);
    if (!parsed)
        return std::nullopt;
    const tBoxRule rule = RuleOf(box);
    std::int32_t value = *parsed;
    bool cut = false;
    // Example for Edit4 (bound 65536): 70000 is cut to 65536 and "65536" is returned, while 500 is
    // stored as typed and nothing is returned.
    if (rule.iUpperBound != 0 && (value < 0 || value > rule.iUpperBound))
    {
        // A negative here is a 32-bit wrap of a huge number: it is past the bound too.
        value = rule.iUpperBound;
        cut = true;
    }
    // BytesPerLine also has a floor, so 0 or a negative value becomes 1.
    if (box == tSettingsBox::Edit6 && value < 1)
    {
        value = 1;
        cut = true;
    }
    // The value goes into whichever record is current, a page preset included, and is saved at
    // once.
    g_pGeneratorSettings->*rule.pField = value;
    SaveGeneratorSettings(m_store, *g_pGeneratorSettings);
    if (cut)
        return std::to_string(value);
    return std::nullopt;
}

std::string tGeneratorState::BoxText(tSettingsBox box) const
{
    const std::int32_t v = g_pGeneratorSettings->*RuleOf(box).pField;
    return box == tSettingsBox::Edit7 ? FormatFlashAddress(v) : std::to_string(v);
}

bool tGeneratorState::BoxesLocked() const
{
    // This is tested on the current record's Modle, not on m_checked.
    return g_pGeneratorSettings->Modle == kModleModulePages || g_pGeneratorSettings->Modle == kModleSiblingPages;
}

void tGeneratorState::SetSourceFolder(const std::string& text)
{
    m_sourceFolder = text;
    WritePathSetting(m_store, kSrcKey, kSrcValue, text);
}

void tGeneratorState::SetOutputPath(const std::string& text)
{
    m_outputPath = text;
    WritePathSetting(m_store, kDscKey, kDscValue, text);
}

} // namespace kx7l
