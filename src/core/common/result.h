#pragma once
// What an operation of the core reports: a kind that callers branch on and the details a person
// reads. Operations never show a box or print a line themselves; the desktop tool and the command
// line, at their edges, turn a result into a message box or a line, each in its own way.
#include <string>
#include <utility>

namespace kx7l {

enum class tResultKind
{
    Done,
    UnknownName, // a name (of a field, a command, a setting) that there is none of: refused, never guessed
    BadValue,    // a value that does not fit what it is for: nothing was changed
    Refused,     // the peer or the file said no
    Failed,      // the system or the line failed
    Stopped,     // a stop was requested
};

struct tResult
{
    tResultKind eKind = tResultKind::Done;
    std::string sDetail; // why, for a person; empty when done

    bool Ok() const { return eKind == tResultKind::Done; }
    explicit operator bool() const { return Ok(); }
};

inline tResult Done() { return {}; }
inline tResult Fail(tResultKind kind, std::string detail) { return {kind, std::move(detail)}; }

} // namespace kx7l
