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
#include <vector>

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

// What an upload frame did to the module's upload.
enum class tUploadStep
{
    None,
    Begun,         // a begin frame was taken (an empty image is accepted at once: ImageAccepted)
    BlockTaken,    // a data block was taken and more are due
    ImageAccepted, // the last block arrived and the CRC-32 matched: the image is kept
    ImageRejected, // the last block arrived and the CRC-32 did not match: the image is dropped
};

struct tHandled
{
    tTcpReply sReply{};
    std::uint16_t usCommand = 0;
    std::uint16_t usLength = 0;
    bool bAuthorized = false;
    std::size_t wireLength = 0;          // bytes to send (a wrong-length fault sends fewer than it claims)
    std::optional<tWriteApplied> sWrite; // set when a parameter write was taken

    bool bCloseWithoutReply = false;   // a close fault: the connection goes, nothing is answered
    unsigned uiReplyDelayMs = 0;       // a late-block fault: the reply waits this long
    const tTcpFault* pFault = nullptr; // the fault that changed this answer, for the event line

    tUploadStep eUpload = tUploadStep::None;
    bool bFactoryReset = false; // the record was set back to the factory copy
    bool bRestart = false;      // the module restarts once the reply is out
};

// The answer of `module` to one complete request: status 1 for a token that does not match the
// stored credentials, status 2 for an unknown command or a length that does not fit it, the read
// reply for CMD_READ_PARAMETERS. CMD_WRITE_PARAMETERS changes the module's record by its scope and
// factory flag and is answered with status 0 (status 2 for a scope other than 1 to 3).
//
// Uploads: a begin frame announces length and CRC-32 (status 4 above the module's flash area for
// that kind); data blocks are taken in order (status 2 without a begun upload, out of order or past
// the announced length); when the last one arrives the CRC-32 over the announced length decides
// (status 5 on a mismatch, and the image is dropped). CMD_FACTORY_RESET puts the factory copy of
// the record back; CMD_RESET asks for a restart after the reply.
//
// The module's fault acts where its table row says: a Request fault (close, status) on every
// request, a DataBlock fault on the data block it counts, and of the Reply faults the length one
// on every answer, status-only ones included (the server delays or splits the bytes for the others).
tHandled HandleRequest(tSimModule& module, const tTcpCommand& request);

// The answer to a frame whose length field cannot be right (status 2), with the module's Reply
// faults as on every other answer.
tHandled BadFrameAnswer(const tSimModule& module);

// The bytes that go out for `handled`.
std::vector<std::uint8_t> WireBytes(const tHandled& handled);

} // namespace kx7l::sim
