#pragma once
// The TCP page as the TCP operations see it: the boxes, check boxes, log, list and search button
// of TForm1, read and written at the moment an operation asks. Texts cross as UTF-8.
#include "tcp/tcp_page.h"

class TForm1;
class QLineEdit;

class tGuiTcpPage final : public kx7l::tSubnetSearchPage
{
public:
    explicit tGuiTcpPage(TForm1& form) : m_form(form) {}

    std::string BoxText(kx7l::tTcpBox box) override;
    void SetBoxText(kx7l::tTcpBox box, const std::string& text) override;
    void AddLog(const std::string& line) override;
    // One append for all of them: the log shows a burst of lines at the cost of one.
    void AddLogLines(const std::vector<std::string>& lines) override;
    bool IsChecked(kx7l::tTcpCheck box) override;
    void ClearLog() override;
    void ClearRows() override;
    void AddModuleRow(std::size_t index) override;
    void SetSearchCaption(const std::string& caption) override;

private:
    QLineEdit* Box(kx7l::tTcpBox box) const;

    TForm1& m_form;
};
