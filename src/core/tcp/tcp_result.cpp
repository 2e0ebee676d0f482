/*
 * Turns the channel's tTcpFailure results into one line of English each, for the CLI. Failures
 * that carry a system error number get strerror's text appended. Timeouts quote their uiWaitMs,
 * and DeviceStatus adds StatusMeaning's reading of the module's status code. IsConnectFailure
 * separates the failures that happen before a connection exists from the ones that happen later.
 */
#include "tcp_result.h"

#include <cstring>

namespace kx7l {
namespace {

// What the module's status codes mean, for a reader of the CLI's output.
const char* StatusMeaning(std::uint32_t status)
{
    // Codes 1 to 6 have fixed meanings. Every other value, 0 included, reads "unknown status".
    switch (status)
    {
    case 1:
        return "user name or password refused";
    case 2:
        return "command refused: check its parameters and lengths";
    case 3:
        return "timeout in the module";
    case 4:
        return "file longer than the module's storage";
    case 5:
        return "flash write error";
    case 6:
        return "other error";
    default:
        return "unknown status";
    }
}

// An error of 0 means the system gave no number, so the plain text comes back without an empty
// pair of parentheses.
std::string WithSystemText(const char* what, int error)
{
    // Without this check, strerror(0) would add a meaningless system text.
    if (error == 0)
        return what;
    return std::string(what) + " (" + std::strerror(error) + ")";
}

} // namespace

std::string TcpResultText(const tTcpResult& result)
{
    switch (result.eFailure)
    {
    case tTcpFailure::None:
        return "done";
    case tTcpFailure::NoSocket:
        return WithSystemText("no socket could be made", result.iErrno);
    case tTcpFailure::NoToken:
        return "the user name and password do not fit the request, so nothing was sent";
    case tTcpFailure::BadAddress:
        return WithSystemText("not an address a connection can be made to", result.iErrno);
    case tTcpFailure::Refused:
        return "the connection was refused";
    case tTcpFailure::ConnectTimedOut:
        // A uiWaitMs of 1004 gives "no answer to the connection within 1004 ms".
        return "no answer to the connection within " + std::to_string(result.uiWaitMs) + " ms";
    case tTcpFailure::Unreachable:
        return WithSystemText("the address is unreachable", result.iErrno);
    case tTcpFailure::ConnectFailed:
        return WithSystemText("the connection failed", result.iErrno);
    case tTcpFailure::QueryFailed:
        return WithSystemText("the state of the connection could not be read", result.iErrno);
    case tTcpFailure::NotConnected:
        return "there was no open connection";
    case tTcpFailure::SendTimedOut:
        return "the module took no more of the request within " + std::to_string(result.uiWaitMs) +
               " ms (it has stopped reading)";
    case tTcpFailure::ClosedByPeer:
        return "the module closed the connection before its reply was complete";
    case tTcpFailure::ReplyTooLong:
        return "the reply was longer than a reply can be";
    case tTcpFailure::ReplyTimedOut:
        return "no complete reply within " + std::to_string(result.uiWaitMs) + " ms";
    case tTcpFailure::ShortReply:
        return "the reply was too short for the command";
    case tTcpFailure::DeviceStatus:
        // A ulStatus of 5 gives "the module answered with status 5 (flash write error)".
        return "the module answered with status " + std::to_string(result.ulStatus) + " (" +
               StatusMeaning(result.ulStatus) + ")";
    case tTcpFailure::Stopped:
        return "stopped";
    }
    // Every enumerator returns inside the switch, so this line is reached only for a value outside
    // tTcpFailure.
    return "failed";
}

// Seven failures count as connect failures. NoToken is excluded even though nothing was sent,
// because it fails before a socket matters, and NotConnected is excluded because it belongs to the
// exchange.
bool IsConnectFailure(tTcpFailure failure)
{
    switch (failure)
    {
    case tTcpFailure::NoSocket:
    case tTcpFailure::BadAddress:
    case tTcpFailure::Refused:
    case tTcpFailure::ConnectTimedOut:
    case tTcpFailure::Unreachable:
    case tTcpFailure::ConnectFailed:
    case tTcpFailure::QueryFailed:
        return true;
    default:
        return false;
    }
}

} // namespace kx7l
