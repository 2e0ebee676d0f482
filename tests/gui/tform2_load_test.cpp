// Loading a record into the parameter editor: what each control shows and what loading writes
// back into the working record.
#include "tform2_fixture.h"

#include "common/base64.h"
#include "model/factory_parameters.h"

#include <string>
#include <vector>

namespace kx7l::test {
namespace {

// The module stores the credential as Base64 text of "user:password" in `ucUserPassword`. Zeroing
// the field first leaves every byte after the encoded text at zero, whatever the record held. For
// example, "guest:guest" is 11 bytes and encodes to 16 characters.
void SetCredential(tConfigParameters& r, const std::string& plain)
{
    const std::string text = Base64Encode(std::vector<std::uint8_t>(plain.begin(), plain.end()));
    std::memset(r.ucUserPassword, 0, sizeof r.ucUserPassword);
    std::memcpy(r.ucUserPassword, text.data(), text.size());
}

// Loading the factory record must show each field in its control and leave the working record
// byte-for-byte equal to it.
TEST_F(tForm2Test, FactoryRecordShowsInEveryControlAndLoadsBackUnchanged)
{
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();

    EXPECT_EQ(ui.ComboBox1->currentText(), QStringLiteral("Auto IP"));
    EXPECT_EQ(ui.ComboBox1->count(), 3);
    // The static IP is shown one octet per box, in record order.
    const QLineEdit* staticIp[] = {ui.Edit17, ui.Edit18, ui.Edit19, ui.Edit20};
    const char* octets[] = {"192", "168", "3", "200"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(staticIp[i]->text(), QString::fromLatin1(octets[i]));
    EXPECT_EQ(ui.Edit21->text() + "." + ui.Edit24->text(), QStringLiteral("255.0"));
    EXPECT_EQ(ui.Edit28->text(), QStringLiteral("1"));
    // Both baud boxes share the same 21-entry list and start on the factory rate.
    for (QComboBox* baud : {ui.ComboBox2, ui.ComboBox9})
    {
        EXPECT_EQ(baud->currentText(), QStringLiteral("115200"));
        EXPECT_EQ(baud->count(), 21);
    }
    EXPECT_EQ(ui.ComboBox4->currentText(), QStringLiteral("None"));
    EXPECT_EQ(ui.ComboBox6->currentText(), QStringLiteral("None"));
    EXPECT_EQ(ui.ComboBox7->currentText(), QStringLiteral("TCP-客户端"));
    EXPECT_EQ(ui.ComboBox14->count(), 5);
    EXPECT_EQ(ui.Edit4->text(), QStringLiteral("5001"));
    EXPECT_EQ(ui.Edit10->text(), QStringLiteral("60"));
    EXPECT_EQ(ui.Edit11->text(), QStringLiteral("0"));
    EXPECT_EQ(ui.Edit31->text(), QStringLiteral("1"));
    EXPECT_EQ(ui.Edit34->text(), QStringLiteral("KX7L-520网络模块"));
    EXPECT_EQ(ui.Edit35->text(), QString::fromLatin1(kFactoryUserName));
    EXPECT_EQ(ui.Edit36->text(), QString::fromLatin1(kFactoryPassword));
    EXPECT_EQ(ui.Edit36->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ui.CheckBox2->isChecked());
    EXPECT_EQ(ui.Edit12->text(), QStringLiteral("208"));
    EXPECT_EQ(ui.Edit40->text(), QStringLiteral("222"));
    EXPECT_EQ(ui.Edit16->text(), QString::fromLatin1(kFactoryHostName));
    EXPECT_EQ(ui.Edit41->text(), QString::fromLatin1(kFactoryHostName));

    // The boxes' rules ran and wrote the shown values back: nothing was lost or shifted.
    EXPECT_TRUE(SameRecord(Working(), g_sParametersFactory));
    // Loading sets the changed flag even when nothing differs from the factory record.
    EXPECT_TRUE(State().g_bParametersChanged);
    EXPECT_TRUE(m_dialogs.shown.empty());
}

TEST_F(tForm2Test, UnknownCodedValuesShowAsParameterErrorAndStayInTheRecord)
{
    tConfigParameters r = g_sParametersFactory;
    // Each of these five values has no entry in its box. Each box then shows "参数错误" but keeps its
    // full entry list.
    r.ucFlags = 0x41;
    r.sPort[0].ulBaudRate.Set(14400);
    r.sPort[0].ucFlags = 7;
    r.sPort[1].ucParity = 9;
    r.sPort[1].ucFlowControl = 2;
    Load(r);
    const tForm2Controls& ui = EditorUi();

    for (QComboBox* box : {ui.ComboBox1, ui.ComboBox2, ui.ComboBox7, ui.ComboBox11, ui.ComboBox13})
        EXPECT_EQ(box->currentText(), QStringLiteral("参数错误")) << box->objectName().toStdString();
    EXPECT_EQ(ui.ComboBox1->count(), 3); // the entries are there to pick from
    // Showing the error writes nothing back, so the working record still holds the unknown codes.
    EXPECT_TRUE(SameRecord(Working(), r));

    // Picking an entry is what stores a value.
    ui.ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(Working().ucFlags, STATIC_IP);
    EXPECT_EQ(Editor().g_iChangedLine, 6);
}

TEST_F(tForm2Test, LoadingReplacesAnyPreviousTextAndRunsTheCheckBoxRules)
{
    tConfigParameters withDns = g_sParametersFactory;
    withDns.sPort[0].ucDNS_Flag = 1;
    Load(withDns);
    const tForm2Controls& ui = EditorUi();
    EXPECT_TRUE(ui.CheckBox2->isChecked());
    // With the DNS flag set, ticking the box disables these three controls.
    for (QWidget* w :
         {static_cast<QWidget*>(ui.Label14), static_cast<QWidget*>(ui.Edit6), static_cast<QWidget*>(ui.Edit9)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(Working().sPort[0].ucDNS_Flag, 1);

    // A second load must untick the box and enable the controls again, so nothing carries over
    // from the earlier load.
    Load(g_sParametersFactory);
    EXPECT_FALSE(ui.CheckBox2->isChecked());
    EXPECT_TRUE(ui.Edit6->isEnabled());
    EXPECT_TRUE(SameRecord(Working(), g_sParametersFactory));
}

TEST_F(tForm2Test, CredentialsSplitAtTheFirstColon)
{
    struct tCase
    {
        const char* plain;
        const char* user;
        const char* password;
    };
    // Only the first colon splits the text, so "user:pa:ss" gives "user" and "pa:ss". Text without
    // a colon leaves both boxes empty.
    const tCase cases[] = {
        {"user:pa:ss", "user", "pa:ss"},
        {"nocolon", "", ""},
        {"guest:guest", "guest", "guest"},
    };
    for (const tCase& c : cases)
    {
        tConfigParameters r = g_sParametersFactory;
        SetCredential(r, c.plain);
        Load(r);
        EXPECT_EQ(EditorUi().Edit35->text(), QString::fromLatin1(c.user)) << c.plain;
        EXPECT_EQ(EditorUi().Edit36->text(), QString::fromLatin1(c.password)) << c.plain;
        // Whatever the boxes make of it, the stored credential is left as the module has it.
        EXPECT_EQ(std::memcmp(Working().ucUserPassword, r.ucUserPassword, sizeof r.ucUserPassword), 0) << c.plain;
    }
    // None of these credentials contains a character that raises a dialog.
    EXPECT_TRUE(m_dialogs.shown.empty());
}

// The space in "bad user" is outside the allowed letters, digits, hyphen and underscore. The box
// still shows the name, and exactly one dialog explains the rule.
TEST_F(tForm2Test, LoadedUserNameWithABadCharacterIsReportedAndNotStored)
{
    tConfigParameters r = g_sParametersFactory;
    SetCredential(r, "bad user:pw");
    Load(r);
    EXPECT_EQ(EditorUi().Edit35->text(), QStringLiteral("bad user"));
    ASSERT_EQ(m_dialogs.Texts().size(), 1u);
    EXPECT_EQ(m_dialogs.Texts()[0], "用户名含非法字符，有效字符：字母、数字、中划线、下划线。");
    EXPECT_EQ(m_dialogs.shown[0].sCaption, kSystemCaption);
    // A refused name is not stored, so the credential bytes stay as they were loaded.
    EXPECT_EQ(std::memcmp(Working().ucUserPassword, r.ucUserPassword, sizeof r.ucUserPassword), 0);
}

} // namespace
} // namespace kx7l::test
