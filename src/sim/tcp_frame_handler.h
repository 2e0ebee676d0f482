#pragma once
// The module's side of the command channel as pure functions on bytes: how much of a byte stream
// is one request, and what the module answers to it. The server loop only moves bytes.
#include "parameter_apply.h"
#include "sim_module.h"
#include "tcp/tcp_frames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kx7l::sim {

enum class tFrameState
{
    NeedMore, // fewer bytes than the frame says it has
    Complete, // the first `length` bytes are one request
    Bad,      // the length field is impossible (below 4 or above 2124): the stream cannot be followed
};

struct tFrameScan
{
    tFrameState eState = tFrameState::NeedMore;
    std::size_t length = 0;
};

tFrameScan ScanRequest(std::span<const std::uint8_t> buffered);

struct tHandled
{
    tTcpReply sReply{};
    std::uint16_t usCommand = 0;
    std::uint16_t usLength = 0;
    bool bAuthorized = false;
    std::size_t wireLength = 0;          // bytes to send (a wrong-length fault sends fewer than it claims)
    std::optional<tWriteApplied> sWrite; // set when a parameter write was taken
};

// The answer of `module` to one complete request: status 1 for a token that does not match the
// stored credentials, status 2 for an unknown command or a length that does not fit it, the read
// reply for CMD_READ_PARAMETERS. CMD_WRITE_PARAMETERS changes the module's record by its scope and
// factory flag and is answered with status 0 (status 2 for a scope other than 1 to 3). A Status or
// Length fault of the module changes the answer; a Status fault also leaves the record alone.
tHandled HandleRequest(tSimModule& module, const tTcpCommand& request);

} // namespace kx7l::sim
