// FormResize on a real window offscreen: the pages follow the window, the select-all boxes stop at
// their thresholds, hidden pages are laid out too, and the about page's address lines come and go.
#include "tform1_fixture.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <string>
#include <vector>

namespace kx7l::test {
namespace {

int Bottom(const QWidget* w) { return w->y() + w->height(); }
int CentreY(const QWidget* w) { return w->y() + w->height() / 2; }

// The layout rules hold below the window's smallest size too; these tests lift it to reach them.
void LiftMinimumSize(TForm1& form) { form.setMinimumSize(0, 0); }

TEST_F(tForm1Test, SelectAllBoxesFollowTheRightEdgeOnlyAboveTheirThresholds)
{
    LiftMinimumSize(ShownForm());
    const struct
    {
        int pageWidth;
        int checkBox1Left;
        int checkBox4Left;
    } cases[] = {
        {700, 690, 910}, // far below both
        {740, 690, 910}, // UDP page one pixel narrower than its threshold
        {741, 691, 910}, // UDP page at its threshold
        {960, 910, 910}, // TCP page one pixel narrower than its threshold
        {961, 911, 911}, // TCP page at its threshold
        {1200, 1150, 1150},
    };
    for (const auto& c : cases)
    {
        SetPageSize(c.pageWidth, 640);
        SCOPED_TRACE(c.pageWidth);
        const tForm1Controls& ui = Ui();
        EXPECT_EQ(ui.CheckBox1->x(), c.checkBox1Left);
        EXPECT_EQ(ui.RadioButton4->x(), c.checkBox1Left - 245);
        EXPECT_EQ(ui.RadioButton5->x(), c.checkBox1Left - 125);
        EXPECT_EQ(ui.CheckBox4->x(), c.checkBox4Left);
        EXPECT_EQ(ui.RadioButton14->x(), c.checkBox4Left - 245);
        EXPECT_EQ(ui.RadioButton15->x(), c.checkBox4Left - 125);
    }
}

TEST_F(tForm1Test, PagesFollowTheWindow)
{
    LiftMinimumSize(ShownForm());
    for (const QSize window : {QSize(1018, 755), QSize(1300, 900), QSize(900, 620)})
    {
        SCOPED_TRACE(window.width());
        TForm1& form = ShownForm();
        form.resize(window);
        QCoreApplication::processEvents();
        const tForm1Controls& ui = Ui();
        EXPECT_EQ(ui.PageControl1->size(), QSize(window.width() - 25, window.height() - 45));

        // UDP page.
        EXPECT_EQ(ui.ListView1->geometry(),
                  QRect(ui.ListView1->x(), 12, ui.Panel3->width() - 10, ui.Panel3->height() - 63));
        EXPECT_EQ(ui.Button7->y(), ui.Panel3->height() - 38);
        EXPECT_EQ(ui.Button8->y(), ui.Button7->y());
        EXPECT_EQ(CentreY(ui.CheckBox1), CentreY(ui.Button7));
        EXPECT_EQ(ui.StatusBar2->y(), ui.Panel4->height() - ui.StatusBar2->height() - 5);
        EXPECT_EQ(ui.RichEdit3->y(), 15);
        EXPECT_EQ(Bottom(ui.RichEdit3), ui.StatusBar2->y() - 1);
        EXPECT_EQ(ui.RichEdit4->geometry().top(), 15);
        EXPECT_EQ(ui.RichEdit4->height(), ui.RichEdit3->height());
        EXPECT_EQ(ui.RichEdit4->x() + ui.RichEdit4->width(), ui.Panel4->width() - 7);

        // TCP page.
        const int statusTop = ui.StatusBar3->y();
        EXPECT_EQ(Bottom(ui.StatusBar3), ui.TabSheet2->height());
        EXPECT_EQ(Bottom(ui.Memo25), statusTop - 12);
        EXPECT_EQ(ui.Memo25->x() + ui.Memo25->width(), ui.TabSheet2->width() - 10);
        EXPECT_EQ(Bottom(ui.Label78), ui.Memo25->y() - 4);
        EXPECT_EQ(ui.GroupBox20->y(), ui.Memo25->y() - 6);
        EXPECT_EQ(Bottom(ui.GroupBox19), statusTop - 11);
        EXPECT_EQ(ui.Button1->y(), ui.GroupBox20->y() - 60);
        EXPECT_EQ(ui.Button4->y(), ui.Button1->y());
        EXPECT_EQ(CentreY(ui.Edit53), CentreY(ui.Button1));
        EXPECT_EQ(CentreY(ui.CheckBox9), CentreY(ui.Button1));
        EXPECT_EQ(ui.Label88->y(), Bottom(ui.CheckBox9) + 3);
        EXPECT_EQ(Bottom(ui.CheckBox11), Bottom(ui.CheckBox9) - 2);
        EXPECT_EQ(ui.ListView2->width(), window.width() - 43);
        EXPECT_EQ(ui.ListView2->height(), ui.Button1->y() - 25);
        EXPECT_EQ(ui.Label84->y(), ui.GroupBox20->y() - 64);
        EXPECT_EQ(ui.Edit57->y(), ui.GroupBox20->y() - 67);
        EXPECT_EQ(ui.Label92->y(), ui.GroupBox20->y() - 42);
        EXPECT_EQ(ui.Edit58->y(), ui.GroupBox20->y() - 45);
    }
}

TEST_F(tForm1Test, HiddenPagesAreLaidOutWithTheWindow)
{
    // The TCP page is on show; the serial and web pages are hidden while the window grows.
    TForm1& form = ShownForm();
    form.resize(1200, 880);
    QCoreApplication::processEvents();
    const tForm1Controls& ui = Ui();
    ASSERT_EQ(ui.PageControl1->currentWidget(), ui.TabSheet2);
    const QSize page = ui.TabSheet2->size();
    EXPECT_EQ(ui.TabSheet3->size(), page);
    EXPECT_EQ(ui.TabSheet6->size(), page);

    EXPECT_EQ(ui.Splitter2->size(), page);
    EXPECT_EQ(ui.Panel1->height() + ui.Panel2->height() + ui.Splitter2->handleWidth(), page.height());
    EXPECT_EQ(Bottom(ui.GroupBox3), ui.Panel1->height() - 5);
    EXPECT_EQ(Bottom(ui.Memo2), ui.Panel1->height() - 5);
    EXPECT_EQ(Bottom(ui.GroupBox5), ui.Panel2->height() - 8);
    EXPECT_EQ(Bottom(ui.GroupBox8), ui.Panel2->height() - 8);
    EXPECT_EQ(ui.PageControl2->x() + ui.PageControl2->width(), ui.Panel2->width() - 15);
    EXPECT_EQ(Bottom(ui.PageControl2), ui.GroupBox5->y() - 20);

    const int commandHeight = ui.PageControl2->height();
    for (const auto& [send, receive, label] :
         {std::tuple{ui.Memo3, ui.Memo4, ui.ReceiveLabel4}, std::tuple{ui.Memo23, ui.Memo24, ui.ReceiveLabel24},
          std::tuple{ui.Memo19, ui.Memo20, ui.ReceiveLabel20}})
    {
        SCOPED_TRACE(send->objectName().toStdString());
        EXPECT_EQ(send->width(), ui.Memo2->width());
        EXPECT_EQ(send->height(), (commandHeight - send->y() - 60) / 2);
        EXPECT_EQ(receive->size(), send->size());
        EXPECT_EQ(receive->y(), Bottom(send) + 25);
        EXPECT_EQ(label->y(), Bottom(send) + 5);
    }
    for (QWidget* box : {ui.GroupBox9, ui.GroupBox18, ui.GroupBox4, ui.GroupBox7})
        EXPECT_EQ(box->height(), commandHeight - box->y() - 34) << box->objectName().toStdString();

    EXPECT_EQ(Bottom(ui.GroupBox1), page.height() - 8);
    EXPECT_EQ(ui.Memo1->x() + ui.Memo1->width(), page.width() - 15);
    EXPECT_EQ(Bottom(ui.Memo1), page.height() - 9);
}

TEST_F(tForm1Test, MovingASplitterLaysThePanelsOutAgain)
{
    SetPageSize(990, 680);
    const tForm1Controls& ui = Ui();
    ui.PageControl1->setCurrentWidget(ui.TabSheet1);
    QCoreApplication::processEvents();
    ui.Splitter1->setSizes({200, 476});
    emit ui.Splitter1->splitterMoved(200, 1);
    EXPECT_EQ(ui.ListView1->height(), 200 - 63);
    EXPECT_EQ(ui.Button7->y(), 200 - 38);
    EXPECT_EQ(ui.StatusBar2->y(), ui.Panel4->height() - ui.StatusBar2->height() - 5);

    ui.Splitter2->setSizes({300, 376});
    emit ui.Splitter2->splitterMoved(300, 1);
    EXPECT_EQ(Bottom(ui.Memo2), 300 - 5);
    EXPECT_EQ(Bottom(ui.GroupBox5), ui.Panel2->height() - 8);
}

TEST_F(tForm1Test, AboutPageHidesTheAddressLinesWhenLowAndShowsThemAgain)
{
    LiftMinimumSize(ShownForm());
    const tForm1Controls& ui = Ui();
    QLabel* const lines[] = {ui.Label93, ui.Label94, ui.Label95};
    const int fromBottom[] = {110, 77, 50};

    // Group box height = page height - 40; the threshold is 550.
    const struct
    {
        int pageHeight;
        bool shown;
    } cases[] = {{700, true}, {589, false}, {590, true}, {560, false}, {640, true}};
    for (const auto& c : cases)
    {
        SetPageSize(990, c.pageHeight);
        SCOPED_TRACE(c.pageHeight);
        const int boxHeight = ui.GroupBox17->height();
        ASSERT_EQ(boxHeight, c.pageHeight - 40);
        EXPECT_EQ(ui.RichEdit5->width(), 990 - ui.GroupBox17->width() - 65);
        EXPECT_EQ(ui.RichEdit5->height(), boxHeight - 8);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(!lines[i]->isHidden(), c.shown) << i;
            if (c.shown)
            {
                EXPECT_EQ(lines[i]->y(), boxHeight - fromBottom[i]) << i;
            }
        }
    }
}

// The controls of `page` as the user would meet them there: named widgets that show while the page
// is on top (not the inner parts of lists, boxes and tab bars).
std::vector<QWidget*> ShownControls(QWidget* page)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>())
    {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisible())
            continue;
        bool inner = false;
        for (QWidget* a = w->parentWidget(); a && a != page; a = a->parentWidget())
            inner = inner || qobject_cast<QAbstractScrollArea*>(a) || qobject_cast<QComboBox*>(a);
        if (!inner)
            controls.push_back(w);
    }
    return controls;
}

// Where `w` is outside the window or cut by one of the widgets it sits in; empty when whole.
std::string CutBy(QWidget* w, QWidget* window)
{
    const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
    {
        const QRect area = a == window ? window->rect() : QRect(a->mapTo(window, QPoint(0, 0)), a->size());
        if (!area.contains(rect))
            return w->objectName().toStdString() + " is cut by " + a->objectName().toStdString();
        if (a == window)
            break;
    }
    return {};
}

TEST_F(tForm1Test, EveryControlOfEveryPageStaysWithinReachAtTheSmallestSize)
{
    TForm1& form = ShownForm();
    const tForm1Controls& ui = Ui();
    // Smaller than this, the fixed places of the pages' controls cannot all be in the window.
    EXPECT_GE(form.minimumWidth(), 1000);
    EXPECT_GE(form.minimumHeight(), 600);
    // The smallest the window goes; a smaller size asked for gives this one.
    form.resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), form.minimumSize());
    // The progress bar of a running upload shows too.
    QProgressBar* progress = form.findChild<QProgressBar*>(QStringLiteral("BulkProgressBar"));
    ASSERT_NE(progress, nullptr);
    progress->show();
    QCoreApplication::processEvents();

    int checked = 0;
    for (int p = 0; p < ui.PageControl1->count(); ++p)
    {
        ui.PageControl1->setCurrentIndex(p);
        QCoreApplication::processEvents();
        // The serial page's command pages one by one.
        const int inner = ui.PageControl1->currentWidget() == ui.TabSheet3 ? ui.PageControl2->count() : 1;
        for (int c = 0; c < inner; ++c)
        {
            ui.PageControl2->setCurrentIndex(c);
            QCoreApplication::processEvents();
            for (QWidget* control : ShownControls(ui.PageControl1->currentWidget()))
            {
                EXPECT_EQ(CutBy(control, &form), "");
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 300);

    // The progress bar covers none of StatusBar3's panels.
    ui.PageControl1->setCurrentWidget(ui.TabSheet2);
    QCoreApplication::processEvents();
    const QRect bar(progress->mapTo(&form, QPoint(0, 0)), progress->size());
    for (QWidget* panel : ui.StatusBar3->findChildren<QWidget*>())
    {
        const QRect cell(panel->mapTo(&form, QPoint(0, 0)), panel->size());
        EXPECT_FALSE(cell.intersects(bar)) << panel->objectName().toStdString();
    }
    EXPECT_FALSE(QRect(ui.Memo25->mapTo(&form, QPoint(0, 0)), ui.Memo25->size()).intersects(bar));
}

TEST_F(tForm1Test, TheSerialNumberBoxShowsAll24Digits)
{
    ShownForm();
    QLineEdit* box = Ui().Edit8;
    // The widest serial number the box's font can make.
    const QFontMetrics metrics(box->font());
    QChar widest = QLatin1Char('0');
    for (const QChar digit : QStringLiteral("0123456789ABCDEF"))
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest))
            widest = digit;
    const QString number(24, widest);
    box->setText(number);

    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    // A line edit keeps two pixels on either side of its text.
    const int room = contents.width() - box->textMargins().left() - box->textMargins().right() - 2 * 2;
    EXPECT_GE(room, metrics.horizontalAdvance(number)) << "the box is " << box->width() << " wide";
    // Beside it, still whole: its caption and "读序列号".
    const QRect caption = Ui().Label112->geometry();
    EXPECT_GE(caption.width(), Ui().Label112->sizeHint().width());
    EXPECT_LE(caption.right(), box->x());
    EXPECT_LE(box->geometry().right(), Ui().Button9->x());
    EXPECT_LE(Ui().Button9->geometry().right(), Ui().GroupBox3->width());
    EXPECT_LE(Ui().GroupBox3->geometry().right(), Ui().Memo2->x());
}

} // namespace
} // namespace kx7l::test
