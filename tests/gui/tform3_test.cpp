// The heartbeat editor on the real main window's records, opened by the parameter editor's
// buttons as in the tool, with keys and clicks sent through Qt's event system.
#include "editors/heartbeat_hex.h"
#include "editors/tform3.h"
#include "model/factory_parameters.h"
#include "tform2_fixture.h"
#include "tform3_controls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace kx7l::test {
namespace {

constexpr std::array<std::uint8_t, 6> kFirstUdpMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

class tForm3Test : public tForm2Test
{
protected:
    void SetUp() override
    {
        tForm2Test::SetUp();
        m_heartbeat = std::make_unique<TForm3>(State());
        m_heartbeatControls = std::make_unique<tForm3Controls>(*m_heartbeat);
        Editor().SetHeartbeatEditor(m_heartbeat.get());
        std::copy(kFirstUdpMac.begin(), kFirstUdpMac.end(), (*State().g_sUdpModules)[0].ucMAC);
    }
    void TearDown() override
    {
        m_heartbeatControls.reset();
        m_heartbeat.reset();
        tForm2Test::TearDown();
    }

    TForm3& Heartbeat() { return *m_heartbeat; }
    const tForm3Controls& HeartbeatUi() { return *m_heartbeatControls; }
    std::uint8_t* Port1() { return Working().sPort[0].ucUserHeartbeat; }
    std::uint8_t* Port2() { return Working().sPort[1].ucUserHeartbeat; }

    // Port 1's packet in the working record, then "自定义心跳包" of port 1.
    void OpenPort1(std::initializer_list<std::uint8_t> packet)
    {
        std::fill_n(Port1(), kHeartbeatSize, 0);
        std::copy(packet.begin(), packet.end(), Port1());
        EditorUi().Button7->click();
    }

    void PutCaret(std::size_t index)
    {
        QTextCursor cursor = HeartbeatUi().RichEdit1->textCursor();
        cursor.setPosition(static_cast<int>(index));
        HeartbeatUi().RichEdit1->setTextCursor(cursor);
    }
    std::size_t Caret() { return static_cast<std::size_t>(HeartbeatUi().RichEdit1->textCursor().position()); }
    void Type(const char* keys) { QTest::keyClicks(HeartbeatUi().RichEdit1, QString::fromLatin1(keys)); }
    std::string ViewText() { return HeartbeatUi().RichEdit1->toPlainText().toStdString(); }
    const auto& Scratch() { return State().g_sHeartbeatScratch; }

    void SetInsertBoxes(bool mac, const char* pos, const char* len, bool serial, const char* serialPos,
                        const char* initial)
    {
        const tForm3Controls& ui = HeartbeatUi();
        ui.CheckBox3->setChecked(mac);
        ui.Edit1->setText(QString::fromLatin1(pos));
        ui.Edit2->setText(QString::fromLatin1(len));
        ui.CheckBox4->setChecked(serial);
        ui.Edit5->setText(QString::fromLatin1(serialPos));
        ui.Edit3->setText(QString::fromLatin1(initial));
    }

private:
    std::unique_ptr<TForm3> m_heartbeat;
    std::unique_ptr<tForm3Controls> m_heartbeatControls;
};

TEST_F(tForm3Test, Port1ButtonOpensOnPort1sPacket)
{
    State().g_sHeartbeatInsert[0] = {1, 1, 10, 3, 1, 4, 258, 2};
    OpenPort1({5, 0xAB, 0xCD});

    EXPECT_TRUE(Heartbeat().isVisible());
    EXPECT_EQ(Heartbeat().windowTitle(), QStringLiteral("串口1心跳包修改"));
    EXPECT_EQ(ViewText(), HeartbeatHexText(std::span<const std::uint8_t, kHeartbeatSize>(Port1(), kHeartbeatSize)));
    EXPECT_EQ(ViewText().substr(0, 9), " 05 AB CD");
    EXPECT_EQ(Caret(), 1u);
    EXPECT_EQ(State().g_pHeartbeatTarget, Port1());
    EXPECT_EQ(State().g_ucHeartbeatSlot, 0);
    EXPECT_EQ(Editor().g_iChangedLine, 41);
    EXPECT_FALSE(HeartbeatUi().CheckBox1->isChecked());
    EXPECT_TRUE(HeartbeatUi().CheckBox2->isChecked());
    EXPECT_TRUE(HeartbeatUi().CheckBox3->isChecked());
    EXPECT_EQ(HeartbeatUi().Edit1->text(), "10");
    EXPECT_EQ(HeartbeatUi().Edit2->text(), "3");
    EXPECT_EQ(HeartbeatUi().Edit5->text(), "4");
    EXPECT_EQ(HeartbeatUi().Edit3->text(), "258");
    EXPECT_EQ(HeartbeatUi().Edit4->text(), "2");
    EXPECT_EQ(HeartbeatUi().Memo1->toPlainText().split('\n').size(), 6);
    EXPECT_TRUE(HeartbeatUi().Memo1->toPlainText().startsWith("typedef struct\n{\n    unsigned char len;"));

    // Port 2 on the open dialog reloads it; what was typed for port 1 is dropped.
    Type("77");
    Port2()[0] = 0;
    EditorUi().Button8->click();
    EXPECT_EQ(Heartbeat().windowTitle(), QStringLiteral("串口2心跳包修改"));
    EXPECT_EQ(State().g_pHeartbeatTarget, Port2());
    EXPECT_EQ(Editor().g_iChangedLine, 74);
    EXPECT_EQ(Scratch()[0], 0);
    EXPECT_TRUE(HeartbeatUi().CheckBox1->isChecked());
    EXPECT_FALSE(HeartbeatUi().CheckBox3->isChecked()); // slot 1 is still all zero
    EXPECT_EQ(Port1()[0], 5);
}

TEST_F(tForm3Test, TypedDigitsOverwriteAndFollowThePacketKind)
{
    OpenPort1({});
    Type("41");
    EXPECT_EQ(Scratch()[0], 0x41);
    EXPECT_EQ(ViewText().substr(0, 6), " 41 00");
    EXPECT_TRUE(HeartbeatUi().CheckBox2->isChecked());
    EXPECT_FALSE(HeartbeatUi().CheckBox1->isChecked());
    EXPECT_EQ(Caret(), 4u);   // on to the next byte's high digit
    EXPECT_EQ(Port1()[0], 0); // nothing reaches the record before "确  定"

    // The low digit keeps the high one; lower case shows as upper case.
    Type("12");
    PutCaret(HexDigitIndex(1) + 1);
    Type("7");
    EXPECT_EQ(Scratch()[1], 0x17);
    PutCaret(HexDigitIndex(17));
    Type("ab");
    EXPECT_EQ(Scratch()[17], 0xAB);
    EXPECT_EQ(ViewText().substr(HexDigitIndex(17), 2), "AB");

    HeartbeatUi().Button1->click(); // "清  除"
    EXPECT_TRUE(std::all_of(Scratch().begin(), Scratch().end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(ViewText(), HeartbeatHexText(Scratch()));
    EXPECT_TRUE(HeartbeatUi().CheckBox1->isChecked());
    EXPECT_FALSE(HeartbeatUi().CheckBox2->isChecked());
}

TEST_F(tForm3Test, OtherKeysAndTheLastByteChangeNothing)
{
    OpenPort1({3, 1, 2});
    const std::string before = ViewText();
    QGuiApplication::clipboard()->setText(QStringLiteral("FF FF FF"));
    for (const int key : {int(Qt::Key_Delete), int(Qt::Key_Backspace), int(Qt::Key_Return), int(Qt::Key_Space),
                          int(Qt::Key_G), int(Qt::Key_Minus)})
        QTest::keyClick(HeartbeatUi().RichEdit1, static_cast<Qt::Key>(key));
    QTest::keyClick(HeartbeatUi().RichEdit1, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(HeartbeatUi().RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ViewText(), before);

    // Byte 59 starts at character 181: past the limit.
    PutCaret(HexDigitIndex(59));
    EXPECT_EQ(Caret(), HexDigitIndex(59));
    Type("9");
    EXPECT_EQ(ViewText(), before);
    EXPECT_EQ(Scratch()[59], 0);
    // Byte 58 is still in reach.
    PutCaret(HexDigitIndex(58));
    Type("5");
    EXPECT_EQ(Scratch()[58], 0x50);
}

TEST_F(tForm3Test, CaretStaysOnDigits)
{
    OpenPort1({});
    PutCaret(3); // the blank before byte 1
    EXPECT_EQ(Caret(), 4u);
    QTest::keyClick(HeartbeatUi().RichEdit1, Qt::Key_Left);
    EXPECT_EQ(Caret(), 2u); // arrow left passes the blank onto byte 0's low digit
    QTest::keyClick(HeartbeatUi().RichEdit1, Qt::Key_End);
    EXPECT_EQ(Caret(), HexDigitIndex(16)); // a line end is not a place to type
    // A longer selection is cut to one character.
    QTextCursor cursor = HeartbeatUi().RichEdit1->textCursor();
    cursor.setPosition(7);
    cursor.setPosition(30, QTextCursor::KeepAnchor);
    HeartbeatUi().RichEdit1->setTextCursor(cursor);
    cursor = HeartbeatUi().RichEdit1->textCursor();
    EXPECT_EQ(cursor.selectionStart(), 7);
    EXPECT_EQ(cursor.selectionEnd(), 8);
    Type("C");
    EXPECT_EQ(Scratch()[2], 0xC0);
}

// Only the left arrow steps back over a line start; Home, Up and a click that land on a blank go on
// to the first digit to their right, so the next digit typed changes the byte the caret shows.
TEST_F(tForm3Test, OnlyTheLeftArrowStepsBackOverALineStart)
{
    OpenPort1({});
    QTextEdit* view = HeartbeatUi().RichEdit1;

    PutCaret(HexDigitIndex(20) + 1); // line 1, inside the line
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(Caret(), HexDigitIndex(16));
    Type("A");
    EXPECT_EQ(Scratch()[16], 0xA0);
    EXPECT_EQ(Scratch()[15], 0x00);

    // A click at the start of line 2 while the caret is further down.
    PutCaret(HexDigitIndex(50));
    const int lineStart = 2 * static_cast<int>(kHexLineStride);
    QTextCursor start(view->document());
    start.setPosition(lineStart);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(start).center());
    EXPECT_EQ(Caret(), HexDigitIndex(32));
    Type("B");
    EXPECT_EQ(Scratch()[32], 0xB0);
    EXPECT_EQ(Scratch()[31], 0x00);

    // Up from the first digit of line 2 lands on line 1's first digit, not line 0's last.
    PutCaret(HexDigitIndex(32));
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(Caret(), HexDigitIndex(16));

    // The left arrow from a line's first digit goes to the last digit of the line above.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(Caret(), HexDigitIndex(15) + 1);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(Caret(), HexDigitIndex(15));
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(Caret(), HexDigitIndex(14) + 1);
}

TEST_F(tForm3Test, ConfirmWritesBackStoresTheSlotAndInsertsIntoPort1)
{
    Editor().show();
    OpenPort1({6, 0xEE});
    SetInsertBoxes(true, "10", "3", true, "0", "258");
    HeartbeatUi().Edit4->setText("5");
    PutCaret(HexDigitIndex(1));
    Type("F1");
    HeartbeatUi().Button2->click(); // "确  定"

    EXPECT_FALSE(Heartbeat().isVisible());
    EXPECT_TRUE(State().g_bParametersChanged);
    EXPECT_EQ(Port1()[0], 6);
    // c1[i] is byte 1 + i: the serial number 258 at c1[0] overwrote the typed F1.
    const std::uint8_t* c1 = Port1() + 1;
    EXPECT_EQ((std::array<std::uint8_t, 4>{c1[0], c1[1], c1[2], c1[3]}), (std::array<std::uint8_t, 4>{2, 1, 0, 0}));
    EXPECT_EQ((std::array<std::uint8_t, 3>{c1[10], c1[11], c1[12]}), (std::array<std::uint8_t, 3>{0x3C, 0x4D, 0x5E}));
    const tHeartbeatInsert& slot = State().g_sHeartbeatInsert[0];
    EXPECT_EQ(slot.ucCustom, 1);
    EXPECT_EQ(slot.iMacPos, 10);
    EXPECT_EQ(slot.iMacLen, 3);
    EXPECT_EQ(slot.iSerialInitial, 258);
    EXPECT_EQ(slot.iSerialStep, 5); // kept, though no write uses it

    // With the editor's step the changed heartbeat line shows in the main window.
    QTest::qWait(300);
    EXPECT_TRUE(EditorUi().Button2->isEnabled());
}

TEST_F(tForm3Test, ConfirmWithDefaultPacketOrFromTheSerialPageInsertsNothing)
{
    struct tCase
    {
        const char* name;
        std::uint8_t len;
        std::uint8_t slot;
    };
    for (const tCase& c : {tCase{"default packet", 0, 0}, tCase{"serial page slot", 7, 2}})
    {
        std::fill_n(Port1(), kHeartbeatSize, 0);
        Port1()[0] = c.len;
        State().g_sHeartbeatInsert = {};
        Heartbeat().OpenOnField(Port1(), c.slot, QStringLiteral("Port1心跳包修改"));
        SetInsertBoxes(true, "0", "6", true, "20", "99");
        HeartbeatUi().Button2->click();
        EXPECT_TRUE(std::all_of(Port1() + 1, Port1() + kHeartbeatSize, [](std::uint8_t b) { return b == 0; }))
            << c.name;
        EXPECT_EQ(State().g_sHeartbeatInsert[c.slot].iSerialInitial, 99) << c.name;
        EXPECT_EQ(State().g_sHeartbeatInsert[c.slot].ucCustom, c.len != 0 ? 1 : 0) << c.name;
    }
}

TEST_F(tForm3Test, PositionsAreCorrectedAndARunNearTheEndShortened)
{
    OpenPort1({1});
    HeartbeatUi().Edit1->clear();
    QTest::keyClicks(HeartbeatUi().Edit1, "58");
    EXPECT_EQ(HeartbeatUi().Edit1->text(), "57");
    HeartbeatUi().Edit5->clear();
    QTest::keyClicks(HeartbeatUi().Edit5, "9x9");
    EXPECT_EQ(HeartbeatUi().Edit5->text(), "55"); // digits only, and at most 55

    SetInsertBoxes(true, "56", "6", false, "0", "0");
    HeartbeatUi().Button2->click();
    EXPECT_EQ(HeartbeatUi().Edit2->text(), "3");
    EXPECT_EQ(State().g_sHeartbeatInsert[0].iMacLen, 3);
    const std::uint8_t* c1 = Port1() + 1;
    EXPECT_EQ((std::array<std::uint8_t, 3>{c1[56], c1[57], c1[58]}), (std::array<std::uint8_t, 3>{0x3C, 0x4D, 0x5E}));
}

TEST_F(tForm3Test, RefusedBoxesOrCancelWriteNothing)
{
    OpenPort1({2, 9});
    Type("FF");
    SetInsertBoxes(true, "10", "0", false, "0", "");
    HeartbeatUi().Button2->click();
    ASSERT_EQ(m_dialogs.Texts().size(), 1u);
    EXPECT_NE(m_dialogs.Texts()[0].find("初始值(序列号)"), std::string::npos); // the empty box is named
    HeartbeatUi().Edit3->setText("0");
    HeartbeatUi().Button2->click();
    ASSERT_EQ(m_dialogs.Texts().size(), 2u);
    EXPECT_NE(m_dialogs.Texts()[1].find("长度（1-6）"), std::string::npos);
    EXPECT_TRUE(Heartbeat().isVisible());
    EXPECT_EQ(Port1()[0], 2);
    EXPECT_FALSE(State().g_bParametersChanged);
    EXPECT_EQ(State().g_sHeartbeatInsert[0].ucInsertMac, 0);

    HeartbeatUi().Button3->click(); // "取  消"
    EXPECT_FALSE(Heartbeat().isVisible());
    EXPECT_EQ(Port1()[0], 2);
    EXPECT_EQ(Port1()[1], 9);
    EXPECT_FALSE(State().g_bParametersChanged);
}

TEST_F(tForm3Test, MainWindowOpenerClearsTheEditorSlotsOnly)
{
    TForm1& main = ShownForm();
    State().g_sHeartbeatInsert = {tHeartbeatInsert{1, 1, 3, 3}, tHeartbeatInsert{1, 0, 0, 0, 1, 2, 5},
                                  tHeartbeatInsert{1, 1, 4, 4}, tHeartbeatInsert{}};
    State().g_sSelectedParameters = MakeParameterBuffer(g_sParametersFactory);
    State().g_ucAccessMode = 2;
    QTimer::singleShot(100, &main, [&main] { main.activateWindow(); });
    Editor().OpenFromMainWindow();
    EXPECT_EQ(State().g_sHeartbeatInsert[0].iMacPos, 0);
    EXPECT_EQ(State().g_sHeartbeatInsert[1].iSerialInitial, 0);
    EXPECT_EQ(State().g_sHeartbeatInsert[2].iMacPos, 4);
}

} // namespace
} // namespace kx7l::test
