#pragma once
// The generator page's settings behaviour without its widgets: which record is current, what the
// five boxes show, the box rules, the presets and the two paths, each change written to the store
// at once. The page's handlers forward their events here and show what it says.
#include "generator_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace kx7l {

// The five settings boxes, named by their controls.
enum class tSettingsBox
{
    Edit3, // MaxFiles
    Edit4, // MaxFileSize
    Edit5, // MaxTotalFilesSize
    Edit6, // BytesPerLine
    Edit7, // FlashAddress
};

class tGeneratorState
{
public:
    explicit tGeneratorState(tSettingsStore& store) : m_store(store) {}
    tGeneratorState(const tGeneratorState&) = delete; // g_pGeneratorSettings points into this object
    tGeneratorState& operator=(const tGeneratorState&) = delete;

    // Reads the paths and the stored record and picks the current record by the stored Modle.
    void StartUp();

    // The rule of RadioButton1..3 (modle 1..3): make that record current, mark it, store it.
    void ChoosePreset(std::int32_t modle);

    // "恢复默认参数": the defaults become the user record, which becomes current with RadioButton1.
    void RestoreDefaults();

    // A key released in a box. Empty, "0x" and texts that are no number change nothing; a value
    // past the box's bound (or a BytesPerLine below 1) is cut, and the text the box must then show
    // is returned.
    std::optional<std::string> BoxInput(tSettingsBox box, std::string_view text);

    std::string BoxText(tSettingsBox box) const;
    // Under a page preset only Edit6 stays editable; Edit3-5, Edit7 and Button11 are locked.
    bool BoxesLocked() const;
    // Which of RadioButton1..3 is checked (1..3).
    std::int32_t CheckedPreset() const { return m_checked; }
    const GeneratorSettings& Current() const { return *g_pGeneratorSettings; }

    void SetSourceFolder(const std::string& text);
    void SetOutputPath(const std::string& text);
    const std::string& SourceFolder() const { return m_sourceFolder; }
    const std::string& OutputPath() const { return m_outputPath; }

    GeneratorSettings g_sUserSettings = g_sDefaultSettings;
    GeneratorSettings g_sModulePagesPreset = kModulePagesPreset;
    GeneratorSettings g_sSiblingPagesPreset = kSiblingPagesPreset;
    GeneratorSettings g_sStoredSettings{};
    GeneratorSettings* g_pGeneratorSettings = &g_sUserSettings;

private:
    tSettingsStore& m_store;
    std::int32_t m_checked = kModleUser;
    std::string m_sourceFolder;
    std::string m_outputPath;
};

} // namespace kx7l
