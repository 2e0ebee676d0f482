/*
 * Maps the TCP operations' abstract box and check-box names onto TForm1's widgets, and passes log,
 * list and caption changes on to the form. Box turns a tTcpBox into its QLineEdit, and BoxText and
 * SetBoxText both go through it. Module rows are built from the state's TCP module table, looked
 * up by index.
 */
#include "gui_tcp_page.h"

#include "tform1.h"
#include "ui_tform1.h"

using kx7l::tTcpBox;
using kx7l::tTcpCheck;

QLineEdit* tGuiTcpPage::Box(tTcpBox box) const
{
    Ui::TForm1& ui = *m_form.ui();
    switch (box)
    {
    case tTcpBox::Edit48:
        return ui.Edit48;
    case tTcpBox::Edit49:
        return ui.Edit49;
    case tTcpBox::Edit52:
        return ui.Edit52;
    case tTcpBox::Edit53:
        return ui.Edit53;
    case tTcpBox::Edit54:
        return ui.Edit54;
    case tTcpBox::Edit55:
        return ui.Edit55;
    case tTcpBox::Edit56:
        return ui.Edit56;
    case tTcpBox::Edit57:
        return ui.Edit57;
    case tTcpBox::Edit58:
        return ui.Edit58;
    }
    // A value outside the enum falls through the switch, so BoxText then reads an empty string and
    // SetBoxText changes nothing.
    return nullptr;
}

std::string tGuiTcpPage::BoxText(tTcpBox box)
{
    const QLineEdit* edit = Box(box);
    return edit ? edit->text().toStdString() : std::string();
}

void tGuiTcpPage::SetBoxText(tTcpBox box, const std::string& text)
{
    if (QLineEdit* edit = Box(box))
        edit->setText(QString::fromStdString(text));
}

void tGuiTcpPage::AddLog(const std::string& line) { m_form.AddTcpLog(line); }

void tGuiTcpPage::AddLogLines(const std::vector<std::string>& lines)
{
    // Lines are joined with "\r\n" between them and none before the first: {"a", "b"} becomes
    // "a\r\nb".
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\r\n") + line;
    // An empty vector appends nothing, not even a blank line.
    if (!lines.empty())
        m_form.AddTcpLog(text);
}

bool tGuiTcpPage::IsChecked(tTcpCheck box)
{
    Ui::TForm1& ui = *m_form.ui();
    switch (box)
    {
    case tTcpCheck::CheckBox9:
        return ui.CheckBox9->isChecked();
    case tTcpCheck::CheckBox11:
        return ui.CheckBox11->isChecked();
    }
    // A value outside the enum reads as unchecked.
    return false;
}

void tGuiTcpPage::ClearLog() { m_form.ui()->Memo25->clear(); }

void tGuiTcpPage::ClearRows() { m_form.ui()->ListView2->clear(); }

void tGuiTcpPage::AddModuleRow(std::size_t index)
{
    const kx7l::tModuleTable& table = *m_form.State().g_sTcpModules;
    // An index past the end of the table adds no row.
    if (index < table.size())
        TForm1::AddModuleRow(m_form.ui()->ListView2, table[index], index);
}

void tGuiTcpPage::SetSearchCaption(const std::string& caption)
{
    m_form.ui()->Button1->setText(QString::fromStdString(caption));
}
