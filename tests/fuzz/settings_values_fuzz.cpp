// Values from the settings file: the search start values, the web image generator's numbers and
// the module credentials, read through the core's parsing from the in-memory store and from a real
// INI file through QSettings. Numbers that parse format back to themselves; what is saved reads
// back the same; every problem line shown is valid UTF-8.
//
// Input: a selector for how the rest is used, then either eleven short values (one per key) or
// the text of a whole settings file.
#include "fuzz_support.h"
#include "model/module_credentials.h"
#include "qt_settings_store.h"
#include "settings/search_start.h"
#include "webimage/generator_settings.h"
#include "webimage/web_file_list.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

using namespace kx7l;

namespace {

const std::array<std::string, 11> kKeys{
    kTcpSegmentKey,
    kTcpSearchSegmentKey,
    kUdpRemoteIpKey,
    std::string(kGeneratorStoreGroup) + "/Parameter/MaxFiles",
    std::string(kGeneratorStoreGroup) + "/Parameter/MaxFileSize",
    std::string(kGeneratorStoreGroup) + "/Parameter/MaxTotalFilesSize",
    std::string(kGeneratorStoreGroup) + "/Parameter/BytesPerLine",
    std::string(kGeneratorStoreGroup) + "/Parameter/FlashAddress",
    std::string(kGeneratorStoreGroup) + "/Parameter/Modle",
    kCredentialsUserKey,
    kCredentialsPasswordKey,
};

void CheckNumber(std::string_view text)
{
    const std::optional<std::int32_t> value = ParseSettingNumber(text);
    if (!value)
        return;
    const auto pattern = static_cast<std::uint32_t>(*value);
    FUZZ_CHECK(ParseSettingNumber(std::to_string(pattern)) == value);
    const std::string hex = FormatFlashAddress(*value);
    FUZZ_CHECK(hex.rfind("0x", 0) == 0 && ParseSettingNumber(hex) == value);
}

// Everything the core reads from `store`, checked.
void LoadAll(const tSettingsStore& store, bool valuesAreUtf8)
{
    const tSearchStart start = LoadSearchStart(store);
    for (const std::string& line : start.problems)
        FUZZ_CHECK(!valuesAreUtf8 || fuzz::IsValidUtf8(line));
    if (start.segment)
        for (const std::string& part : *start.segment)
            FUZZ_CHECK(!part.empty() && part.size() <= 3 && std::stoi(part) <= 255);
    if (start.sUdpRemoteIp)
        FUZZ_CHECK(std::count(start.sUdpRemoteIp->begin(), start.sUdpRemoteIp->end(), '.') == 3);

    GeneratorSettings settings = g_sDefaultSettings;
    LoadGeneratorSettings(store, settings);
    // What was loaded saves and loads again unchanged.
    tMemorySettingsStore copy;
    SaveGeneratorSettings(copy, settings);
    GeneratorSettings again{};
    LoadGeneratorSettings(copy, again);
    FUZZ_CHECK(again == settings);
    const tWebImageLimits limits = tWebImageLimits::From(settings, true);
    FUZZ_CHECK(limits.uiMaxFiles <= static_cast<std::size_t>(kMaxImageFiles) && limits.uiBytesPerLine >= 1);

    LoadModuleCredentials(store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    const std::uint8_t mode = in.Byte();

    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    const QString iniFile = folder.filePath("settings.ini");
    QFile::remove(iniFile);

    if (mode & 1u)
    {
        // A whole settings file as someone may have edited it.
        const auto text = in.Rest();
        std::ofstream(iniFile.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
        const tQtSettingsStore store(iniFile);
        LoadAll(store, true);
        return 0;
    }

    tMemorySettingsStore memory;
    std::array<std::string, kKeys.size()> values;
    bool allUtf8 = true;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
    {
        values[i] = std::string(in.Text(in.ShortPiece()));
        allUtf8 = allUtf8 && fuzz::IsValidUtf8(values[i]);
        memory.Write(kKeys[i], values[i]);
        CheckNumber(values[i]);
    }
    LoadAll(memory, allUtf8);

    // The same values written through QSettings read back whole in a store opened afresh.
    if (!allUtf8)
        return 0;
    {
        tQtSettingsStore writer(iniFile);
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            writer.Write(kKeys[i], values[i]);
    }
    const tQtSettingsStore reader(iniFile);
    for (std::size_t i = 0; i < kKeys.size(); ++i)
    {
        const std::optional<std::string> back = reader.Read(kKeys[i]);
        FUZZ_CHECK(back.has_value() && *back == values[i]);
    }
    LoadAll(reader, true);
    return 0;
}
