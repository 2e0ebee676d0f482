#pragma once
// The faults a virtual module shows on demand. Every fault is one row of kFaultTable: its name and
// argument form (what --fault takes and what events print), its help text (what --help prints) and
// where it acts (which step of the module looks at it). Adding a fault is adding a row, an enum
// value and the code at its stage.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kx7l::sim {

enum class tTcpFaultKind
{
    None,
    Refuse,       // nothing listens at the address: connections are refused
    Close,        // the connection is closed once a request has arrived, before any reply
    Late,         // every reply goes out uiValue ms after the request
    Pieces,       // every reply goes out uiValue bytes at a time, uiSecond ms apart
    Status,       // every request is answered with the status uiValue alone and not carried out
    Length,       // every reply claims usLength uiValue: below its own length only that many bytes go out
    BlockFail,    // the uiValue-th data block received is answered with a flash error and not taken
    CloseAtBlock, // the connection is closed when the uiValue-th data block arrives, without a reply
    LateBlock,    // the reply to the uiSecond-th data block received goes out uiValue ms late
    IgnoreWrite,  // parameter writes (TCP and UDP) leave the field sField as it was
};

// Where a fault acts.
enum class tFaultStage
{
    Listen,    // whether the module accepts connections at all
    Request,   // what the module does with every complete request
    Reply,     // how every reply goes out (status-only replies included)
    DataBlock, // one data block of an upload, counted over all blocks the module received
    Write,     // what a parameter write changes in the module's record
};

struct tFaultRow
{
    tTcpFaultKind eKind;
    const char* pszName;
    const char* pszArgs; // argument form after the name, as --help shows it ("" for none)
    unsigned uiMinArgs;  // numbers after the name, separated by ':'
    unsigned uiMaxArgs;  // at most 2
    unsigned uiFirstMin; // range of the first number
    unsigned uiFirstMax; //
    unsigned uiSecondDefault;
    const char* pszHelp;
    tFaultStage eStage;
    bool bFieldArgument = false; // the argument is a record field name, not numbers
};

inline constexpr unsigned kNoLimit = 999999999;

inline constexpr std::array<tFaultRow, 10> kFaultTable{{
    {tTcpFaultKind::Refuse, "refuse", "", 0, 0, 0, 0, 0, "connections are refused", tFaultStage::Listen},
    {tTcpFaultKind::Close, "close", "[:TIMES]", 0, 1, 0, kNoLimit, 0,
     "the connection is closed when a request arrives, the first TIMES times (every time without TIMES)",
     tFaultStage::Request},
    {tTcpFaultKind::Status, "status", ":CODE", 1, 1, 0, kNoLimit, 0,
     "every request is answered with status CODE alone and not carried out", tFaultStage::Request},
    {tTcpFaultKind::Late, "late", ":MS", 1, 1, 0, kNoLimit, 0, "every reply goes out MS ms late", tFaultStage::Reply},
    {tTcpFaultKind::Pieces, "pieces", ":BYTES[:GAP_MS]", 1, 2, 1, kNoLimit, 10,
     "every reply goes out BYTES at a time, GAP_MS (10) apart", tFaultStage::Reply},
    {tTcpFaultKind::Length, "length", ":N", 1, 1, 0, 0xFFFF, 0,
     "every reply claims to be N bytes long; below its own length only N bytes are sent (a short reply), above it the "
     "reply never completes",
     tFaultStage::Reply},
    {tTcpFaultKind::BlockFail, "block-fail", ":N", 1, 1, 1, kNoLimit, 0,
     "the Nth data block received is answered with status 5 and not taken", tFaultStage::DataBlock},
    {tTcpFaultKind::CloseAtBlock, "close-at-block", ":N", 1, 1, 1, kNoLimit, 0,
     "the connection is closed when the Nth data block arrives, without a reply", tFaultStage::DataBlock},
    {tTcpFaultKind::LateBlock, "late-block", ":MS[:N]", 1, 2, 0, kNoLimit, 1,
     "the reply to the Nth (1st) data block received goes out MS ms late", tFaultStage::DataBlock},
    {tTcpFaultKind::IgnoreWrite, "ignore-write", ":FIELD", 1, 1, 0, 0, 0,
     "parameter writes (TCP and UDP) leave FIELD as it was (a field name as kx7l-cli show prints it, e.g. ucModName "
     "or sPort[0].ulBaudRate); the module still reports success",
     tFaultStage::Write, true},
}};

struct tTcpFault
{
    tTcpFaultKind eKind = tTcpFaultKind::None;
    unsigned uiValue = 0;   // the first number (Close: 0 = every request)
    unsigned uiSecond = 10; // the second number, or its default
    std::string sField;     // IgnoreWrite: the record field writes leave alone
};

// The table row of `kind`; nullptr for None.
const tFaultRow* FaultRow(tTcpFaultKind kind);

// "late:300", "ignore-write:ucModName" etc.; nothing for a text that is not a fault of the table.
std::optional<tTcpFault> ParseFault(const std::string& text);

// The text of a fault as --fault takes it and events print it: the name, then the numbers; an
// optional first number of 0 is left out ("close"), a second one is always shown ("pieces:7:10").
std::string FaultText(const tTcpFault& fault);

// The --fault help: one "KIND  what it does" line per table row.
std::string FaultHelp();

// Whether `fault` is one that acts at `stage`.
bool FaultActsAt(const tTcpFault& fault, tFaultStage stage);

} // namespace kx7l::sim
