// A user name and password too long for the request's token field leave it all zero; such a request
// is never sent (the module would only say "wrong password", and the user would never learn that
// the credentials did not fit). Every way a request goes out says so instead: the one-shot
// exchange, the exchange on an open connection and the search.
#include "sim/sim_process.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp/subnet_search.h"
#include "tcp/tcp_channel.h"
#include "tcp_test_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

std::size_t CountEvents(test::tSimProcess& sim, const std::string& kind)
{
    std::size_t n = 0;
    for (const std::string& line : sim.Lines(300ms))
        n += line.find("\"event\":\"" + kind + "\"") != std::string::npos;
    return n;
}

TEST(TcpToken, ARequestWhoseCredentialsDoNotFitIsNeverSent)
{
    test::tTestNet net;
    const std::string ip = net.Address(1);
    test::tSimProcess sim({"--port", net.PortText(), "--tcp", ip});
    ASSERT_TRUE(sim.IsReady());
    const std::string user(20, 'u');
    const std::string password(20, 'p');
    const tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, user, password);
    ASSERT_FALSE(HasAuthToken(request));
    ASSERT_TRUE(HasAuthToken(MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin")));

    test::tRecordingDialogs dialogs;
    tPlainTcpPage page = test::LoopbackPage(net);

    const tTcpResult transact = TcpTransact(page, "", ip, request);
    EXPECT_EQ(transact.eFailure, tTcpFailure::NoToken);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].sText, ip + "  " + kNoTokenMessage);
    EXPECT_EQ(CountEvents(sim, "connection"), 0u) << "not even a connection";

    tSocket socket = TcpConnect(page, ip, net.Port(), 1);
    ASSERT_TRUE(socket.IsOpen());
    const tTcpResult exchange = TcpExchange(page, socket, ip, 3, request);
    EXPECT_EQ(exchange.eFailure, tTcpFailure::NoToken);
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(test::Contains(page.log, ip + "  " + kNoTokenMessage));

    // The search takes its credentials from the page's boxes.
    tAppState state;
    page.boxes[tTcpBox::Edit49] = user;
    page.boxes[tTcpBox::Edit48] = password;
    // Our own segment, so that a search that did go out would reach our module.
    const std::string segment = net.Segment();
    const std::size_t first = segment.find('.');
    const std::size_t second = segment.find('.', first + 1);
    page.boxes[tTcpBox::Edit52] = segment.substr(0, first);
    page.boxes[tTcpBox::Edit53] = segment.substr(first + 1, second - first - 1);
    page.boxes[tTcpBox::Edit54] = segment.substr(second + 1);
    dialogs.shown.clear();
    const tLocalAddressSource none = [] { return std::vector<std::uint32_t>{}; };
    SubnetSearchClick(state, page, none);
    EXPECT_FALSE(state.g_bSearching);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].sText, kNoTokenMessage);
    EXPECT_TRUE(page.rows.empty());

    EXPECT_EQ(CountEvents(sim, "request"), 0u) << "a request went out";
}

} // namespace
} // namespace kx7l
