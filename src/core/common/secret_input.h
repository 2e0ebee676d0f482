#pragma once
// Where a secret given to a command line comes from, so it need not stand in the argument list
// that every user of the machine can read (ps, /proc/PID/cmdline):
//   the text itself     --password TEXT (for scripts that accept that)
//   "-"                 one line read from standard input, not echoed when that is a terminal
//   a file              --password-file FILE: its first line (a pipe such as <(...) works too)
// A line's end (LF or CR LF) is not part of the secret.
#include <optional>
#include <string>

namespace kx7l {

struct tSecretResult
{
    std::optional<std::string> value; // the secret, when it could be read
    std::string sError;               // why not, otherwise
};

// One line from file descriptor `fd`. On a terminal, echo goes off, then `prompt` goes to the
// terminal, and the typed characters are not echoed (the echo is restored however the read ends).
tSecretResult ReadSecretLine(int fd, const std::string& prompt);

// The first line of the file at `path`; at most 4096 bytes are read.
tSecretResult ReadSecretFile(const std::string& path);

// The secret an option's value stands for: "-" reads standard input (with `prompt` on a
// terminal), anything else is the secret itself.
tSecretResult SecretFromOption(const std::string& value, const std::string& prompt);

} // namespace kx7l
