// The module lists of both network pages on a real window offscreen: rows, selecting one or several
// modules, "全选", the page change and the double-click. The tables are filled with the records the
// virtual modules serve, the way a search stores them, and the rows go through AddModuleRow.
#include "tform1_fixture.h"

#include "app/status_bar.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "sim_module.h"
#include "support/test_net.h"
#include "tform2_controls.h"

#include <QTest>
#include <QTimer>

#include <cstring>

namespace kx7l::test {
namespace {

// Three virtual module records fill each table. Row i's record comes from the test net's value 10
// + i, so row 1 carries Address(11) and row 2 carries Address(12), which is what the tests check.
constexpr int kModules = 3;

// One network page's list and the controls its selection drives.
struct tSide
{
    const char* pName;
    bool bTcp;
};
// Each test loops over both entries and runs the same steps on the UDP page and on the TCP page.
constexpr tSide kSides[] = {{"UDP page", false}, {"TCP page", true}};

// Fixture: a shown main window whose UDP and TCP module tables hold the same three records, each
// listed with AddModuleRow. A parameter editor is wired to the window's shared state.
class tModuleListsTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        // Waits inside the form are given a pump that processes pending Qt events. TearDown clears
        // it again before the base fixture tears down.
        SetWaitPump([] { QCoreApplication::processEvents(); });
        TForm1& form = ShownForm();
        // The editor works on the main window's shared state, as the tool wires it.
        m_editorWindow = std::make_unique<TForm2>(form);
        form.SetParameterEditor(m_editorWindow.get());
        m_editorControls = std::make_unique<tForm2Controls>(*m_editorWindow);
        tAppState& state = form.State();
        for (int i = 0; i < kModules; ++i)
        {
            const auto index = static_cast<std::size_t>(i);
            // The same record goes into both tables at the same index, so the UDP and TCP rows of
            // one index show identical texts.
            const tModuleInfo info =
                sim::MakeSimModule(m_net.Value(10) + index, index, kFactoryUserName, kFactoryPassword).sInfo;
            (*state.g_sUdpModules)[index] = info;
            (*state.g_sTcpModules)[index] = info;
            TForm1::AddModuleRow(Ui().ListView1, (*state.g_sUdpModules)[index], index);
            TForm1::AddModuleRow(Ui().ListView2, (*state.g_sTcpModules)[index], index);
        }
        // The counts are set after the rows are added; both lists then hold kModules rows.
        state.g_uiUdpModuleCount = state.g_uiTcpModuleCount = kModules;
    }

    void TearDown() override
    {
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    // The page of `side` on show, so its list can be clicked.
    void Show(const tSide& side)
    {
        Ui().PageControl1->setCurrentWidget(side.bTcp ? Ui().TabSheet2 : Ui().TabSheet1);
        QCoreApplication::processEvents();
    }

    QTreeWidget* List(const tSide& side) { return side.bTcp ? Ui().ListView2 : Ui().ListView1; }
    QCheckBox* SelectAll(const tSide& side) { return side.bTcp ? Ui().CheckBox4 : Ui().CheckBox1; }
    QPushButton* EditButton(const tSide& side) { return side.bTcp ? Ui().Button4 : Ui().Button8; }
    TStatusBar* StatusBar(const tSide& side) { return side.bTcp ? Ui().StatusBar3 : Ui().StatusBar2; }
    // The selection state sits in panel 10 on the TCP status bar and panel 6 on the UDP one. The
    // record panel is 11 and 7 respectively.
    QString StatePanel(const tSide& side) { return StatusBar(side)->PanelText(side.bTcp ? 10 : 6); }
    QString RecordPanel(const tSide& side) { return StatusBar(side)->PanelText(side.bTcp ? 11 : 7); }
    const tModuleTable& Table(const tSide& side)
    {
        return side.bTcp ? *Form().State().g_sTcpModules : *Form().State().g_sUdpModules;
    }

    // The row's rect must not be empty, so the side's page must be on show (see Show) before a
    // click. Otherwise the assertion stops the test.
    void ClickRow(const tSide& side, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTreeWidget* list = List(side);
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    void DoubleClickRow(const tSide& side, int row)
    {
        QTreeWidget* list = List(side);
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        // A single click comes first, so the row is already selected when the double-click
        // arrives.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    TForm2& Editor() { return *m_editorWindow; }
    // The editor's controls, found by their designer names.
    const tForm2Controls& EditorControls() { return *m_editorControls; }

    std::unique_ptr<TForm2> m_editorWindow;
    std::unique_ptr<tForm2Controls> m_editorControls;
    tTestNet m_net; // the records' addresses; nothing is sent to them
};

TEST_F(tModuleListsTest, RowsShowTheNineTextsOfTheirRecords)
{
    for (const tSide& side : kSides)
    {
        SCOPED_TRACE(side.pName);
        QTreeWidget* list = List(side);
        ASSERT_EQ(list->topLevelItemCount(), kModules);
        ASSERT_EQ(list->columnCount(), 9);
        for (int row = 0; row < kModules; ++row)
        {
            // Each cell is compared with the nine texts ModuleRowTexts makes from the same record
            // and index.
            const auto cells =
                ModuleRowTexts(Table(side)[static_cast<std::size_t>(row)], static_cast<std::size_t>(row)).Cells();
            for (int column = 0; column < 9; ++column)
                EXPECT_EQ(list->topLevelItem(row)->text(column).toStdString(), cells[static_cast<std::size_t>(column)])
                    << "row " << row << " column " << column;
        }
        EXPECT_EQ(list->topLevelItem(2)->text(5).toStdString(), m_net.Address(12));
        EXPECT_EQ(list->topLevelItem(2)->text(3), QStringLiteral("KX7L-520网络模块-12"));
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
}

TEST_F(tModuleListsTest, SelectingOneRowMakesItsRecordTheSelectedAndEditedOne)
{
    for (const tSide& side : kSides)
    {
        SCOPED_TRACE(side.pName);
        Show(side);
        tAppState& state = Form().State();
        // Setting the other page's mode first means the expected value can only come from the
        // click.
        state.g_ucAccessMode = side.bTcp ? 1 : 2; // last set by the other page
        EditorControls().CheckBox3->setEnabled(true);

        ClickRow(side, 1);

        // The record of row 1, then the table bytes that follow it: the MAC address, serial
        // number and firmware version of the module in row 2.
        const tModuleTable& table = Table(side);
        // The selected buffer is longer than one record. After kRecordSize bytes of row 1's
        // record, its next 20 bytes equal the start of table[2].
        const auto selected = state.g_sSelectedParameters.Bytes();
        EXPECT_EQ(std::memcmp(selected.data(), &table[1].sParameters, kRecordSize), 0);
        EXPECT_EQ(std::memcmp(selected.data() + kRecordSize, &table[2], 20), 0);
        EXPECT_EQ(selected[kRecordSize], 0x02);
        EXPECT_EQ(selected[kRecordSize + 5], 0x0C);
        // The edit buffer is a full copy of the selected buffer, kRecordBufferSize bytes and not
        // just the record.
        EXPECT_EQ(std::memcmp(state.g_sEditParameters.Bytes().data(), selected.data(), kRecordBufferSize), 0);

        EXPECT_EQ(state.g_ucAccessMode, side.bTcp ? 2 : 1);
        EXPECT_EQ(Editor().windowTitle(),
                  side.bTcp ? QStringLiteral("修改参数 - TCP方式") : QStringLiteral("修改参数 - UDP方式"));
        // CheckBox3 is disabled after a single selection. It is enabled again by a multiple
        // selection or "全选".
        EXPECT_FALSE(EditorControls().CheckBox3->isEnabled());
        EXPECT_TRUE(EditButton(side)->isEnabled());
        EXPECT_EQ(StatePanel(side), QStringLiteral("已选中模块：第2个"));
        EXPECT_EQ(RecordPanel(side), QStringLiteral("当前参数为第2个"));
        // The hex view shows the selected record: its static IP (.11 of the block) at offset 4, low
        // byte first.
        const QString firstLine = Ui().RichEdit3->toPlainText().section(QLatin1Char('\n'), 0, 0);
        // A hex line is an 8-character "0x0000: " prefix, then 3 characters (" %02X") per byte.
        // Byte 4 therefore starts at 8 + 4 × 3 = 20, and four bytes span 12 characters.
        EXPECT_EQ(firstLine.left(8), QStringLiteral("0x0000: "));
        const std::uint32_t ip = m_net.Value(11);
        EXPECT_EQ(firstLine.mid(20, 12),
                  QString::asprintf(" %02X %02X %02X %02X", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF, ip >> 24));
        if (side.bTcp)
        {
            // Only the TCP page has the four address boxes. They show the selected record's static
            // IP as dotted parts.
            const QString address =
                Ui().Edit52->text() + "." + Ui().Edit53->text() + "." + Ui().Edit54->text() + "." + Ui().Edit55->text();
            EXPECT_EQ(address.toStdString(), m_net.Address(11));
        }
    }
}

TEST_F(tModuleListsTest, SeveralRowsPrepareTheEditorForAllAndOneRowAgainReloadsIt)
{
    for (const tSide& side : kSides)
    {
        SCOPED_TRACE(side.pName);
        Show(side);
        tAppState& state = Form().State();
        Editor().show();
        ClickRow(side, 0);
        // The changed flag and Button2 are reset after the first click, so the expectations below
        // can only be met by the Ctrl-click.
        state.g_bParametersChanged = false;
        EditorControls().Button2->setEnabled(false);
        const tParameterBuffer first = state.g_sSelectedParameters;

        ClickRow(side, 2, Qt::ControlModifier);

        EXPECT_EQ(List(side)->selectedItems().size(), 2);
        EXPECT_TRUE(state.g_bParametersChanged);
        EXPECT_TRUE(EditorControls().CheckBox3->isEnabled());
        EXPECT_TRUE(EditorControls().Button2->isEnabled());
        EXPECT_TRUE(EditButton(side)->isEnabled());
        EXPECT_EQ(StatePanel(side), QStringLiteral("已选中多个模块"));
        // The buffer captured after the single click is compared byte for byte over the whole
        // buffer length.
        EXPECT_EQ(std::memcmp(state.g_sSelectedParameters.Bytes().data(), first.Bytes().data(), kRecordBufferSize), 0)
            << "only a single selection changes the selected record";

        // Ctrl-clicking row 2 off leaves row 0 alone selected (while row 2 stays the current
        // item): the open editor follows row 0 and its pending change is dropped.
        ClickRow(side, 2, Qt::ControlModifier);

        ASSERT_EQ(List(side)->selectedItems().size(), 1);
        EXPECT_EQ(std::memcmp(state.g_sSelectedParameters.Bytes().data(), &Table(side)[0].sParameters, kRecordSize), 0);
        EXPECT_FALSE(state.g_bParametersChanged);
        EXPECT_FALSE(EditorControls().CheckBox3->isEnabled());
        EXPECT_EQ(StatePanel(side), QStringLiteral("已选中模块：第1个"));
        EXPECT_EQ(RecordPanel(side), QStringLiteral("当前参数为第1个"));
        Editor().hide();
    }
}

TEST_F(tModuleListsTest, SelectAllLocksTheListWithEveryRowAndUncheckingClearsIt)
{
    for (const tSide& side : kSides)
    {
        SCOPED_TRACE(side.pName);
        Show(side);
        tAppState& state = Form().State();
        state.g_ucAccessMode = 0;
        // Button2 starts disabled so that checking "全选" must enable it.
        EditorControls().Button2->setEnabled(false);

        QTest::mouseClick(SelectAll(side), Qt::LeftButton);

        EXPECT_EQ(List(side)->selectedItems().size(), kModules);
        // While "全选" is checked, the list is disabled, so no click can change the selection.
        EXPECT_FALSE(List(side)->isEnabled());
        EXPECT_EQ(state.g_ucAccessMode, side.bTcp ? 2 : 1);
        EXPECT_TRUE(EditorControls().CheckBox3->isEnabled());
        EXPECT_TRUE(EditorControls().Button2->isEnabled());
        EXPECT_TRUE(EditButton(side)->isEnabled());
        EXPECT_EQ(StatePanel(side), QStringLiteral("已选中多个模块"));

        // Button2 is disabled again, so the uncheck must enable it too, not leave it over from the
        // check.
        EditorControls().Button2->setEnabled(false);
        QTest::mouseClick(SelectAll(side), Qt::LeftButton);

        EXPECT_TRUE(List(side)->selectedItems().isEmpty());
        EXPECT_TRUE(List(side)->isEnabled());
        EXPECT_FALSE(EditorControls().CheckBox3->isEnabled());
        EXPECT_TRUE(EditorControls().Button2->isEnabled());
        EXPECT_FALSE(EditButton(side)->isEnabled());
        EXPECT_EQ(StatePanel(side), QStringLiteral("未选中模块"));
        // With nothing selected, the record panel holds a single space.
        EXPECT_EQ(RecordPanel(side), QStringLiteral(" "));
    }
}

TEST_F(tModuleListsTest, ChangingThePageLeavesBothListsWithNothingSelected)
{
    // A single selection on one page and "全选" on the other, then any page change.
    Show(kSides[0]);
    ClickRow(kSides[0], 1);
    Show(kSides[1]);
    QTest::mouseClick(Ui().CheckBox4, Qt::LeftButton);
    ASSERT_FALSE(Ui().ListView2->isEnabled());

    // Turning to the serial page counts as a page change. It must clear the single selection on
    // the UDP page and uncheck "全选" on the TCP page.
    Ui().PageControl1->setCurrentWidget(Ui().TabSheet3);

    for (const tSide& side : kSides)
    {
        SCOPED_TRACE(side.pName);
        EXPECT_TRUE(List(side)->selectedItems().isEmpty());
        EXPECT_TRUE(List(side)->isEnabled());
        EXPECT_FALSE(SelectAll(side)->isChecked());
        EXPECT_FALSE(EditButton(side)->isEnabled());
        EXPECT_EQ(StatePanel(side), QStringLiteral("未选中模块"));
    }
    // After the change, the record panels show the reference-document line instead of a record
    // index.
    EXPECT_EQ(Ui().StatusBar2->PanelText(7), QStringLiteral("参考文档: KX7L-520 UDP Setting Method.pdf"));
    EXPECT_EQ(Ui().StatusBar3->PanelText(11), QStringLiteral("参考文档: KX7L-520 TCP Setting Method.pdf"));
}

TEST_F(tModuleListsTest, DoubleClickOpensTheWebPagesOrTheEditorAsChosen)
{
    enum class tChoice
    {
        None,
        OpenWeb,
        EditParameters,
    };
    // Each choice is paired with the URLs it must open. Only OpenWeb opens one: the web page at
    // row 2's address.
    const struct
    {
        tChoice eChoice;
        std::vector<std::string> urls;
    } cases[] = {
        {tChoice::None, {}},
        {tChoice::EditParameters, {}},
        {tChoice::OpenWeb, {"http://" + m_net.Address(12)}},
    };
    for (const tSide& side : kSides)
    {
        Show(side);
        QRadioButton* openWeb = side.bTcp ? Ui().RadioButton14 : Ui().RadioButton4;
        QRadioButton* editParameters = side.bTcp ? Ui().RadioButton15 : Ui().RadioButton5;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(side.pName) + " choice " + std::to_string(static_cast<int>(c.eChoice)));
            // Auto-exclusive radio buttons refuse to leave every button unchecked. Exclusivity is
            // turned off while the choice is set, so the None case can clear both, and then it is
            // restored.
            openWeb->setAutoExclusive(false);
            editParameters->setAutoExclusive(false);
            openWeb->setChecked(c.eChoice == tChoice::OpenWeb);
            editParameters->setChecked(c.eChoice == tChoice::EditParameters);
            openWeb->setAutoExclusive(true);
            editParameters->setAutoExclusive(true);
            m_dialogs.shown.clear();

            // The editor's opener waits while the editor is the active window; the "user"
            // closes it once it has been seen open.
            bool editorShown = false;
            // Every 20 ms the timer looks for the editor. While the editor is open, the timer
            // checks that it was given row 2's record, then hides it so the double-click can
            // return.
            QTimer closer;
            closer.setInterval(20);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (Editor().isVisible())
                {
                    editorShown = true;
                    EXPECT_EQ(std::memcmp(Form().State().g_sEditParameters.Bytes().data(), &Table(side)[2].sParameters,
                                          kRecordSize),
                              0);
                    Editor().hide();
                }
            });
            closer.start();

            DoubleClickRow(side, 2);
            // The timer is stopped before its locals go out of scope at the end of the case.
            closer.stop();

            // The window's URL requests are recorded under "url". No other dialog may appear for
            // any choice.
            EXPECT_EQ(m_dialogs.Texts("url"), c.urls);
            EXPECT_TRUE(m_dialogs.Texts().empty());
            EXPECT_EQ(editorShown, c.eChoice == tChoice::EditParameters);
            EXPECT_FALSE(Editor().isVisible());
            // Whatever the choice, the double-click leaves row 2's record selected.
            EXPECT_EQ(std::memcmp(Form().State().g_sSelectedParameters.Bytes().data(), &Table(side)[2].sParameters,
                                  kRecordSize),
                      0);
        }
    }
}

} // namespace
} // namespace kx7l::test
