/*
 * Reads the leading digits of number boxes, lifts the two timeout boxes to their floors, and gives
 * the plain page start texts plus log and row recording with optional callbacks.
 */
#include "tcp_page.h"

#include <cctype>

namespace kx7l {

int BoxNumber(const std::string& text)
{
    int value = -1;
    for (char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        // The first digit replaces the -1 marker with 0; "12a" gives 1, then 12, and stops at 'a'.
        value = (value < 0 ? 0 : value) * 10 + (c - '0');
        if (value > 1000000)
            break; // the boxes hold three digits; anything longer is nonsense, not a wait of days
    }
    return value;
}

namespace {

int NormaliseBox(tTcpChannelPage& page, tTcpBox box, int floor)
{
    const int value = BoxNumber(page.BoxText(box));
    // An empty box (-1) also falls below; "5" with floor 10 is rewritten as "10", returning 10.
    if (value < floor)
    {
        page.SetBoxText(box, std::to_string(floor));
        return floor;
    }
    return value;
}

} // namespace

int NormaliseConnectTimeout(tTcpChannelPage& page) { return NormaliseBox(page, tTcpBox::Edit56, 10); }
int NormaliseReplyTimeout(tTcpChannelPage& page) { return NormaliseBox(page, tTcpBox::Edit57, 20); }

tPlainTcpPage::tPlainTcpPage()
{
    boxes[tTcpBox::Edit56] = kConnectTimeoutStart;
    boxes[tTcpBox::Edit57] = kReplyTimeoutStart;
    boxes[tTcpBox::Edit58] = kConnectAttemptsStart;
}

void tPlainTcpPage::AddLog(const std::string& line)
{
    // The line is kept even when no callback is set.
    log.push_back(line);
    if (onLog)
        onLog(line);
}

void tPlainTcpPage::AddModuleRow(std::size_t index)
{
    rows.push_back(index);
    if (onRow)
        onRow(index);
}

} // namespace kx7l
