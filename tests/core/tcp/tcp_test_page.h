#pragma once
// A TCP page of plain values aimed at a test's own loopback block, for the channel and search tests:
// its segment and first port, so tests running side by side never see each other's virtual modules.
#include "support/test_net.h"
#include "tcp/tcp_page.h"

#include <string>

namespace kx7l::test {

inline tPlainTcpPage LoopbackPage(const tTestNet& net, const std::string& connectMs = "50",
                                  const std::string& replyMs = "100")
{
    tPlainTcpPage page;
    page.usPort = net.Port();
    page.boxes[tTcpBox::Edit49] = "admin";
    page.boxes[tTcpBox::Edit48] = "admin";
    const auto segment = net.SegmentNumbers();
    page.boxes[tTcpBox::Edit52] = segment[0];
    page.boxes[tTcpBox::Edit53] = segment[1];
    page.boxes[tTcpBox::Edit54] = segment[2];
    page.boxes[tTcpBox::Edit55] = "0";
    page.boxes[tTcpBox::Edit56] = connectMs;
    page.boxes[tTcpBox::Edit57] = replyMs;
    page.boxes[tTcpBox::Edit58] = "2";
    page.checks[tTcpCheck::CheckBox9] = false;
    page.checks[tTcpCheck::CheckBox11] = true; // the typed segment, never the PC's own
    return page;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace kx7l::test
