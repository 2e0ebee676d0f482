// Page changes and the about page's links, on a real window offscreen.
#include "tform1_fixture.h"

#include "app/about_page.h"

#include <QTest>
#include <QUrl>

namespace kx7l::test {
namespace {

// Adds `count` top-level rows labelled from 1, so a count of 3 gives rows "1", "2" and "3", and
// the selection steps below have items to act on.
void AddRows(QTreeWidget* list, int count)
{
    for (int i = 0; i < count; ++i)
        list->addTopLevelItem(new QTreeWidgetItem(list, {QString::number(i + 1)}));
}

TEST_F(tForm1Test, ChangingThePageClearsBothSelectionsAndSelectAllBoxes)
{
    ShownForm();
    const tForm1Controls& ui = Ui();
    AddRows(ui.ListView1, 3);
    AddRows(ui.ListView2, 4);

    // Each case switches from the page the previous case left showing, so every switch is a real
    // change of page. The one case with `select` false checks that a switch also leaves
    // already-clear controls clear.
    const struct
    {
        bool select;
        QWidget* target;
    } cases[] = {{true, ui.TabSheet3}, {false, ui.TabSheet1}, {true, ui.TabSheet4}, {true, ui.TabSheet2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target->objectName().toStdString());
        if (c.select)
        {
            ui.ListView1->selectAll();
            ui.ListView2->topLevelItem(1)->setSelected(true);
            ui.CheckBox1->setChecked(true);
            ui.CheckBox4->setChecked(true);
            // Disabling the lists makes the page change prove that it enables them again, not only
            // that it clears their selections.
            ui.ListView1->setEnabled(false);
            ui.ListView2->setEnabled(false);
        }
        // Overwrites the reference-document panels so the expectations can see the page change
        // putting the document names back.
        ui.StatusBar2->SetPanelText(7, QStringLiteral("当前参数为第1个"));
        ui.StatusBar3->SetPanelText(11, QStringLiteral("当前参数为第2个"));

        ui.PageControl1->setCurrentWidget(c.target);

        EXPECT_TRUE(ui.ListView1->selectedItems().isEmpty());
        EXPECT_TRUE(ui.ListView2->selectedItems().isEmpty());
        EXPECT_TRUE(ui.ListView1->isEnabled());
        EXPECT_TRUE(ui.ListView2->isEnabled());
        EXPECT_FALSE(ui.CheckBox1->isChecked());
        EXPECT_FALSE(ui.CheckBox4->isChecked());
        EXPECT_EQ(ui.StatusBar2->PanelText(7), QStringLiteral("参考文档: KX7L-520 UDP Setting Method.pdf"));
        EXPECT_EQ(ui.StatusBar3->PanelText(11), QStringLiteral("参考文档: KX7L-520 TCP Setting Method.pdf"));
    }
}

TEST_F(tForm1Test, LinkLabelsOpenTheirAddressesThroughTheDialogSeam)
{
    ShownForm();
    const tForm1Controls& ui = Ui();
    // Processing events after the switch lets the about page lay out its labels, so the clicks
    // below land on real geometry.
    ui.PageControl1->setCurrentWidget(ui.TabSheet4);
    QCoreApplication::processEvents();

    QLabel* const labels[] = {ui.LinkLabel1, ui.LinkLabel2, ui.LinkLabel3};
    std::vector<std::string> expected;
    // Label i is clicked for link i, so `expected` holds the links' addresses in click order.
    for (int i = 0; i < 3; ++i)
    {
        const about::tLink& link = about::Links()[i];
        expected.push_back(link.sUrl.toStdString());
        // A real click on the first character of the link text.
        const QPoint onText(labels[i]->contentsRect().left() + 3, labels[i]->height() / 2);
        QTest::mouseClick(labels[i], Qt::LeftButton, Qt::NoModifier, onText);
    }
    // The seam records each opened address under "url". Equality requires exactly three, in click
    // order, with none extra.
    EXPECT_EQ(m_dialogs.Texts("url"), expected);

    // Every link must use https and a host under the reserved .example domain.
    for (const std::string& url : expected)
    {
        const QUrl parsed(QString::fromStdString(url));
        EXPECT_EQ(parsed.scheme(), QStringLiteral("https")) << url;
        EXPECT_TRUE(parsed.host().endsWith(QStringLiteral(".example"))) << url;
    }
}

} // namespace
} // namespace kx7l::test
