#pragma once
// Where the CLI's module addresses come from besides --ip: a file (or stdin) of addresses, and the
// search's segments and address blocks. Each check says what is wrong with a bad entry, so a
// command can refuse it (exit 2) before anything is sent.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx7l::cli {

// The shortest and longest prefix --range takes: a /16 is 256 segments, a /30 four addresses.
inline constexpr int kMinRangePrefix = 16;
inline constexpr int kMaxRangePrefix = 30;

// "A.B.C.D/NN" with NN from 16 to 30 → every address of the block in ascending order, A.B.C.D
// taken as any address inside it. Nothing, with the reason in `why`, for any other text.
std::optional<std::vector<std::uint32_t>> ParseAddressBlock(const std::string& text, std::string& why);

// The lines of `path` ("-": stdin), one address A.B.C.D a line. Blank lines and lines starting
// with '#' are skipped, blanks around an address are ignored. Nothing, with "FILE:LINE: ..." in
// `why`, when the file cannot be read or a line is not an address.
std::optional<std::vector<std::string>> ReadAddressFile(const std::string& path, std::string& why);

// --ip-file FILE|- on `cmd`.
CLI::Option* AddIpFileOption(CLI::App* cmd, std::string& path);

// --jobs N (1 to 256) on `cmd`: modules handled at once.
CLI::Option* AddJobsOption(CLI::App* cmd, int& jobs);

// The addresses a command works on: those of --ip, then those of the --ip-file. False (after
// saying why on stderr) when the file is refused or no address was given at all.
bool CollectAddresses(std::vector<std::string>& ips, const std::string& ipFile);

} // namespace kx7l::cli
