// The parameter editor's change rules and key filters, driven through its real controls.
#include "tform2_fixture.h"

#include "app/record_view.h"
#include "common/ansi_text.h"
#include "model/config_parameters.h"
#include "model/factory_parameters.h"

#include "common/base64.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>
#include <functional>
#include <string>

namespace kx7l::test {
namespace {

// ucUserPassword holds a null-terminated base64 text. This turns it back into the plain
// "name:password" pair.
std::string Base64DecodeText(const char* text)
{
    const std::vector<std::uint8_t> bytes = Base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}

const char kBaudWarning[] = "KX7L-520模块不支持该波特率，设置后通信将可能出现错误。";

TEST_F(tForm2Test, NumericBoxesStoreClampAndEmpty)
{
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();
    struct tCase
    {
        QLineEdit* box;
        const char* typed;
        const char* shown;
        std::function<std::uint32_t(const tConfigParameters&)> field;
        std::uint32_t expected;
        int line;
    };
    // Cases run in order on one working record and build on each other. Edit20's 300 is clamped to
    // 255 and lands in the low byte (…FF). Edit19 then empties the next byte to 00, giving
    // 0xC0A800FF with the FF left by Edit20.
    const tCase cases[] = {
        {ui.Edit20, "300", "255", [](const tConfigParameters& r) { return r.ulStaticIP.Get(); }, 0xC0A803FF, 7},
        {ui.Edit19, "", "", [](const tConfigParameters& r) { return r.ulStaticIP.Get(); }, 0xC0A800FF, 7},
        {ui.Edit21, "10", "10", [](const tConfigParameters& r) { return r.ulSubnetMask.Get(); }, 0x0AFFFF00, 9},
        {ui.Edit26, "0", "0", [](const tConfigParameters& r) { return r.ulGatewayIP.Get(); }, 0xC0000301, 8},
        {ui.Edit4, "70000", "65535", [](const tConfigParameters& r) { return r.sPort[0].usTelnetLocalPort.Get(); },
         65535, 25},
        {ui.Edit2, "80", "80", [](const tConfigParameters& r) { return r.sPort[1].usTelnetRemotePort.Get(); }, 80, 59},
        {ui.Edit33, "", "", [](const tConfigParameters& r) { return r.sPort[1].usHeartbeatPeriod.Get(); }, 0, 57},
        {ui.Edit3, "999", "255", [](const tConfigParameters& r) { return r.sPort[1].ulRemoteIPAddr.Get(); }, 0xFFA80301,
         60},
        {ui.Edit15, "4", "4", [](const tConfigParameters& r) { return r.sPort[0].ulDNS_Server.Get(); }, 0xD043DE04, 35},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.box->objectName().toStdString() + " '" + c.typed + "'");
        // Flag and line are reset for each case, so every case proves its own change and line.
        State().g_bParametersChanged = false;
        Editor().g_iChangedLine = -1;
        c.box->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(c.field(Working()), c.expected);
        EXPECT_TRUE(State().g_bParametersChanged); // an emptied box counts as a change too
        EXPECT_EQ(Editor().g_iChangedLine, c.line);
    }
    EXPECT_TRUE(m_dialogs.shown.empty());
}

TEST_F(tForm2Test, PortTwoDnsBoxesOnlyShow)
{
    Load(g_sParametersFactory);
    // Edit37 shows port two's DNS server, but what is typed there reaches neither port's field.
    EditorUi().Edit37->setText(QStringLiteral("9"));
    EXPECT_EQ(Working().sPort[1].ulDNS_Server.Get(), g_sParametersFactory.sPort[1].ulDNS_Server.Get());
    EXPECT_EQ(Working().sPort[0].ulDNS_Server.Get(), g_sParametersFactory.sPort[0].ulDNS_Server.Get());
}

// Delete as X11 delivers it: the key with the character 127.
void PressDelete(QWidget* box)
{
    // The key event carries the text 0x7F besides the key code, as X11 sends it. A filter that
    // looked only at the text would treat it as a character.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QApplication::sendEvent(box, &press);
    QApplication::sendEvent(box, &release);
}

TEST_F(tForm2Test, EditingKeysWorkInEveryFilteredBoxWithoutAWord)
{
    Load(g_sParametersFactory);
    ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    for (QLineEdit* box : {ui.Edit17, ui.Edit4, ui.Edit35, ui.Edit36})
    {
        SCOPED_TRACE(box->objectName().toStdString());
        const QString start = box == ui.Edit17   ? QStringLiteral("192")
                              : box == ui.Edit4  ? QStringLiteral("12345")
                              : box == ui.Edit35 ? QStringLiteral("admin")
                                                 : QStringLiteral("secret");
        box->setText(start);
        box->setFocus();
        // Trace for Edit17: "192" loses its first character to Delete ("92"), then its last to
        // Backspace ("9"). Right then leaves the cursor after the first character.
        QTest::keyClick(box, Qt::Key_Home);
        PressDelete(box);
        EXPECT_EQ(box->text(), start.mid(1));
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClick(box, Qt::Key_Backspace);
        const QString inner = start.mid(1, start.size() - 2);
        EXPECT_EQ(box->text(), inner);
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Right);
        EXPECT_EQ(box->cursorPosition(), 1);

        // Select all, cut, undo: the text was on the clipboard and comes back.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(box->hasSelectedText());
        // For the password boxes only the selection is checked.
        if (box->echoMode() == QLineEdit::Normal) // a password box neither shows nor gives its text
        {
            EXPECT_EQ(box->selectedText(), inner);
            QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
            EXPECT_EQ(box->text(), QString());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), inner);
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(box->text(), inner);
            // The clipboard is emptied first, so Ctrl+C is what puts the text back on it.
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), inner);
        }
    }
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{});
    // The edits leave Edit17 at "9", Edit4 at "234", the name at "dmi" and the password at "ecre".
    // The stored credential pairs the last two.
    EXPECT_EQ(Working().ulStaticIP.Get() >> 24, 9u);
    EXPECT_EQ(Working().sPort[0].usTelnetLocalPort.Get(), 234u);
    EXPECT_EQ(Base64DecodeText(reinterpret_cast<const char*>(Working().ucUserPassword)), "dmi:ecre");
}

TEST_F(tForm2Test, PastedTextPassesTheRuleOfTypedText)
{
    Load(g_sParametersFactory);
    ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Number boxes: digits are taken by every way of pasting; anything else is refused silently.
    for (QLineEdit* box : {ui.Edit17, ui.Edit10})
    {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setText(QStringLiteral("1"));
        box->setFocus();
        box->selectAll();
        clipboard->setText(QStringLiteral("1x"));
        // "1x" is refused both by Ctrl+V and Shift+Insert. The selected "1" stays, since the
        // refused paste replaces nothing.
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(box->text(), QStringLiteral("1"));
        clipboard->setText(QStringLiteral("42"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), QStringLiteral("42"));
    }
    // 42 is 0x2A, the top byte set through Edit17. The other bytes keep their factory values.
    EXPECT_EQ(Working().ulStaticIP.Get(), 0x2AA803C8u);
    EXPECT_EQ(Working().sPort[0].usTelnetTimeout.Get(), 42u);
    EXPECT_TRUE(m_dialogs.shown.empty());

    // Credential boxes: a paste with a character outside the set is refused with the box's message.
    ui.Edit35->setFocus();
    ui.Edit35->selectAll();
    clipboard->setText(QStringLiteral("x y"));
    QTest::keyClick(ui.Edit35, Qt::Key_V, Qt::ControlModifier);
    // A refused paste leaves the factory name and password in their boxes, and the stored
    // credential stays the factory one.
    EXPECT_EQ(ui.Edit35->text(), QString::fromLatin1(kFactoryUserName));
    ui.Edit36->setFocus();
    ui.Edit36->selectAll();
    clipboard->setText(QStringLiteral("pass:word"));
    QTest::keyClick(ui.Edit36, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ui.Edit36->text(), QString::fromLatin1(kFactoryPassword));
    // One message per refused paste, in the order the pastes happened.
    EXPECT_EQ(m_dialogs.Texts(), (std::vector<std::string>{"用户名非法字符，有效字符：字母、数字、中划线、下划线。",
                                                           "密码含非法字符，有效字符：字母、数字、中划线、下划线。"}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Working().ucUserPassword)),
              std::string(reinterpret_cast<const char*>(g_sParametersFactory.ucUserPassword)));

    // A name that passes is pasted and stored.
    m_dialogs.shown.clear();
    ui.Edit35->selectAll();
    clipboard->setText(QStringLiteral("field-tech_2"));
    QTest::keyClick(ui.Edit35, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ui.Edit35->text(), QStringLiteral("field-tech_2"));
    EXPECT_TRUE(m_dialogs.shown.empty());
    // Only the name changed, so the stored pair is the new name with the factory password.
    const std::string expected = "field-tech_2:" + std::string(kFactoryPassword);
    EXPECT_EQ(Base64DecodeText(reinterpret_cast<const char*>(Working().ucUserPassword)), expected);
}

TEST_F(tForm2Test, PasteFromTheContextMenuAndDropsPassTheSameRule)
{
    Load(g_sParametersFactory);
    ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // The box's own context menu: its paste entry is held to the rule too.
    auto pasteFromMenu = [](QLineEdit* box) {
        // A context menu event at (2, 2) opens the box's standard menu as the active popup.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(box, &event);
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        // The paste entry is found by its English text "Paste". A translated menu would fail the
        // ASSERT below.
        const auto paste = std::find_if(actions.begin(), actions.end(),
                                        [](QAction* a) { return a->text().contains(QStringLiteral("Paste")); });
        ASSERT_NE(paste, actions.end());
        (*paste)->trigger();
        // The menu is closed and events processed, so the paste's effects are in place before the
        // box is checked.
        menu->close();
        QCoreApplication::processEvents();
    };
    ui.Edit18->setText(QStringLiteral("7"));
    ui.Edit18->selectAll();
    // "8.8" holds a dot, so the menu paste is refused and "7" stays. "88" then passes.
    clipboard->setText(QStringLiteral("8.8"));
    pasteFromMenu(ui.Edit18);
    EXPECT_EQ(ui.Edit18->text(), QStringLiteral("7"));
    clipboard->setText(QStringLiteral("88"));
    ui.Edit18->selectAll();
    pasteFromMenu(ui.Edit18);
    EXPECT_EQ(ui.Edit18->text(), QStringLiteral("88"));

    // A drop of text: refused unless every character passes.
    auto drop = [](QLineEdit* box, const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        ASSERT_TRUE(enter.isAccepted()); // the box is the drop target, as under a real drag
        QDropEvent event(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &event);
    };
    ui.Edit35->setText(QStringLiteral("ok"));
    drop(ui.Edit35, QStringLiteral("a@b"));
    EXPECT_EQ(ui.Edit35->text(), QStringLiteral("ok"));
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"用户名非法字符，有效字符：字母、数字、中划线、下划线。"});
    // A drop of a letter into a number box is refused without a message. The box keeps the
    // factory's second octet of ulStaticIP.
    drop(ui.Edit19, QStringLiteral("x"));
    EXPECT_EQ(ui.Edit19->text(), QString::number(g_sParametersFactory.ulStaticIP.Get() >> 8 & 0xFF));
    drop(ui.Edit35, QStringLiteral("_k"));
    EXPECT_EQ(ui.Edit35->text().size(), 4); // "ok" with "_k" dropped in somewhere
    // Only the refused drop into the name box produced a message.
    EXPECT_EQ(m_dialogs.shown.size(), 1u);
}

TEST_F(tForm2Test, DigitBoxesDropOtherKeysSilently)
{
    Load(g_sParametersFactory);
    ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    for (QLineEdit* box : {ui.Edit18, ui.Edit5, ui.Edit12})
    {
        box->clear();
        box->setFocus();
        // Letters, dot, minus and space are dropped silently, leaving only the digits "12".
        QTest::keyClicks(box, QStringLiteral("1a.-2 "));
        EXPECT_EQ(box->text(), QStringLiteral("12")) << box->objectName().toStdString();
        QTest::keyClick(box, Qt::Key_Backspace);
        EXPECT_EQ(box->text(), QStringLiteral("1"));
    }
    QTest::keyClicks(ui.Edit18, QStringLiteral("2345"));
    EXPECT_EQ(ui.Edit18->text(), QStringLiteral("123")); // three characters at most
    QTest::keyClicks(ui.Edit5, QStringLiteral("234567"));
    // Edit5 takes at most five digits, so "1" plus "234567" becomes "12345".
    EXPECT_EQ(ui.Edit5->text(), QStringLiteral("12345"));
    EXPECT_TRUE(m_dialogs.shown.empty());
}

TEST_F(tForm2Test, CredentialBoxesRefuseTypedCharactersWithTheirMessages)
{
    Load(g_sParametersFactory);
    ActiveEditor();
    const tForm2Controls& ui = EditorUi();

    // Each refused key gives the message of its own box, and neither box's text changes.
    QTest::keyClick(ui.Edit35, ' ');
    QTest::keyClick(ui.Edit36, '@');
    EXPECT_EQ(m_dialogs.Texts(), (std::vector<std::string>{"用户名非法字符，有效字符：字母、数字、中划线、下划线。",
                                                           "密码含非法字符，有效字符：字母、数字、中划线、下划线。"}));
    EXPECT_EQ(ui.Edit35->text(), QString::fromLatin1(kFactoryUserName));
    EXPECT_EQ(ui.Edit36->text(), QString::fromLatin1(kFactoryPassword));

    // Keys that pass change the credential at once.
    ui.Edit35->setFocus();
    // The cursor moves to the end without selecting, so "_2" is appended rather than replacing the
    // name.
    ui.Edit35->end(false);
    QTest::keyClicks(ui.Edit35, QStringLiteral("_2"));
    EXPECT_EQ(ui.Edit35->text(), QStringLiteral("admin_2"));
    const std::string stored(reinterpret_cast<const char*>(Working().ucUserPassword));
    EXPECT_EQ(stored, "YWRtaW5fMjphZG1pbg=="); // base64 of "admin_2:admin"
    // 92 is the line reported for a credential change.
    EXPECT_EQ(Editor().g_iChangedLine, 92);
}

TEST_F(tForm2Test, CredentialIsNeverStoredWithAnEmptyOrBadPart)
{
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();
    const std::string factory(reinterpret_cast<const char*>(g_sParametersFactory.ucUserPassword));
    // The password is emptied first, so "other" pairs with an empty password and is not stored.
    ui.Edit36->clear();
    ui.Edit35->setText(QStringLiteral("other"));
    ui.Edit35->setText(QStringLiteral("in valid")); // only by paste or load
    // Neither the name paired with the empty password nor the name with a space changed the stored
    // credential.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Working().ucUserPassword)), factory);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"用户名含非法字符，有效字符：字母、数字、中划线、下划线。"});
    ui.Edit35->setText(QStringLiteral("ok"));
    ui.Edit36->setText(QStringLiteral("p:w")); // a bad password is refused without a word
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Working().ucUserPassword)), factory);
    ui.Edit36->setText(QStringLiteral("pw"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Working().ucUserPassword)), "b2s6cHc="); // "ok:pw"
    // The single message is the one for the bad name. The refused password added none.
    EXPECT_EQ(m_dialogs.shown.size(), 1u);
}

TEST_F(tForm2Test, DomainLosesHttpPrefixAfterItsMessage)
{
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();
    // The prefix is matched whatever its case, and the rest of the text keeps its own case.
    for (const char* typed : {"HTTP://Example.org", "http://Example.org", "hTTp://Example.org"})
    {
        m_dialogs.shown.clear();
        // The box is emptied first, so each setText arrives as a fresh value.
        ui.Edit16->clear();
        ui.Edit16->setText(QString::fromLatin1(typed));
        EXPECT_EQ(ui.Edit16->text(), QStringLiteral("Example.org")) << typed;
        EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"该参数不应包含http://"}) << typed;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Working().sPort[0].ucDNS_Domain)), "Example.org");
        EXPECT_EQ(Editor().g_iChangedLine, 37);
    }
    // The domain box takes at most 79 characters.
    EXPECT_EQ(ui.Edit16->maxLength(), 79);
}

TEST_F(tForm2Test, ModuleNameIsCutAt39BytesOfItsAnsiForm)
{
    Load(g_sParametersFactory);
    QString name;
    // Thirty-nine copies of one CJK character. The stored name keeps the first 39 bytes of its
    // ANSI form and puts a zero at byte 39.
    for (int i = 0; i < 39; ++i)
        name += QStringLiteral("模");
    EditorUi().Edit34->setText(name);
    const std::vector<std::uint8_t> ansi = Utf8ToAnsi(name.toStdString());
    EXPECT_EQ(std::memcmp(Working().ucModName, ansi.data(), 39), 0);
    EXPECT_EQ(Working().ucModName[39], 0);
    EXPECT_EQ(Editor().g_iChangedLine, 88);
}

TEST_F(tForm2Test, BaudRatesOutsideTheModulesRangeWarnButAreStored)
{
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();
    struct tCase
    {
        QComboBox* box;
        const char* rate;
        bool warns;
        int port;
        int line;
    };
    // Only 600 and 921600 warn. 1200, 512000 and 9600 are stored without a word.
    const tCase cases[] = {
        {ui.ComboBox2, "600", true, 0, 18},     {ui.ComboBox2, "1200", false, 0, 18},
        {ui.ComboBox2, "512000", false, 0, 18}, {ui.ComboBox9, "921600", true, 1, 51},
        {ui.ComboBox9, "9600", false, 1, 51},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.rate);
        m_dialogs.shown.clear();
        c.box->setCurrentIndex(c.box->findText(QString::fromLatin1(c.rate)));
        EXPECT_EQ(Working().sPort[c.port].ulBaudRate.Get(), std::stoul(c.rate));
        EXPECT_EQ(Working().sPort[1 - c.port].ulBaudRate.Get(), 115200u);
        EXPECT_EQ(Editor().g_iChangedLine, c.line);
        if (c.warns)
        {
            ASSERT_EQ(m_dialogs.shown.size(), 1u);
            EXPECT_EQ(m_dialogs.shown[0].sText, kBaudWarning);
            EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::Information);
        }
        else
            EXPECT_TRUE(m_dialogs.shown.empty());
        Working().sPort[c.port].ulBaudRate.Set(115200); // so the other port's check holds
    }
    // Typed text that is no entry stores nothing, and is a rate the module does not know.
    m_dialogs.shown.clear();
    // Edited text that matches no entry stores nothing but still gets the warning.
    ui.ComboBox2->setEditText(QStringLiteral("14400"));
    EXPECT_EQ(Working().sPort[0].ulBaudRate.Get(), 115200u);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{kBaudWarning});
}

TEST_F(tForm2Test, ListBoxesStoreTheValueTheirEntryStandsFor)
{
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();
    // Entries stand for stored values that are not their index: index 2 of ComboBox4 stores parity
    // 3, and index 1 of ComboBox6 stores flow control 3.
    ui.ComboBox4->setCurrentIndex(2);
    ui.ComboBox6->setCurrentIndex(1);
    ui.ComboBox14->setCurrentIndex(4);
    ui.ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(Working().sPort[0].ucParity, 3);
    EXPECT_EQ(Working().sPort[0].ucFlowControl, 3);
    EXPECT_EQ(Working().sPort[1].ucFlags, UDP_MULTICAST);
    EXPECT_EQ(Working().ucFlags, DHCP_IP);
    EXPECT_EQ(Editor().g_iChangedLine, 6);
}

TEST_F(tForm2Test, UdpDisableBoxWarnsWhenCheckedAndKeepsOtherBits)
{
    tConfigParameters r = g_sParametersFactory;
    r.ucEnableFlag = ENABLE_FLAG_NO_TFTP;
    Load(r);
    EditorUi().CheckBox5->setChecked(true);
    // Checking sets bit 0x01 on top of the loaded flags. Clearing removes only that bit and leaves
    // 0x02.
    EXPECT_EQ(Working().ucEnableFlag, 0x03);
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::Warning);
    EXPECT_EQ(m_dialogs.shown[0].sText, kUdpDisableWarning);
    EditorUi().CheckBox5->setChecked(false);
    EXPECT_EQ(Working().ucEnableFlag, 0x02);
    // Unchecking adds no second message.
    EXPECT_EQ(m_dialogs.shown.size(), 1u);
    EXPECT_EQ(Editor().g_iChangedLine, 12);
}

TEST_F(tForm2Test, StepBalancesTheCheckByteAndPointsTheRecordViewsAtTheField)
{
    // The form is shown but not made active, so the step must hold back.
    ShownForm();
    Load(g_sParametersFactory);
    const tForm2Controls& ui = EditorUi();
    ui.Button2->setEnabled(false);

    // Not the active window: the step waits.
    ui.Edit5->setText(QStringLiteral("8080"));
    // The timer's step is run directly instead of waiting for the timer.
    Editor().Timer1Timer();
    EXPECT_TRUE(State().g_bParametersChanged);
    EXPECT_FALSE(ui.Button2->isEnabled());

    ActiveEditor();
    struct tChange
    {
        std::function<void()> apply;
        int line;
    };
    const tChange changes[] = {
        {[&] { ui.Edit5->setText(QStringLiteral("8081")); }, 26},
        {[&] { ui.Edit34->setText(QStringLiteral("网关一号")); }, 88},
        {[&] { ui.ComboBox12->setCurrentIndex(1); }, 54},
        {[&] { ui.CheckBox2->setChecked(true); }, 34},
    };
    for (const tChange& c : changes)
    {
        SCOPED_TRACE(c.line);
        c.apply();
        Editor().Timer1Timer();
        // The step sets ucCRC so that the record's byte sum comes to 0. It then clears the changed
        // flag and enables Button2.
        EXPECT_EQ(RecordByteSum(Working()), 0);
        EXPECT_FALSE(State().g_bParametersChanged);
        EXPECT_TRUE(ui.Button2->isEnabled());
        // RichEdit4 puts its cursor on the changed line. The record listing reports one more than
        // that line.
        EXPECT_EQ(Ui().RichEdit4->textCursor().blockNumber(), c.line);
        EXPECT_EQ(Form().RecordView().CurrentListingLine(), c.line + 1);
    }
    // The hex view shows the working record, not the selected one.
    const QString firstLine = Ui().RichEdit3->document()->firstBlock().text();
    // Characters 8 to 13 of the first hex row must show 00 followed by the working record's ucCRC
    // as two uppercase hex digits.
    EXPECT_EQ(firstLine.mid(8, 6), QStringLiteral(" 00 %1").arg(Working().ucCRC, 2, 16, QLatin1Char('0')).toUpper());
}

} // namespace
} // namespace kx7l::test
