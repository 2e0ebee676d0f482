/*
 * Tests the generator's settings layer: text-to-number parsing, address formatting, saving and
 * loading the six values the tests read back under one key prefix, and the state object behind the
 * five boxes and the preset choice. A tGeneratorState is built on a store, and StartUp must run
 * before its boxes or records are read. ChoosePreset, BoxInput and RestoreDefaults then change the
 * record g_pGeneratorSettings points at and write it back to that same store, so a second state
 * built on the store starts from what the first one left. The browse test installs a dialog seam
 * whose folder picker answers from a queue and records where each browse starts.
 */
#include "common/dialog_seam.h"
#include "support/temp_folder.h"
#include "webimage/browse_for_folder.h"
#include "webimage/generator_settings.h"
#include "webimage/generator_state.h"

#include <gtest/gtest.h>

#include <map>

namespace kx7l {
namespace {

// Prefix of every parameter key; the path settings use sibling sections under the same first part,
// as PathsLiveUnderTheirOwnKeys reads back.
const std::string kParam = "KX7L-520 FS Maker/Parameter/";

// Only plain decimal digits or 0x/0X followed by hex digits are accepted, within 32 bits. Values
// above 0x7FFFFFFF wrap to a negative int32, so 0xffffffff and 4294967295 both give -1. Anything
// past 32 bits, a sign, a leading space, a stray letter or a bare prefix gives no value.
TEST(GeneratorSettingsNumbers, ParseDecimalAndHexOnly)
{
    struct tCase
    {
        const char* pText;
        // nullopt means the text must be rejected.
        std::optional<std::int32_t> value;
    };
    const tCase cases[] = {
        {"0", 0},
        {"1000", 1000},
        {"0x8017000", 0x08017000},
        {"0X8017000", 0x08017000},
        {"0x80000000", static_cast<std::int32_t>(0x80000000u)},
        {"0xffffffff", -1},
        {"4294967295", -1},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"-5", std::nullopt},
        {" 12", std::nullopt},
        {"12a", std::nullopt},
        {"abc", std::nullopt},
        {"0x12g", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSettingNumber(c.pText), c.value) << c.pText;
}

// The value is printed as unsigned 32 bits in upper-case hex after a lower-case 0x. The negative
// int32 made from 0x80000000 therefore prints as 0x80000000, and zero prints as 0x0.
TEST(GeneratorSettingsNumbers, FlashAddressIsUpperHexWithoutLeadingZeros)
{
    EXPECT_EQ(FormatFlashAddress(0x08017000), "0x8017000");
    EXPECT_EQ(FormatFlashAddress(static_cast<std::int32_t>(0x80000000u)), "0x80000000");
    EXPECT_EQ(FormatFlashAddress(0x00ABCDEF), "0xABCDEF");
    EXPECT_EQ(FormatFlashAddress(0), "0x0");
}

// Each field is stored as text, the address in FormatFlashAddress form. Loading into a zeroed
// record must give back exactly the preset that was saved.
TEST(GeneratorSettingsStore, SavesEveryValueAsTextAndLoadsOnlyNumbers)
{
    tMemorySettingsStore store;
    SaveGeneratorSettings(store, kModulePagesPreset);
    EXPECT_EQ(store.Read(kParam + "MaxFiles"), "50");
    EXPECT_EQ(store.Read(kParam + "MaxFileSize"), "36864");
    EXPECT_EQ(store.Read(kParam + "MaxTotalFilesSize"), "36864");
    EXPECT_EQ(store.Read(kParam + "BytesPerLine"), "8");
    EXPECT_EQ(store.Read(kParam + "FlashAddress"), "0x8017000");
    EXPECT_EQ(store.Read(kParam + "Modle"), "2");

    GeneratorSettings loaded{};
    LoadGeneratorSettings(store, loaded);
    EXPECT_EQ(loaded, kModulePagesPreset);

    // A value that is not a number and a missing value both leave the field as it was.
    tMemorySettingsStore partial;
    partial.Write(kParam + "MaxFiles", "lots");
    partial.Write(kParam + "FlashAddress", "0X8040000");
    // Past 2147483647 a size would turn negative; only the address may be that large.
    partial.Write(kParam + "MaxFileSize", "2147483648");
    partial.Write(kParam + "MaxTotalFilesSize", "0xFFFFFFFF");
    // Only FlashAddress changes here. MaxFiles fails to parse, the two sizes are refused for the
    // negative values they would wrap to, and BytesPerLine and Modle are never written, so each of
    // these keeps its default.
    GeneratorSettings kept = g_sDefaultSettings;
    LoadGeneratorSettings(partial, kept);
    GeneratorSettings expected = g_sDefaultSettings;
    expected.FlashAddress = 0x08040000;
    EXPECT_EQ(kept, expected);
}

// A path key that was never written reads as an empty string. Paths are kept under
// "<prefix>/<section>/<name>" outside the Parameter section, and non-ASCII text comes back
// unchanged.
TEST(GeneratorSettingsStore, PathsLiveUnderTheirOwnKeys)
{
    tMemorySettingsStore store;
    EXPECT_EQ(ReadPathSetting(store, "SrcPath", "BK_Path"), "");
    WritePathSetting(store, "SrcPath", "BK_Path", "/home/u/站点");
    WritePathSetting(store, "DscPath", "Save_Path", "/home/u/out.bin");
    EXPECT_EQ(store.Read("KX7L-520 FS Maker/SrcPath/BK_Path"), "/home/u/站点");
    EXPECT_EQ(ReadPathSetting(store, "DscPath", "Save_Path"), "/home/u/out.bin");
}

// Reads the boxes in Edit3..Edit7 order, which the expected texts show to be MaxFiles,
// MaxFileSize, MaxTotalFilesSize, BytesPerLine and FlashAddress.
std::vector<std::string> Boxes(const tGeneratorState& s)
{
    std::vector<std::string> out;
    for (auto b :
         {tSettingsBox::Edit3, tSettingsBox::Edit4, tSettingsBox::Edit5, tSettingsBox::Edit6, tSettingsBox::Edit7})
        out.push_back(s.BoxText(b));
    return out;
}

using Texts = std::vector<std::string>;

// With an empty store, StartUp shows g_sDefaultSettings, checks preset 1, leaves the boxes
// editable and points at the user record. It also writes the defaults with Modle 1 to the store,
// so the next start finds stored values.
TEST(GeneratorState, FirstStartShowsAndStoresTheDefaultsAsUserDefined)
{
    tMemorySettingsStore store;
    tGeneratorState state(store);
    state.StartUp();
    EXPECT_EQ(Boxes(state), (Texts{"200", "32768", "1048576", "8", "0x80000000"}));
    EXPECT_EQ(state.CheckedPreset(), 1);
    EXPECT_FALSE(state.BoxesLocked());
    EXPECT_EQ(state.g_pGeneratorSettings, &state.g_sUserSettings);
    GeneratorSettings stored{};
    LoadGeneratorSettings(store, stored);
    EXPECT_EQ(stored, g_sDefaultSettings);
    EXPECT_EQ(store.Read(kParam + "Modle"), "1");
    EXPECT_EQ(store.Read(kParam + "FlashAddress"), "0x80000000");
}

// BoxInput clamps the typed value to its bound and returns the corrected text only when the box
// must change; it returns nullopt when the typed text stands. The clamped value is stored at once.
// The bounds seen are MaxFiles 1000, MaxFileSize 65536, MaxTotalFilesSize 2097152 and BytesPerLine
// 1..99. The address is not clamped, and 4294967295 is stored as 0xFFFFFFFF.
TEST(GeneratorState, BoxRulesCutToTheBoundAndStoreOnEveryKey)
{
    tMemorySettingsStore store;
    tGeneratorState state(store);
    state.StartUp();

    struct tCase
    {
        tSettingsBox eBox;
        const char* pTyped;
        std::optional<std::string> shown; // what the box must be changed to, if anything
        const char* pValueName;
        const char* pStored;
    };
    const tCase cases[] = {
        {tSettingsBox::Edit3, "5000", "1000", "MaxFiles", "1000"},
        {tSettingsBox::Edit3, "999", std::nullopt, "MaxFiles", "999"},
        {tSettingsBox::Edit4, "70000", "65536", "MaxFileSize", "65536"},
        {tSettingsBox::Edit5, "3000000", "2097152", "MaxTotalFilesSize", "2097152"},
        {tSettingsBox::Edit6, "100", "99", "BytesPerLine", "99"},
        {tSettingsBox::Edit6, "0", "1", "BytesPerLine", "1"},
        {tSettingsBox::Edit6, "16", std::nullopt, "BytesPerLine", "16"},
        {tSettingsBox::Edit7, "0x8017000", std::nullopt, "FlashAddress", "0x8017000"},
        {tSettingsBox::Edit7, "4294967295", std::nullopt, "FlashAddress", "0xFFFFFFFF"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(state.BoxInput(c.eBox, c.pTyped), c.shown) << c.pTyped;
        EXPECT_EQ(store.Read(kParam + c.pValueName), c.pStored) << c.pTyped;
        if (c.shown)
        {
            EXPECT_EQ(state.BoxText(c.eBox), *c.shown);
        }
    }

    // Nothing is stored for "0x" until a digit follows, nor for a text that is no number.
    for (const char* typed : {"", "0x", "0X", "0xZ", "12a"})
    {
        // An empty, bare-prefix or invalid address also returns nullopt, so the box keeps what was
        // typed while the store keeps the last valid value.
        EXPECT_EQ(state.BoxInput(tSettingsBox::Edit7, typed), std::nullopt);
        EXPECT_EQ(store.Read(kParam + "FlashAddress"), "0xFFFFFFFF") << typed;
    }
    // Once a digit follows the prefix, the text parses and is stored at once.
    EXPECT_EQ(state.BoxInput(tSettingsBox::Edit7, "0x8"), std::nullopt);
    EXPECT_EQ(store.Read(kParam + "FlashAddress"), "0x8");
}

// Choosing preset 2 fills the boxes from the module-pages preset and locks them. The earlier
// BytesPerLine of 16 stays in the user record, and later Edit6 input changes the preset record
// instead. The store keeps Modle 2, so a new state on the same store returns to the preset with
// the 12 the first state wrote.
TEST(GeneratorState, ModulePresetLocksTheBoxesAndComesBackAtTheNextStart)
{
    tMemorySettingsStore store;
    {
        tGeneratorState state(store);
        state.StartUp();
        state.BoxInput(tSettingsBox::Edit6, "16");
        state.ChoosePreset(2);
        EXPECT_EQ(Boxes(state), (Texts{"50", "36864", "36864", "8", "0x8017000"}));
        EXPECT_TRUE(state.BoxesLocked());
        EXPECT_EQ(state.CheckedPreset(), 2);
        // Only BytesPerLine stays editable, and it changes the preset record.
        state.BoxInput(tSettingsBox::Edit6, "12");
        EXPECT_EQ(state.g_sModulePagesPreset.BytesPerLine, 12);
        EXPECT_EQ(state.g_sUserSettings.BytesPerLine, 16);
        EXPECT_EQ(store.Read(kParam + "Modle"), "2");
    }
    tGeneratorState next(store);
    next.StartUp();
    EXPECT_EQ(next.CheckedPreset(), 2);
    EXPECT_TRUE(next.BoxesLocked());
    EXPECT_EQ(next.g_pGeneratorSettings, &next.g_sModulePagesPreset);
    EXPECT_EQ(Boxes(next), (Texts{"50", "36864", "36864", "12", "0x8017000"}));
    // Switching to the preset overwrote the stored user values; the user record is the defaults.
    EXPECT_EQ(next.g_sUserSettings, g_sDefaultSettings);
}

// Modle 3 checks a third, locked preset, and its address is written back to the store.
// BytesPerLine is still taken from the store, as the 12 was in the previous test, and the stored 0
// is raised to 1.
TEST(GeneratorState, StoredSiblingPresetAndUnknownModle)
{
    tMemorySettingsStore store;
    store.Write(kParam + "Modle", "3");
    store.Write(kParam + "BytesPerLine", "0"); // below 1: shown and used as 1
    tGeneratorState sibling(store);
    sibling.StartUp();
    EXPECT_EQ(sibling.CheckedPreset(), 3);
    EXPECT_TRUE(sibling.BoxesLocked());
    EXPECT_EQ(Boxes(sibling), (Texts{"60", "45056", "45056", "1", "0x8040000"}));
    EXPECT_EQ(store.Read(kParam + "FlashAddress"), "0x8040000");

    // An unknown Modle of 9 falls back to preset 1 and unlocked boxes. The boxes show the stored
    // record rather than the user record, which stays at the defaults.
    tMemorySettingsStore odd;
    SaveGeneratorSettings(odd, {7, 100, 1000, 4, 0x1000, 9});
    tGeneratorState state(odd);
    state.StartUp();
    EXPECT_EQ(state.CheckedPreset(), 1);
    EXPECT_FALSE(state.BoxesLocked());
    EXPECT_EQ(state.g_pGeneratorSettings, &state.g_sStoredSettings);
    EXPECT_EQ(Boxes(state), (Texts{"7", "100", "1000", "4", "0x1000"}));
    EXPECT_EQ(state.g_sUserSettings, g_sDefaultSettings);
}

// Stored values under Modle 1 fill g_sStoredSettings and are copied into g_sUserSettings. Edits
// change only the stored record until preset 1 is chosen again. That switch makes the user record
// active, and its 300 is written back over the 400.
TEST(GeneratorState, StoredUserValuesAreEditedInTheStoredRecordUntilUserIsChosenAgain)
{
    tMemorySettingsStore store;
    SaveGeneratorSettings(store, {300, 1000, 5000, 16, 0x2000, 1});
    tGeneratorState state(store);
    state.StartUp();
    EXPECT_EQ(state.g_pGeneratorSettings, &state.g_sStoredSettings);
    EXPECT_EQ(state.g_sUserSettings, (GeneratorSettings{300, 1000, 5000, 16, 0x2000, 1}));

    state.BoxInput(tSettingsBox::Edit3, "400");
    EXPECT_EQ(state.g_sStoredSettings.MaxFiles, 400);
    EXPECT_EQ(state.g_sUserSettings.MaxFiles, 300);

    state.ChoosePreset(2);
    state.ChoosePreset(1);
    EXPECT_EQ(state.g_pGeneratorSettings, &state.g_sUserSettings);
    EXPECT_EQ(state.BoxText(tSettingsBox::Edit3), "300");
    EXPECT_EQ(store.Read(kParam + "MaxFiles"), "300");
}

// RestoreDefaults drops both the edit of 12 and the preset choice. It returns to preset 1 with
// unlocked boxes, and both the active record and the store get g_sDefaultSettings.
TEST(GeneratorState, RestoreDefaultsBringsBackTheUserPreset)
{
    tMemorySettingsStore store;
    tGeneratorState state(store);
    state.StartUp();
    state.BoxInput(tSettingsBox::Edit3, "12");
    state.ChoosePreset(2);
    state.RestoreDefaults();
    EXPECT_EQ(state.CheckedPreset(), 1);
    EXPECT_FALSE(state.BoxesLocked());
    EXPECT_EQ(state.Current(), g_sDefaultSettings);
    GeneratorSettings stored{};
    LoadGeneratorSettings(store, stored);
    EXPECT_EQ(stored, g_sDefaultSettings);
}

// Source and output paths set on one state go to the store and come back at the next StartUp.
TEST(GeneratorState, PathCopiesFollowTheirBoxesAndPersist)
{
    tMemorySettingsStore store;
    {
        tGeneratorState state(store);
        state.StartUp();
        EXPECT_EQ(state.SourceFolder(), "");
        state.SetSourceFolder("/srv/site");
        state.SetOutputPath("/srv/out/site.bin");
        EXPECT_EQ(state.SourceFolder(), "/srv/site");
    }
    tGeneratorState next(store);
    next.StartUp();
    EXPECT_EQ(next.SourceFolder(), "/srv/site");
    EXPECT_EQ(next.OutputPath(), "/srv/out/site.bin");
}

// Records where the picker was asked to start, which the shared responder does not keep.
class tStartDirDialogs final : public tDialogSeam
{
public:
    // Installs itself as the dialog seam for its lifetime, and the destructor uninstalls it, so an
    // instance must not outlive the test that uses it.
    tStartDirDialogs() { InstallDialogs(this); }
    ~tStartDirDialogs() override { InstallDialogs(nullptr); }
    void ShowMessage(const std::string&, const std::string&, tMessageIcon) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    // Answers pop from the front of the queue in order, so every browse needs one queued answer.
    std::optional<std::string> PickFolder(const std::string& caption, const std::string& startDir) override
    {
        captions.push_back(caption);
        startDirs.push_back(startDir);
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    bool OpenUrl(const std::string&) override { return false; }

    // nullopt plays a cancelled picker; a string is the path the picker returns.
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> captions, startDirs;
};

// The five queued answers give: an existing folder is Chosen; nullopt is Cancelled; a missing
// path, a file and an empty string each count as Failed. Only the chosen folder changes where the
// next picker starts. The first start folder is whatever applies before any choice, so it is
// compared only to itself.
TEST(GeneratorBrowse, TellsChosenCancelledAndFailedApartAndStartsWhereTheLastChoiceWas)
{
    test::tTempFolder tree;
    tree.File("site/index.html", "x");
    tStartDirDialogs dialogs;
    dialogs.answers = {tree.Path("site"), std::nullopt, tree.Path("missing"), tree.Path("site/index.html"), ""};

    const auto chosen = BrowseForFolder("请选择一个文件夹");
    EXPECT_EQ(chosen.eOutcome, tBrowseOutcome::Chosen);
    EXPECT_EQ(chosen.sFolder, tree.Path("site"));
    EXPECT_EQ(BrowseForFolder("t").eOutcome, tBrowseOutcome::Cancelled);
    EXPECT_EQ(BrowseForFolder("t").eOutcome, tBrowseOutcome::Failed);
    EXPECT_EQ(BrowseForFolder("t").eOutcome, tBrowseOutcome::Failed);
    EXPECT_EQ(BrowseForFolder("t").eOutcome, tBrowseOutcome::Failed);
    EXPECT_EQ(dialogs.captions[0], "请选择一个文件夹");
    // Every later browse starts at the folder chosen first; cancels and failures change nothing.
    EXPECT_EQ(dialogs.startDirs, (std::vector<std::string>{dialogs.startDirs[0], tree.Path("site"), tree.Path("site"),
                                                           tree.Path("site"), tree.Path("site")}));
}

} // namespace
} // namespace kx7l
