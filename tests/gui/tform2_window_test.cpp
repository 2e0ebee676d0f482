// The parameter editor as a window: its controls and captions, the scope layouts, the reload
// buttons and the openers with their wait.
#include "tform2_fixture.h"

#include "editors/tform3.h"
#include "model/factory_parameters.h"
#include "support/test_net.h"

#include <QTimer>

namespace kx7l::test {
namespace {

const char kUdpWarning[] = "UDP参数设置禁止用选项已选中，保存设置后，本工具中UDP搜索模块功能将失效，需通过Web页开启或通"
                           "过TCP方式修改参数来开启。";

TEST_F(tForm2Test, ControlsCarryTheirCaptionsAndDesignedStates)
{
    const tForm2Controls& ui = EditorUi();
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {ui.Button1, "软件工厂设置"},
        {ui.Button2, "修  改"},
        {ui.Button3, "取  消"},
        {ui.Button6, "关  闭"},
        {ui.Button4, "保存文件"},
        {ui.Button5, "读取文件"},
        {ui.Button7, "自定义心跳包"},
        {ui.Button8, "自定义心跳包"},
        {ui.CheckBox2, "启用DNS域名解析"},
        {ui.CheckBox3, "自动加1"},
        {ui.CheckBox4, "保存至模块工厂设置"},
        {ui.CheckBox5, "禁用"},
        {ui.CheckBox8, "写入后校验"},
        {ui.RadioButton1, "只修改网络参数"},
        {ui.RadioButton2, "修改网络以外参数"},
        {ui.RadioButton3, "修改所有参数"},
    };
    for (const auto& [button, caption] : buttons)
        EXPECT_EQ(button->text(), QString::fromUtf8(caption)) << button->objectName().toStdString();
    EXPECT_TRUE(ui.RadioButton3->isChecked());
    // The parameter files are live; the read-back after a write is off until the user turns it on.
    EXPECT_TRUE(ui.Button4->isEnabled());
    EXPECT_TRUE(ui.Button5->isEnabled());
    EXPECT_FALSE(ui.CheckBox8->isChecked());
    EXPECT_FALSE(ui.ComboBox13->isEnabled());
    EXPECT_FALSE(ui.GroupBox8->isEnabled());
    EXPECT_EQ(ui.GroupBox1->title(), QStringLiteral("网络参数"));
    EXPECT_EQ(ui.GroupBox4->title(), QStringLiteral("端口2 - 串口2 参数（未来升级固件可实现双串口）"));
    EXPECT_EQ(ui.GroupBox5->title(), QStringLiteral("DNS域名解析"));
    EXPECT_EQ(ui.Label38->text(), QStringLiteral("读取Param.dat文件"));
    EXPECT_EQ(ui.Label39->text(), QStringLiteral("保存Param.dat文件"));
    EXPECT_EQ(ui.Image1->size(), QSize(50, 255));
    // Enter in a box must never click a button of the dialog.
    for (QPushButton* button : Editor().findChildren<QPushButton*>())
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
}

TEST_F(tForm2Test, ScopeButtonsChooseTheLayout)
{
    TForm2& editor = ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    QWidget* const network[] = {ui.Edit17,    ui.Edit20, ui.Edit24, ui.Edit28,
                                ui.ComboBox1, ui.Label1, ui.Label4, ui.GroupBox1};

    ui.RadioButton1->click();
    EXPECT_EQ(editor.size(), QSize(455, 320));
    EXPECT_FALSE(ui.GroupBox2->isVisible());
    EXPECT_FALSE(ui.GroupBox3->isVisible());
    EXPECT_FALSE(ui.GroupBox4->isVisible());
    EXPECT_TRUE(ui.GroupBox6->isVisible());
    EXPECT_EQ(ui.GroupBox6->pos(), QPoint(15, 160));
    EXPECT_EQ(ui.GroupBox7->y(), 160);
    EXPECT_EQ(ui.GroupBox7->geometry().right(), ui.GroupBox1->geometry().right());
    for (QWidget* w : network)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    ui.RadioButton2->click();
    EXPECT_EQ(editor.size(), QSize(880, 700));
    EXPECT_TRUE(ui.GroupBox2->isVisible());
    EXPECT_TRUE(ui.GroupBox5->isVisible());
    EXPECT_TRUE(ui.GroupBox4->isVisible());
    EXPECT_EQ(ui.GroupBox6->pos(), QPoint(445, 559));
    EXPECT_EQ(ui.GroupBox7->pos(), QPoint(653, 559));
    for (QWidget* w : network)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(ui.GroupBox2->isEnabled());
    EXPECT_TRUE(ui.GroupBox3->isEnabled());

    ui.RadioButton3->click();
    EXPECT_EQ(editor.size(), QSize(880, 700));
    for (QWidget* w : network)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(ui.GroupBox3->isVisible());
}

TEST_F(tForm2Test, FactoryAndCancelReloadWithoutSendingAnything)
{
    ShownForm();
    const tTestNet net; // an address for the record; nothing is sent to it
    tConfigParameters module = g_sParametersFactory;
    module.ulStaticIP.Set(net.Value(10));
    module.sPort[0].usTelnetLocalPort.Set(6000);
    Load(module);
    TForm2& editor = ActiveEditor();
    const tForm2Controls& ui = EditorUi();
    ui.Edit34->setText(QStringLiteral("changed"));

    ui.Button1->click();
    EXPECT_EQ(ui.Edit17->text(), QStringLiteral("192"));
    EXPECT_EQ(ui.Edit4->text(), QStringLiteral("5001"));
    EXPECT_EQ(ui.Edit34->text(), QStringLiteral("KX7L-520网络模块"));
    EXPECT_TRUE(SameRecord(Working(), g_sParametersFactory));
    EXPECT_TRUE(editor.isVisible());

    ui.Button3->click();
    EXPECT_EQ(ui.Edit17->text(), QStringLiteral("127"));
    EXPECT_EQ(ui.Edit20->text(), QStringLiteral("10"));
    EXPECT_EQ(ui.Edit4->text(), QStringLiteral("6000"));
    EXPECT_TRUE(SameRecord(Working(), module));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(m_dialogs.shown.empty());

    // "关  闭" drops what was not applied.
    ui.Edit4->setText(QStringLiteral("7000"));
    ui.Button6->click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(SameRecord(Working(), module));
}

// Ends the opener's wait the way a user does: by clicking the main window.
void ActivateLater(QWidget& window)
{
    QTimer::singleShot(100, &window, [&window] { window.activateWindow(); });
}

TEST_F(tForm2Test, OpeningAModuleWithUdpDisabledWarnsOnce)
{
    TForm1& main = ShownForm();
    tConfigParameters module = g_sParametersFactory;
    module.ucEnableFlag = ENABLE_FLAG_NO_UDP_SETTING;
    State().g_sSelectedParameters = MakeParameterBuffer(module);
    State().g_ucAccessMode = 2;
    TForm2& editor = Editor();

    // The opener returns only after the user has gone back to the main window.
    bool activeDuringWait = false;
    QTimer::singleShot(150, &main, [&] {
        activeDuringWait = editor.isActiveWindow();
        main.activateWindow();
    });
    editor.OpenFromMainWindow();
    EXPECT_TRUE(activeDuringWait);

    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("修改参数 - TCP方式"));
    EXPECT_TRUE(EditorUi().CheckBox5->isChecked());
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{kUdpWarning});
    EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::Warning);
    EXPECT_EQ(Working().ucEnableFlag, ENABLE_FLAG_NO_UDP_SETTING);
    EXPECT_FALSE(State().g_bParametersChanged); // cleared once the wait ended
    EXPECT_FALSE(EditorUi().CheckBox7->isEnabled());
    EXPECT_FALSE(EditorUi().Label26->isEnabled());
    EXPECT_FALSE(EditorUi().Edit41->isEnabled());
    EXPECT_FALSE(EditorUi().Image1->pixmap().isNull());

    // Opening again on the same module: the box is already checked, so no second warning.
    ActivateLater(main);
    editor.OpenFromMainWindow();
    EXPECT_EQ(m_dialogs.Texts().size(), 1u);

    // A module without the bit unchecks the box without a word and clears the bit.
    State().g_sSelectedParameters = MakeParameterBuffer(g_sParametersFactory);
    State().g_ucAccessMode = 1;
    ActivateLater(main);
    editor.OpenFromMainWindow();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("修改参数 - UDP方式"));
    EXPECT_FALSE(EditorUi().CheckBox5->isChecked());
    EXPECT_EQ(Working().ucEnableFlag, 0);
    EXPECT_EQ(m_dialogs.Texts().size(), 1u);
}

TEST_F(tForm2Test, OpenerDisablesApplyWhenOneRowIsSelected)
{
    TForm1& main = ShownForm();
    QTreeWidget* list = Ui().ListView2;
    for (int i = 0; i < 2; ++i)
        list->addTopLevelItem(new QTreeWidgetItem(list, {QString::number(i + 1)}));
    State().g_ucAccessMode = 2;
    TForm2& editor = Editor();

    list->topLevelItem(0)->setSelected(true);
    ActivateLater(main);
    editor.OpenFromMainWindow();
    EXPECT_FALSE(EditorUi().Button2->isEnabled());

    EditorUi().Button2->setEnabled(true);
    list->topLevelItem(1)->setSelected(true); // two rows: "修  改" stays as it was
    ActivateLater(main);
    editor.OpenByDoubleClick(2);
    EXPECT_TRUE(EditorUi().Button2->isEnabled());
    // The double-click opener shows the selected record (the selection handlers of the list may
    // have replaced it with the row's record).
    EXPECT_TRUE(SameFields(Working(), State().g_sSelectedParameters.sRecord));
}

TEST_F(tForm2Test, OpenerClosesAnActiveHeartbeatEditor)
{
    TForm1& main = ShownForm();
    TForm3 heartbeat;
    heartbeat.show();
    heartbeat.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&heartbeat));
    ActivateLater(main);
    Editor().OpenFromMainWindow();
    EXPECT_FALSE(heartbeat.isVisible());
}

} // namespace
} // namespace kx7l::test

namespace kx7l::test {
namespace {

// The main window's side: its "修改参数" buttons, the double-click choice and a single selection
// while the editor is open, on a TCP page list of two modules.
class tForm2WiringTest : public tForm2Test
{
protected:
    void SetUp() override
    {
        tForm2Test::SetUp();
        Form().SetParameterEditor(&Editor());
        ShownForm();
        for (std::uint32_t i = 0; i < 2; ++i)
        {
            tConfigParameters record = g_sParametersFactory;
            record.ulStaticIP.Set(m_net.Value(10 + static_cast<int>(i))); // .10 and .11 of the block
            (*State().g_sTcpModules)[i].sParameters = record;
            TForm1::AddModuleRow(Ui().ListView2, (*State().g_sTcpModules)[i], i);
        }
        State().g_uiTcpModuleCount = 2;
        Ui().PageControl1->setCurrentWidget(Ui().TabSheet2);
    }

    void SelectOnly(int row)
    {
        Ui().ListView2->clearSelection();
        Ui().ListView2->topLevelItem(row)->setSelected(true);
    }

    tTestNet m_net; // the records' addresses; nothing is sent to them
};

TEST_F(tForm2WiringTest, EditButtonOpensTheEditorOnTheSelectedModule)
{
    SelectOnly(1);
    ASSERT_TRUE(Ui().Button4->isEnabled());
    ActivateLater(Form());
    QTest::mouseClick(Ui().Button4, Qt::LeftButton);
    EXPECT_TRUE(Editor().isVisible());
    EXPECT_EQ(Editor().windowTitle(), QStringLiteral("修改参数 - TCP方式"));
    EXPECT_EQ(EditorUi().Edit20->text(), QStringLiteral("11"));
    EXPECT_FALSE(EditorUi().Button2->isEnabled()); // one row selected

    // Selecting the other module alone reloads the open editor from its record.
    SelectOnly(0);
    EXPECT_EQ(EditorUi().Edit20->text(), QStringLiteral("10"));
    EXPECT_EQ(Working().ulStaticIP.Get(), m_net.Value(10));
    EXPECT_FALSE(EditorUi().CheckBox3->isEnabled());
}

} // namespace
} // namespace kx7l::test
