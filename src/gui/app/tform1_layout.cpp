// TForm1: keeping the pages laid out when the window is resized or a splitter is moved. Every
// measure is in pixels; controls not named here keep their design places.
#include "tform1.h"

#include "udp_adapter_choice.h"

#include "ui_tform1.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// Thresholds below which the select-all boxes stop following the right edge, so they never run
// into the controls left of them.
constexpr int kUdpNarrowPage = 741;
constexpr int kUdpNarrowLeft = 690;
constexpr int kTcpNarrowPage = 961;
constexpr int kTcpNarrowLeft = 910;
constexpr int kAddressLinesMinHeight = 550;
// The controls stand at fixed places from the left and from the bottom of their pages; below this
// size the rightmost ones (the TCP page's "全选", the serial page's log) and the top ones (the TCP
// list, the serial command pages' buttons) would leave the window.
constexpr QSize kMinimumWindowSize(1010, 640);

void SetTop(QWidget* w, int top) { w->move(w->x(), top); }
void SetLeft(QWidget* w, int left) { w->move(left, w->y()); }
void SetHeight(QWidget* w, int height) { w->resize(w->width(), height); }
void SetWidth(QWidget* w, int width) { w->resize(width, w->height()); }
int Bottom(const QWidget* w) { return w->y() + w->height(); }

// Centres `w` vertically on `anchor`.
void CentreOn(QWidget* w, const QWidget* anchor) { SetTop(w, anchor->y() + (anchor->height() - w->height()) / 2); }

// A splitter fills its page; the splitter shares out the space even while its page is hidden, so
// the panel heights below are right on every page, not only the one on show.
void FillPage(QSplitter* splitter, const QWidget* page)
{
    splitter->setGeometry(page->rect());
    splitter->refresh();
}

int SerialNumberTextWidth(const QLineEdit* box)
{
    // Any serial number: 24 hex digits, each as wide as the widest digit of the box's font.
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF"))
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    return 24 * widest;
}

} // namespace

void TForm1::SetMinimumWindowSize() { setMinimumSize(kMinimumWindowSize); }

void TForm1::FitSerialNumberRow()
{
    Ui::TForm1& ui = *m_ui;
    QLineEdit* box = ui.Edit8;
    // What a line edit keeps for itself around its text: frame, the style's contents margins, the
    // text margins and the two pixels it leaves on either side of the text.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    const QMargins text = box->textMargins();
    const int overhead = box->width() - contents.width() + text.left() + text.right() + 2 * 2 + 1;
    const int needed = SerialNumberTextWidth(box) + overhead;

    // The label keeps only the room its caption needs; then the box, the button, and the group
    // grows (and the log beside it gives way) by what is still missing.
    SetWidth(ui.Label112, ui.Label112->sizeHint().width());
    const int boxLeft = ui.Label112->x() + ui.Label112->width() + 2;
    box->setGeometry(boxLeft, box->y(), std::max(box->width() + box->x() - boxLeft, needed), box->height());
    const int extra = std::max(0, box->x() + box->width() + 8 - ui.Button9->x());
    if (extra == 0)
        return;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.Button9, ui.Button12, ui.Button13, ui.SpeedButton2, ui.SpeedButton3})
        SetLeft(w, w->x() + extra);
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Edit11, ui.Edit12, ui.Gauge1, ui.GroupBox3})
        SetWidth(w, w->width() + extra);
    ui.Memo2->setGeometry(ui.Memo2->x() + extra, ui.Memo2->y(), ui.Memo2->width() - extra, ui.Memo2->height());
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page control sizes its pages only once it is visible; lay out again with the real sizes.
    FormResize();
}

void TForm1::FormResize()
{
    m_ui->PageControl1->resize(width() - 25, height() - 45);
    SyncPageGeometry();
    LayOutUdpPage();
    LayOutTcpPage();
    LayOutSerialPage();
    LayOutWebPage();
    LayOutAboutPage();
}

// All pages of a page control share one size; Qt only resizes the page on show, so the hidden
// ones are given the same rectangle here.
void TForm1::SyncPageGeometry()
{
    const QRect rect = m_ui->PageControl1->currentWidget()->geometry();
    for (int i = 0; i < m_ui->PageControl1->count(); ++i)
    {
        QWidget* page = m_ui->PageControl1->widget(i);
        if (page->geometry() != rect)
            page->setGeometry(rect);
    }
}

void TForm1::LayOutUdpPage()
{
    Ui::TForm1& ui = *m_ui;
    FillPage(ui.Splitter1, ui.TabSheet1);

    const int panel3Width = ui.Panel3->width();
    const int panel3Height = ui.Panel3->height();
    ui.ListView1->setGeometry(ui.ListView1->x(), 12, panel3Width - 10, panel3Height - 63);
    SetTop(ui.Button7, panel3Height - 38);
    SetTop(ui.Button8, ui.Button7->y());

    const int pageWidth = ui.TabSheet1->width();
    const int checkLeft = pageWidth < kUdpNarrowPage ? kUdpNarrowLeft : pageWidth - 50;
    SetLeft(ui.CheckBox1, checkLeft);
    SetLeft(ui.RadioButton4, checkLeft - 245);
    SetLeft(ui.RadioButton5, checkLeft - 125);
    for (QWidget* w : {static_cast<QWidget*>(ui.CheckBox1), static_cast<QWidget*>(ui.RadioButton4),
                       static_cast<QWidget*>(ui.RadioButton5)})
        CentreOn(w, ui.Button7);
    if (m_udpAdapter)
        m_udpAdapter->Place();

    const int panel4Width = ui.Panel4->width();
    const int panel4Height = ui.Panel4->height();
    const int statusHeight = ui.StatusBar2->height();
    const int viewTop = 15;
    const int viewHeight = panel4Height - viewTop - statusHeight - 6;
    ui.RichEdit3->setGeometry(ui.RichEdit3->x(), viewTop, ui.RichEdit3->width(), viewHeight);
    ui.RichEdit4->setGeometry(ui.RichEdit4->x(), viewTop, panel4Width - 7 - ui.RichEdit4->x(), viewHeight);
    // The status bar also runs the width of the panel so its last panel has room for its text.
    ui.StatusBar2->setGeometry(ui.StatusBar2->x(), panel4Height - statusHeight - 5,
                               panel4Width - 2 * ui.StatusBar2->x(), statusHeight);
}

void TForm1::LayOutTcpPage()
{
    Ui::TForm1& ui = *m_ui;
    const int pageWidth = ui.TabSheet2->width();
    const int pageHeight = ui.TabSheet2->height();

    // The status bar sits on the bottom edge of the page.
    const int statusHeight = ui.StatusBar3->height();
    ui.StatusBar3->setGeometry(0, pageHeight - statusHeight, pageWidth, statusHeight);
    const int statusTop = ui.StatusBar3->y();

    ui.Memo25->setGeometry(ui.Memo25->x(), statusTop - 12 - ui.Memo25->height(), pageWidth - 10 - ui.Memo25->x(),
                           ui.Memo25->height());
    SetTop(ui.Label78, ui.Memo25->y() - 4 - ui.Label78->height());
    SetTop(ui.GroupBox20, ui.Memo25->y() - 6);
    SetTop(ui.GroupBox19, statusTop - 11 - ui.GroupBox19->height());

    const int credentialsTop = ui.GroupBox20->y();
    SetTop(ui.Button1, credentialsTop - 60);
    SetTop(ui.Button4, ui.Button1->y());
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.RadioButton14, ui.RadioButton15, ui.CheckBox4, ui.CheckBox9, ui.Edit52,
                                         ui.Edit53, ui.Edit54, ui.Edit55, ui.Label97, ui.Label98, ui.Label99})
        CentreOn(w, ui.Button1);
    SetTop(ui.Label88, Bottom(ui.CheckBox9) + 3);
    SetTop(ui.CheckBoxFastSearch, ui.Label88->y()); // Label88 stands there only while 锁定 hides it
    SetTop(ui.CheckBox11, Bottom(ui.CheckBox9) - 2 - ui.CheckBox11->height());

    const int checkLeft = pageWidth < kTcpNarrowPage ? kTcpNarrowLeft : pageWidth - 50;
    SetLeft(ui.CheckBox4, checkLeft);
    SetLeft(ui.RadioButton14, checkLeft - 245);
    SetLeft(ui.RadioButton15, checkLeft - 125);

    SetWidth(ui.ListView2, width() - 43);
    SetHeight(ui.ListView2, ui.Button1->y() - 25);

    // Timeouts on one line, attempts on the next; the boxes stand 3 pixels higher than their labels.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Label84, ui.Label85, ui.Label86, ui.Label87})
        SetTop(w, credentialsTop - 64);
    SetTop(ui.Edit56, credentialsTop - 67);
    SetTop(ui.Edit57, credentialsTop - 67);
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Label89, ui.Label90, ui.Label91, ui.Label92})
        SetTop(w, credentialsTop - 42);
    SetTop(ui.Edit58, credentialsTop - 45);
    SetTop(ui.Edit59, credentialsTop - 45);

    // The progress bar of a running operation: right of "操作记录：", as wide as the log below it.
    if (QProgressBar* progress = m_bulkPage.ProgressBar())
    {
        const int left = ui.Label78->x() + ui.Label78->width() + 4;
        const int height = 18;
        progress->setGeometry(left, ui.Memo25->y() - 2 - height, ui.Memo25->x() + ui.Memo25->width() - left, height);
    }
}

void TForm1::LayOutSerialPage()
{
    Ui::TForm1& ui = *m_ui;
    FillPage(ui.Splitter2, ui.TabSheet3);

    const int panel1Height = ui.Panel1->height();
    SetHeight(ui.GroupBox3, panel1Height - ui.GroupBox3->y() - 5);
    SetHeight(ui.Memo2, panel1Height - ui.Memo2->y() - 5);
    SetTop(ui.Image1, panel1Height - 60 - ui.Image1->height());
    SetTop(ui.Image2, 50);

    const int panel2Height = ui.Panel2->height();
    SetTop(ui.GroupBox5, panel2Height - 8 - ui.GroupBox5->height());
    SetTop(ui.GroupBox8, panel2Height - 8 - ui.GroupBox8->height());
    ui.PageControl2->resize(ui.Panel2->width() - 15 - ui.PageControl2->x(),
                            ui.GroupBox5->y() - 20 - ui.PageControl2->y());

    const int commandHeight = ui.PageControl2->height();
    for (const tCommandPanes& panes : m_commandPanes)
    {
        const int paneHeight = (commandHeight - panes.send->y() - 60) / 2;
        panes.send->resize(ui.Memo2->width(), paneHeight);
        panes.receive->setGeometry(panes.receive->x(), Bottom(panes.send) + 25, ui.Memo2->width(), paneHeight);
        SetTop(panes.receiveLabel, Bottom(panes.send) + 5);
    }
    for (QWidget* box : std::initializer_list<QWidget*>{ui.GroupBox9, ui.GroupBox10, ui.GroupBox11, ui.GroupBox12,
                                                        ui.GroupBox13, ui.GroupBox14, ui.GroupBox15, ui.GroupBox16,
                                                        ui.GroupBox18, ui.GroupBox4, ui.GroupBox7})
        SetHeight(box, commandHeight - box->y() - 34);
}

void TForm1::LayOutWebPage()
{
    Ui::TForm1& ui = *m_ui;
    const int pageWidth = ui.TabSheet6->width();
    const int pageHeight = ui.TabSheet6->height();
    SetHeight(ui.GroupBox1, pageHeight - 8 - ui.GroupBox1->y());
    ui.Memo1->resize(pageWidth - 15 - ui.Memo1->x(), pageHeight - 9 - ui.Memo1->y());
}

void TForm1::LayOutAboutPage()
{
    Ui::TForm1& ui = *m_ui;
    const int pageWidth = ui.TabSheet4->width();
    const int pageHeight = ui.TabSheet4->height();
    SetHeight(ui.GroupBox17, pageHeight - 40);
    const int boxWidth = ui.GroupBox17->width();
    const int boxHeight = ui.GroupBox17->height();
    ui.RichEdit5->resize(pageWidth - boxWidth - 65, boxHeight - 8);

    // On a low window the address lines would run over the links above them.
    const bool roomForAddress = boxHeight >= kAddressLinesMinHeight;
    const int fromBottom[] = {110, 77, 50};
    QLabel* const lines[] = {ui.Label93, ui.Label94, ui.Label95};
    for (int i = 0; i < 3; ++i)
    {
        lines[i]->setVisible(roomForAddress);
        if (roomForAddress)
            SetTop(lines[i], boxHeight - fromBottom[i]);
    }
}
