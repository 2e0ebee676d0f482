// "保存文件" and "读取文件" of the parameter editor: the working record to a parameter file and
// back, as if typed; files that are no record are refused and change nothing.
#include "editors/field_setting.h"
#include "editors/text_rules.h"
#include "model/factory_parameters.h"
#include "model/parameter_file.h"
#include "qt_settings_store.h"
#include "tform2_fixture.h"

#include <QFile>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kx7l::test {
namespace {

// A record in which every field the editor shows differs from the factory record.
tConfigParameters EveryFieldChanged()
{
    // Starts from the factory record so that anything not set below keeps its factory value. Only
    // the fields named here and the heartbeat, credential and enable flag differ.
    tConfigParameters record = g_sParametersFactory;
    // Values are given as the text a control would show and go through ApplyFieldSetting. They are
    // held to the same rules as typing, so a value the rules would alter shows up in the later
    // SameFields check.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"ucFlags", "静态IP"},           {"ulStaticIP", "10.1.2.3"},  {"ulGatewayIP", "10.1.2.1"},
        {"ulSubnetMask", "255.255.0.0"}, {"ucModName", "已保存模块"},
    };
    const std::vector<std::pair<std::string, std::string>> portSettings = {
        {"ulBaudRate", "9600"},
        {"ucParity", "Odd"},
        {"ucStopBits", "2"},
        {"ucFlowControl", "Hardware"},
        {"usTelnetTimeout", "90"},
        {"usHeartbeatPeriod", "5"},
        {"usTelnetLocalPort", "6001"},
        {"usTelnetRemotePort", "6002"},
        {"ulRemoteIPAddr", "10.9.8.7"},
        {"ucFlags", "TCP-服务器"},
        {"ucDNS_Flag", "1"},
        {"ulDNS_Server", "1.1.1.1"},
        {"ucDNS_Domain", "example.org"},
    };
    // Each setting must be accepted. The streamed name tells which one failed.
    for (const auto& [name, value] : settings)
        EXPECT_TRUE(ApplyFieldSetting(record, name, value).Ok()) << name;
    // Both ports get the same list, under names such as "sPort[0].ulBaudRate" and
    // "sPort[1].ulBaudRate".
    for (const int port : {0, 1})
        for (const auto& [name, value] : portSettings)
            EXPECT_TRUE(ApplyFieldSetting(record, "sPort[" + std::to_string(port) + "]." + name, value).Ok()) << name;
    EXPECT_EQ(UpdateCredentialField(record, "saved", "secret1"), tCredentialOutcome::Stored);
    // The heartbeat bytes are written straight into the record rather than through a field
    // setting.
    record.sPort[0].ucUserHeartbeat[0] = 2;
    record.sPort[0].ucUserHeartbeat[1] = 0xAB;
    record.sPort[0].ucUserHeartbeat[2] = 0xCD;
    record.ucEnableFlag = ENABLE_FLAG_NO_TFTP;
    // Balanced last, so the check byte covers every change above. Any field written after this
    // would leave the record unbalanced.
    BalanceRecordCrc(record);
    return record;
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream iterator is already
// at its end and the vector comes back empty.
std::vector<char> FileBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TForm2ParameterFile : public tForm2Test
{
protected:
    // Every file of these tests lives in the fixture's m_dir, so the folder remembered after a
    // pick is m_dir itself.
    QString File(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(TForm2ParameterFile, SavedThenLoadedTheRecordComesBackAsIfTyped)
{
    TForm2& editor = ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    // Button4 saves and Button5 loads. Both must be usable as soon as the editor is active.
    EXPECT_TRUE(ui.Button4->isEnabled());
    EXPECT_TRUE(ui.Button5->isEnabled());
    const tConfigParameters edited = EveryFieldChanged();
    Load(edited);
    // Whatever the rules did with it, the check byte is as the 200 ms step would set it.
    tConfigParameters expected = Working();
    BalanceRecordCrc(expected);
    // The rules kept every edited field as set, so the only difference the save can show is the
    // check byte.
    EXPECT_TRUE(SameFields(expected, edited));

    // The queued path answers the next file picker in place of a user.
    m_dialogs.picks.push_back(File("Param.dat").toStdString());
    ui.Button4->click();
    // Exactly one save picker was opened. The path it started from ends in the suggested name
    // "Param.dat".
    ASSERT_EQ(m_dialogs.Texts("save-file").size(), 1u);
    EXPECT_EQ(m_dialogs.saveStartPaths.front().substr(m_dialogs.saveStartPaths.front().rfind('/') + 1), "Param.dat");
    // No message at all: the save went through without a complaint.
    EXPECT_TRUE(m_dialogs.Texts().empty()) << m_dialogs.Texts().front();
    const std::vector<char> bytes = FileBytes(File("Param.dat"));
    // The file is exactly one record long and byte for byte the balanced working record.
    ASSERT_EQ(bytes.size(), kRecordSize);
    EXPECT_EQ(std::memcmp(bytes.data(), &expected, kRecordSize), 0);

    // Back to the factory record, then the file: the controls, the working record and the flag.
    Load(g_sParametersFactory);
    // Lets events queued by Load run now, so they cannot set the flag or the button after both are
    // reset below.
    QCoreApplication::processEvents();
    // Flag and button are cleared so that the load itself must be what sets them again.
    State().g_bParametersChanged = false;
    ui.Button2->setEnabled(false);
    m_dialogs.picks.push_back(File("Param.dat").toStdString());
    ui.Button5->click();
    EXPECT_TRUE(m_dialogs.Texts().empty()) << m_dialogs.Texts().front();
    EXPECT_TRUE(SameRecord(Working(), expected));
    EXPECT_EQ(ui.Edit34->text(), QStringLiteral("已保存模块"));
    EXPECT_EQ(ui.ComboBox2->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(ui.ComboBox14->currentText(), QStringLiteral("TCP-服务器"));
    EXPECT_EQ(ui.Edit17->text(), QStringLiteral("10"));
    EXPECT_EQ(ui.Edit35->text(), QStringLiteral("saved"));
    EXPECT_EQ(ui.Edit16->text(), QStringLiteral("example.org"));
    // The line reported is that of the first field that differs from the factory record just
    // loaded, not of the last one.
    EXPECT_EQ(editor.g_iChangedLine, 6); // ucFlags, the first field that changed
    // The editor's step sees the change: "修  改" becomes available.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.Button2->isEnabled(); }, 2000));

    // The folder is remembered for the next picker.
    tQtSettingsStore settings;
    // The folder of the loaded file is written under this key for the next picker.
    EXPECT_EQ(settings.ReadOr("Editor/ParameterFileFolder", ""), m_dir.path().toStdString());
}

TEST_F(TForm2ParameterFile, AShortFileAndAWrongCheckByteAreRefusedWithTheEditorUnchanged)
{
    ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    const tConfigParameters good = EveryFieldChanged();
    // The good record is written by the model's own writer, so the bad files differ from a valid
    // one only as made below.
    ASSERT_TRUE(WriteParameterFile(File("good.dat").toStdString(), good));
    std::vector<char> bytes = FileBytes(File("good.dat"));
    // short.dat holds 511 bytes, one fewer than the 512 later written to check.dat.
    std::ofstream(File("short.dat").toStdString(), std::ios::binary).write(bytes.data(), 511);
    // Adding 1 to a single byte keeps the length but breaks the balance of the check byte.
    bytes[388] = static_cast<char>(bytes[388] + 1);
    std::ofstream(File("check.dat").toStdString(), std::ios::binary).write(bytes.data(), 512);

    Load(g_sParametersFactory);
    QCoreApplication::processEvents();
    State().g_bParametersChanged = false;
    // Snapshot of the record and the shown name, to prove a refused load touches neither.
    const tConfigParameters before = Working();
    const QString nameBefore = ui.Edit34->text();
    const struct
    {
        const char* file;
        const char* message;
    } cases[] = {{"short.dat", "参数文件长度错误"}, {"check.dat", "参数文件校验错误"}};
    for (const auto& c : cases)
    {
        // Cleared per case so that Texts counts only this case's message.
        m_dialogs.shown.clear();
        m_dialogs.picks.push_back(File(c.file).toStdString());
        ui.Button5->click();
        ASSERT_EQ(m_dialogs.Texts().size(), 1u) << c.file;
        EXPECT_NE(m_dialogs.Texts().front().find(c.message), std::string::npos) << m_dialogs.Texts().front();
        EXPECT_EQ(m_dialogs.shown.back().eIcon, tMessageIcon::Error);
        EXPECT_EQ(m_dialogs.shown.back().sCaption, "系统提示");
        EXPECT_TRUE(SameRecord(Working(), before)) << c.file;
        EXPECT_EQ(ui.Edit34->text(), nameBefore);
        // A refused file must not mark the parameters as changed.
        EXPECT_FALSE(State().g_bParametersChanged) << c.file;
    }
}

TEST_F(TForm2ParameterFile, ASaveThatFailsSaysSoAndLeavesNoTemporaryFile)
{
    ActiveEditor();
    // A directory under the chosen name makes the save fail.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("taken.dat")));
    // Hidden entries are listed too, so a temporary file left behind by the failed save would
    // change the listing.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    m_dialogs.picks.push_back(File("taken.dat").toStdString());
    EditorUi().Button4->click();
    ASSERT_EQ(m_dialogs.Texts().size(), 1u);
    EXPECT_NE(m_dialogs.Texts().front().find("无法保存参数文件"), std::string::npos) << m_dialogs.Texts().front();
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // Nothing picked: nothing written, nothing said.
    m_dialogs.shown.clear();
    // No pick is queued, so the picker returns nothing and the save stops without writing or
    // speaking.
    EditorUi().Button4->click();
    EXPECT_TRUE(m_dialogs.Texts().empty());
}

// "保存文件" onto a symbolic link saves into the file behind it; the link stays a link.
TEST_F(TForm2ParameterFile, ASaveOntoALinkKeepsTheLinkAndReplacesItsFile)
{
    ActiveEditor();
    Load(EveryFieldChanged());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("kept")));
    // 512 zero bytes stand behind the link, to be overwritten by the save.
    std::ofstream(File("kept/Param.dat").toStdString(), std::ios::binary) << std::string(512, '\0');
    // The link target is relative and resolves against the link's own folder, m_dir.
    std::filesystem::create_symlink("kept/Param.dat", File("Param.dat").toStdString());

    m_dialogs.picks.push_back(File("Param.dat").toStdString());
    EditorUi().Button4->click();
    EXPECT_TRUE(m_dialogs.Texts().empty()) << m_dialogs.Texts().front();
    // The save wrote through the link without replacing it with a plain file.
    EXPECT_TRUE(QFileInfo(File("Param.dat")).isSymLink());
    tConfigParameters expected = Working();
    BalanceRecordCrc(expected);
    const std::vector<char> bytes = FileBytes(File("kept/Param.dat"));
    ASSERT_EQ(bytes.size(), kRecordSize);
    EXPECT_EQ(std::memcmp(bytes.data(), &expected, kRecordSize), 0);
    // The written file ends up with read and write for its owner only.
    EXPECT_EQ(QFile::permissions(File("kept/Param.dat")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

} // namespace
} // namespace kx7l::test
