// TForm1: what happens whenever the user turns to another page.
#include "tform1.h"

#include "ui_tform1.h"

void TForm1::PageControl1Change(int /*index*/)
{
    Ui::TForm1& ui = *m_ui;
    // A selection made on one page must not drive an operation started on another, so every page
    // change starts both lists from nothing.
    ui.CheckBox1->setChecked(false);
    ui.CheckBox4->setChecked(false);
    ui.ListView1->clearSelection();
    ui.ListView1->setEnabled(true);
    RefreshUdpSelectionStatus();
    ui.ListView2->clearSelection();
    ui.ListView2->setEnabled(true);
    RefreshTcpSelectionStatus();
    ui.StatusBar2->SetPanelText(7, QStringLiteral("参考文档: KX7L-520 UDP Setting Method.pdf"));
    ui.StatusBar3->SetPanelText(11, QStringLiteral("参考文档: KX7L-520 TCP Setting Method.pdf"));
}
