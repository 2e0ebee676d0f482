// The main window right after start: pages, captions, start texts, the record views, the shared
// state and the wiring picture, on a real window offscreen.
#include "tform1_fixture.h"

#include "model/factory_parameters.h"
#include "model/layout_text.h"
#include "model/module_credentials.h"
#include "model/module_info.h"
#include "qt_settings_store.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QValidator>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace kx7l::test {
namespace {

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

// One dump line as the hex view shows it, built here from the format rather than the dumper.
QString DumpLine(const std::uint8_t* bytes, int offset)
{
    QString line = QString::asprintf("0x%04x: ", offset);
    for (int i = 0; i < 16; ++i)
        line += QString::asprintf(" %02X", bytes[offset + i]);
    return line;
}

TEST_F(tForm1Test, PagesComeInOrderWithTheirCaptionsAndTheTcpPageOnShow)
{
    const QTabWidget* pages = Ui().PageControl1;
    const struct
    {
        const char* name;
        const char* caption;
    } expected[] = {
        {"TabSheet1", "UDP广播方式设置参数"}, {"TabSheet2", "TCP方式设置参数"}, {"TabSheet3", "串口 ISP工具"},
        {"TabSheet6", "Web文件生成器"},       {"TabSheet7", "模块接线图"},      {"TabSheet4", "关 于"},
    };
    ASSERT_EQ(pages->count(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(expected[i].caption)) << i;
    }
    EXPECT_EQ(pages->currentWidget(), Ui().TabSheet2);
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("KX7L-520 Evaluation Tools V1.02"));
    EXPECT_EQ(Form().size(), QSize(1018, 755));
}

TEST_F(tForm1Test, ControlsStartInTheirStartState)
{
    const tForm1Controls& ui = Ui();
    EXPECT_FALSE(ui.Button8->isEnabled());
    EXPECT_EQ(ui.Button1->text(), QStringLiteral("搜  索"));
    EXPECT_TRUE(ui.Label88->isHidden());

    // Serial page: nothing works until a port is open.
    EXPECT_EQ(ui.ComboBox1->currentText(), QStringLiteral("请选择串口"));
    EXPECT_EQ(ui.ComboBox2->currentText(), QStringLiteral("115200"));
    EXPECT_FALSE(ui.Button9->isEnabled());
    EXPECT_FALSE(ui.Button12->isEnabled());
    EXPECT_FALSE(ui.Button13->isEnabled());
    EXPECT_FALSE(ui.PageControl2->isEnabled());
    EXPECT_TRUE(ui.CheckBox3->isChecked());
    EXPECT_FALSE(ui.Image1->isHidden());
    EXPECT_TRUE(ui.Image2->isHidden());
    EXPECT_FALSE(ui.Image1->pixmap().isNull());
    EXPECT_EQ(ui.Memo2->toPlainText(), QStringLiteral("通信记录\n\n"));

    // Status bars.
    EXPECT_EQ(ui.StatusBar2->PanelCount(), 8);
    EXPECT_EQ(ui.StatusBar2->PanelText(7), QStringLiteral("参考文档: KX7L-520 UDP Setting Method.pdf"));
    ASSERT_EQ(ui.StatusBar3->PanelCount(), 12);
    for (int panel = 0; panel <= 9; ++panel)
    {
        const QString expected = panel == 0   ? QStringLiteral("操作成功：")
                                 : panel == 5 ? QStringLiteral("操作失败：")
                                              : QString();
        EXPECT_EQ(ui.StatusBar3->PanelText(panel), expected) << "panel " << panel;
    }

    // The TCP settings boxes.
    const struct
    {
        QLineEdit* box;
        const char* text;
    } settings[] = {{ui.Edit56, "50"}, {ui.Edit57, "50"}, {ui.Edit58, "2"}, {ui.Edit59, "4"}};
    for (const auto& s : settings)
    {
        EXPECT_EQ(s.box->text(), QString::fromUtf8(s.text)) << s.box->objectName().toStdString();
        EXPECT_EQ(s.box->maxLength(), 3);
        QString typed = QStringLiteral("12a");
        int pos = 0;
        EXPECT_EQ(s.box->validator()->validate(typed, pos), QValidator::Invalid);
    }
    EXPECT_EQ(ui.Edit48->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.Edit48->maxLength(), kMaxCredentialChars);
    EXPECT_EQ(ui.Edit49->maxLength(), kMaxCredentialChars);
}

TEST_F(tForm1Test, ModuleListsHaveTheReportColumns)
{
    const QStringList captions = {"Item", "MAC Address", "Serial Number", "Name",        "IP Method",
                                  "IP",   "Mask",        "Gate",          "Firmware Ver"};
    const int widths[] = {-1, 115, 175, 125, 80, 110, 110, 110, 110};
    for (QTreeWidget* list : {Ui().ListView1, Ui().ListView2})
    {
        ASSERT_EQ(list->columnCount(), captions.size());
        for (int c = 0; c < captions.size(); ++c)
        {
            EXPECT_EQ(list->headerItem()->text(c), captions[c]);
            if (widths[c] > 0)
            {
                EXPECT_EQ(list->columnWidth(c), widths[c]) << c;
            }
        }
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_FALSE(list->rootIsDecorated());
    }
}

// The lists' headers and widths come from the column table the CLI prints from.
TEST_F(tForm1Test, ModuleListHeadersComeFromTheColumnTable)
{
    for (QTreeWidget* list : {Ui().ListView1, Ui().ListView2})
    {
        ASSERT_EQ(static_cast<std::size_t>(list->columnCount()), kModuleListColumns.size());
        for (std::size_t c = 0; c < kModuleListColumns.size(); ++c)
        {
            EXPECT_EQ(list->headerItem()->text(static_cast<int>(c)), QString::fromUtf8(kModuleListColumns[c].pCaption));
            EXPECT_EQ(list->columnWidth(static_cast<int>(c)), kModuleListColumns[c].iWidth) << c;
        }
    }
}

TEST_F(tForm1Test, OperationLogStartsWithTheNotesOneLineEach)
{
    const QStringList expected = {
        "",
        "* 模块内建一个TCP Server，模块端口号为22225，源码可供用户参考", // test-net: allowed (the product's port)
        "* 该工具最多支持100个网卡（100个网段）的搜索，最多支持1000个模块。",
        "",
        "",
        "注意:",
        "",
        "1. TCP方式对模块的操作，需模块固件版本在14292以上方可支持，旧版模块固件升级可使用本工具的串口ISP功能； ",
        "",
        "2. "
        "2014年7月15日前出厂的模块，就算模块固件版本已升级14292以上，因引导区版本过旧，TCP方式更新固件功能依然不能真正"
        "完成"
        "更新，除此以处，其它功能可正常工作。",
        "",
        "3. 点击更新固件，下载完数据后，必须复位模块，模块重启时才会真正更新固件",
        "",
        "4. 点击恢复工厂设置，模块需重启后参数才会改变",
        "",
        "", // the caret line after the last note
    };
    EXPECT_EQ(Lines(Ui().Memo25->toPlainText()), expected);
}

TEST_F(tForm1Test, RecordViewsShowTheFactoryRecordAndTheLayout)
{
    const tAppState& state = Form().State();
    const std::uint8_t* factory = g_sParametersFactory.Bytes().data();
    EXPECT_EQ(std::memcmp(state.g_sSoftwareFactory.Bytes().data(), factory, kRecordSize), 0);
    const auto tail = state.g_sSoftwareFactory.Bytes().subspan(kRecordSize);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(state.g_sSelectedParameters.Bytes().data(), state.g_sSoftwareFactory.Bytes().data(),
                          kRecordBufferSize),
              0);

    // 139 lines of 16 bytes: the record, then zeros up to 0x8af.
    QStringList dump = Lines(Ui().RichEdit3->toPlainText());
    while (!dump.isEmpty() && dump.last().isEmpty())
        dump.removeLast();
    ASSERT_EQ(dump.size(), 139);
    const std::uint8_t* buffer = state.g_sSelectedParameters.Bytes().data();
    EXPECT_EQ(dump[0], DumpLine(factory, 0));
    EXPECT_EQ(dump[31], DumpLine(factory, 0x1f0));
    EXPECT_EQ(dump[32], DumpLine(buffer, 0x200));
    EXPECT_EQ(dump[138], DumpLine(buffer, 0x8a0));
    EXPECT_EQ(Ui().RichEdit3->textCursor().position(), 0);

    // The listing keeps one line per text line, so line n of the view is row n of the field map.
    const QStringList layout = Lines(QString::fromStdString(ParameterLayoutText()).remove(QLatin1Char('\r')));
    const QTextDocument* listing = Ui().RichEdit4->document();
    ASSERT_GE(listing->blockCount(), kLayoutLineCount);
    for (int line = 0; line < kLayoutLineCount; ++line)
        EXPECT_EQ(listing->findBlockByNumber(line).text(), layout[line]) << "line " << line + 1;
}

// What the user sees once the window is up and the 200 ms step has run: the factory record at the
// top of the hex view, the caret at its start, and the same record after a first click into the
// listing, which redraws from the editor's working copy.
TEST_F(tForm1Test, FactoryRecordStaysOnShowAfterTheFirstTimerTicksAndAFirstListingClick)
{
    ProvideWiringPicture();
    ShownForm();
    Ui().PageControl1->setCurrentWidget(Ui().TabSheet1);
    QTest::qWait(3 * 200 + 100);

    const std::uint8_t* factory = g_sParametersFactory.Bytes().data();
    auto dumpLine = [&](int line) { return Lines(Ui().RichEdit3->toPlainText()).value(line); };
    EXPECT_EQ(dumpLine(0), DumpLine(factory, 0));
    EXPECT_EQ(dumpLine(24), DumpLine(factory, 0x180));
    EXPECT_EQ(Ui().RichEdit3->textCursor().position(), 0);
    EXPECT_EQ(Ui().RichEdit3->verticalScrollBar()->value(), 0);
    EXPECT_EQ(Ui().StatusBar2->PanelText(0), QStringLiteral("行：1"));
    EXPECT_EQ(Ui().StatusBar2->PanelText(1), QStringLiteral("列：1"));
    EXPECT_EQ(std::memcmp(Form().State().g_sEditParameters.Bytes().data(), factory, kRecordSize), 0);

    // A first click on the line of the static IP: the dump is redrawn, still the factory record.
    QTextEdit* listing = Ui().RichEdit4;
    const QRect line8 = listing->cursorRect(QTextCursor(listing->document()->findBlockByNumber(8 - 1)));
    QTest::mouseClick(listing->viewport(), Qt::LeftButton, {}, line8.center() + QPoint(4, 0));
    ASSERT_EQ(listing->textCursor().blockNumber(), 8 - 1);
    QTest::qWait(200 + 100);
    EXPECT_EQ(Ui().StatusBar2->PanelText(4), QStringLiteral("行：8"));
    EXPECT_EQ(dumpLine(0), DumpLine(factory, 0));
    EXPECT_EQ(dumpLine(24), DumpLine(factory, 0x180));
    // The redraw leaves the hex view's caret, and the panels it drives, where they were.
    EXPECT_EQ(Ui().RichEdit3->textCursor().position(), 0);
    EXPECT_EQ(Ui().StatusBar2->PanelText(0), QStringLiteral("行：1"));
}

TEST_F(tForm1Test, StartUpResetsTheSharedStateAndPointsTheHeartbeatAtPort1)
{
    tAppState& state = Form().State();
    // Spoil what start-up owns, then run it again.
    state.g_sUdpServer = {1, 2, "127.0.0.1"};
    state.g_ucSerialPort = 3;
    for (std::size_t i = 0; i < kHeartbeatSize; ++i)
        state.g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat[i] = static_cast<std::uint8_t>(i + 1);
    state.g_sEditParameters.sRecord.sPort[1].ucUserHeartbeat[0] = 0xEE;
    Ui().Memo7->setPlainText(QStringLiteral("old request"));
    Ui().Memo24->setPlainText(QStringLiteral("old reply"));

    Form().FormCreate();

    EXPECT_EQ(state.g_sUdpServer.iRemotePort, 22223); // test-net: allowed (the product's default, never bound here)
    EXPECT_EQ(state.g_sUdpServer.iLocalPort, 22222);  // test-net: allowed (the product's default, never bound here)
    EXPECT_EQ(state.g_sUdpServer.sRemoteIP, "255.255.255.255");
    EXPECT_EQ(state.g_ucSerialPort, 1);
    EXPECT_EQ(state.g_pHeartbeatTarget, &state.g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat[0]);
    // The working copy is the factory record again, and the scratch its port 1 heartbeat.
    EXPECT_EQ(
        std::memcmp(state.g_sEditParameters.Bytes().data(), state.g_sSoftwareFactory.Bytes().data(), kRecordBufferSize),
        0);
    EXPECT_TRUE(std::equal(state.g_sHeartbeatScratch.begin(), state.g_sHeartbeatScratch.end(),
                           g_sParametersFactory.sPort[0].ucUserHeartbeat));
    EXPECT_TRUE(Ui().Memo7->toPlainText().isEmpty());
    EXPECT_TRUE(Ui().Memo24->toPlainText().isEmpty());
}

TEST_F(tForm1Test, AboutPageNotesDescribeModesAndPorts)
{
    const QString notes = Ui().RichEdit5->toPlainText();
    const char* const ports[] = {"22222", "22225"}; // test-net: allowed (the product's, as the notes name them)
    for (const char* fact : {"ISP", "115200", "IO3", "192.168.3.200", "IO4", "9600", "IO1", ports[0], ports[1]})
        EXPECT_TRUE(notes.contains(QString::fromUtf8(fact))) << fact;
    EXPECT_EQ(Ui().RichEdit5->textCursor().position(), 0);
}

TEST_F(tForm1Test, CredentialsComeFromTheSettingsStore)
{
    {
        tQtSettingsStore store(m_settingsFile);
        store.Write(kCredentialsUserKey, "fieldtech");
        store.Write(kCredentialsPasswordKey, "s3cret-42");
    }
    EXPECT_EQ(Ui().Edit49->text(), QStringLiteral("fieldtech"));
    EXPECT_EQ(Ui().Edit48->text(), QStringLiteral("s3cret-42"));
}

TEST_F(tForm1Test, CredentialsFallBackToTheFactoryOnesWithoutSettings)
{
    EXPECT_EQ(Ui().Edit49->text(), QString::fromUtf8(kFactoryUserName));
    EXPECT_EQ(Ui().Edit48->text(), QString::fromUtf8(kFactoryPassword));
}

// Types `characters` into `box` one key press each, as an input method would deliver them.
void TypeCharacters(QLineEdit* box, const QStringList& characters)
{
    for (const QString& c : characters)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, c, Qt::NoModifier);
}

TEST_F(tForm1Test, CredentialBoxesTakeWhatTheModuleStores)
{
    // 14 bytes in the module's code page: seven Chinese characters fill a box, an eighth is refused,
    // and so is a character the code page lacks (it would go out as '?').
    const QString zhong = QStringLiteral("中"), wen = QStringLiteral("文");
    for (QLineEdit* box : {Ui().Edit48, Ui().Edit49})
    {
        box->clear();
        TypeCharacters(box, {zhong, wen, zhong, wen, zhong, wen, zhong, wen});
        EXPECT_EQ(box->text(), QStringLiteral("中文中文中文中"));
        box->clear();
        TypeCharacters(box, {QStringLiteral("k"), QString::fromUtf8("\xF0\x9F\x94\x91"), QStringLiteral("s")});
        EXPECT_EQ(box->text(), QStringLiteral("ks"));
        box->clear();
        QTest::keyClicks(box, QString(20, QLatin1Char('a')));
        EXPECT_EQ(box->text(), QString(14, QLatin1Char('a')));
    }
}

TEST_F(tForm1Test, ASettingsPathThatIsNoFileIsReportedAndTheWindowOpensAtOnce)
{
    ProvideWiringPicture(); // so the settings message is the only one
    ASSERT_EQ(::mkfifo(m_settingsFile.toLocal8Bit().constData(), 0600), 0);
    QElapsedTimer opening;
    opening.start();
    Form();
    EXPECT_LT(opening.elapsed(), 1000);
    ASSERT_EQ(m_dialogs.Texts().size(), 1u);
    const std::string text = m_dialogs.Texts().front();
    EXPECT_NE(text.find("设置文件是管道（FIFO）"), std::string::npos) << text;
    EXPECT_NE(text.find(m_settingsFile.toStdString()), std::string::npos) << text;
    // Nothing was read: the factory credentials stand in.
    EXPECT_EQ(Ui().Edit49->text(), QString::fromUtf8(kFactoryUserName));
}

TEST_F(tForm1Test, MissingWiringPictureIsReportedAndStartUpGoesOn)
{
    Form();
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    const tShownDialog& shown = m_dialogs.shown.front();
    EXPECT_EQ(shown.sKind, "message");
    EXPECT_EQ(shown.sCaption, kSystemCaption);
    EXPECT_EQ(shown.eIcon, tMessageIcon::Error);
    EXPECT_NE(shown.sText.find("KX7L-520.bmp"), std::string::npos) << shown.sText;
    EXPECT_TRUE(Ui().Image3->pixmap().isNull());
    // The steps after the picture still ran.
    EXPECT_TRUE(Ui().Label88->isHidden());
    EXPECT_EQ(Ui().Button1->text(), QStringLiteral("搜  索"));
    EXPECT_FALSE(Ui().LinkLabel1->text().isEmpty());
}

TEST_F(tForm1Test, UnreadableWiringPictureIsReported)
{
    QFile junk(QDir(m_workDir).filePath(QStringLiteral("KX7L-520.bmp")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a bitmap");
    junk.close();
    Form();
    EXPECT_EQ(m_dialogs.Texts().size(), 1u);
    EXPECT_TRUE(Ui().Image3->pixmap().isNull());
}

TEST_F(tForm1Test, WiringPictureInTheWorkingDirectoryIsShownCentred)
{
    ProvideWiringPicture();
    Form();
    EXPECT_TRUE(m_dialogs.shown.empty());
    const QPixmap picture = Ui().Image3->pixmap();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 100);
    EXPECT_TRUE(Ui().Image3->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(Ui().Image3->alignment() & Qt::AlignVCenter);
}

} // namespace
} // namespace kx7l::test
