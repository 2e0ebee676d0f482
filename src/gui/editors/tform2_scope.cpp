// TForm2: the scope radio buttons and the three layouts they choose. The scope itself is read
// when "修  改" applies the record; here it only decides what the dialog shows and lets edit.
#include "tform2.h"

#include "ui_tform2.h"

namespace {

struct tScopeLayout
{
    bool bOthersShown;    // GroupBox2, GroupBox3 (with GroupBox5) and GroupBox4
    bool bNetworkEnabled; // the address boxes, ComboBox1, Label1 to Label4, GroupBox1
    bool bOthersEnabled;  // GroupBox2, GroupBox3
    QSize size;
};

constexpr int kFullWidth = 880;
constexpr int kFullHeight = 700;
const QPoint kScopeGroupFull(445, 559);
const QPoint kButtonGroupFull(653, 559);
constexpr int kNetworkOnlyGroupTop = 160;

} // namespace

void TForm2::RadioButton1Click()
{
    Ui::TForm2& ui = *m_ui;
    tScopeLayout layout{true, true, true, QSize(kFullWidth, kFullHeight)};
    if (ui.RadioButton1->isChecked())
        layout = {false, true, false, QSize(455, 320)};
    else if (ui.RadioButton2->isChecked())
        layout = {true, false, true, QSize(kFullWidth, kFullHeight)};

    for (QWidget* group : {ui.GroupBox2, ui.GroupBox3, ui.GroupBox4})
        group->setVisible(layout.bOthersShown);
    for (QWidget* w :
         {static_cast<QWidget*>(ui.ComboBox1), static_cast<QWidget*>(ui.Label1), static_cast<QWidget*>(ui.Label2),
          static_cast<QWidget*>(ui.Label3), static_cast<QWidget*>(ui.Label4), static_cast<QWidget*>(ui.GroupBox1)})
        w->setEnabled(layout.bNetworkEnabled);
    for (QLineEdit* box : {ui.Edit17, ui.Edit18, ui.Edit19, ui.Edit20, ui.Edit21, ui.Edit22, ui.Edit23, ui.Edit24,
                           ui.Edit25, ui.Edit26, ui.Edit27, ui.Edit28})
        box->setEnabled(layout.bNetworkEnabled);
    ui.GroupBox2->setEnabled(layout.bOthersEnabled);
    ui.GroupBox3->setEnabled(layout.bOthersEnabled);

    setFixedSize(layout.size);
    if (layout.bOthersShown)
    {
        ui.GroupBox6->move(kScopeGroupFull);
        ui.GroupBox7->move(kButtonGroupFull);
    }
    else
    {
        // Under the network group, the buttons' right edge on the group's right edge.
        ui.GroupBox6->move(ui.GroupBox1->x(), kNetworkOnlyGroupTop);
        const int right = ui.GroupBox1->x() + ui.GroupBox1->width();
        ui.GroupBox7->move(right - ui.GroupBox7->width(), kNetworkOnlyGroupTop);
    }
}
