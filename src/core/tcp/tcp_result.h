#pragma once
// Why an operation of the TCP command channel failed: one small vocabulary for the connect and the
// reply, turned into words in one place for the CLI. The desktop tool's own log lines and boxes are
// made where the failures happen and do not depend on it.
#include <cstdint>
#include <string>

namespace kx7l {

enum class tTcpFailure
{
    None,
    NoSocket,        // the system gave no socket
    NoToken,         // the user name and password did not fit the request: nothing was sent
    BadAddress,      // not a dotted IPv4 address, or one the system will not connect to
    Refused,         // nobody listens at the address and port
    ConnectTimedOut, // no connection within the connect wait (Edit56)
    Unreachable,     // the system knows no way to the address
    ConnectFailed,   // another failure of the connect (iErrno says which)
    QueryFailed,     // the connection's state could not be read
    NotConnected,    // TcpExchange was handed a closed socket
    SendTimedOut,    // the module took no more of the request within the exchange's wait
    ClosedByPeer,    // the connection was closed or reset before the reply was complete
    ReplyTooLong,    // the reply filled the reply buffer without completing
    ReplyTimedOut,   // no complete reply within the reply wait
    ShortReply,      // a complete reply too short for the command
    DeviceStatus,    // the module answered with a status other than 0 (ulStatus)
    Stopped,         // a stop was requested (the tool is ending)
};

struct tTcpResult
{
    tTcpFailure eFailure = tTcpFailure::None;
    int iErrno = 0;             // the system's error number, where the system gave one
    std::uint32_t ulStatus = 0; // DeviceStatus: the module's status
    unsigned uiWaitMs = 0;      // ConnectTimedOut, SendTimedOut, ReplyTimedOut: the wait that ran out

    bool Ok() const { return eFailure == tTcpFailure::None; }
    explicit operator bool() const { return Ok(); }
};

// One line of plain English for a failed result ("the connection was refused (Connection
// refused)", "no complete reply within 1004 ms"); "done" for success.
std::string TcpResultText(const tTcpResult& result);

// Whether the failure came before a connection was made (the socket, the address or the connect).
bool IsConnectFailure(tTcpFailure failure);

} // namespace kx7l
