/*
 * Turns the CLI's other address sources into lists: an A.B.C.D/NN block expands to every address
 * it covers, and an address file or stdin is read whole, then checked line by line. Every failure
 * fills `why` with a reason the caller prints. CollectAddresses appends the file's addresses after
 * those already given by --ip and refuses an empty result. The two option helpers only register
 * --ip-file and --jobs on a CLI11 subcommand.
 */
#include "address_list.h"

#include "common/cooperative_jobs.h"
#include "common/dotted_address.h"
#include "tcp/tcp_socket.h"

#include "common/regular_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

namespace kx7l::cli {
namespace {

// Far more than a list of every address of a /12; a device that never ends stops here.
constexpr std::size_t kMostAddressFileBytes = 16 * 1024 * 1024;

std::string Trimmed(const std::string& text)
{
    // Strips spaces, tabs and carriage returns, so lines from CRLF files still parse; an all-blank
    // line becomes "".
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::vector<std::string>> ReadAddressLines(std::istream& in, const std::string& name, std::string& why)
{
    std::vector<std::string> addresses;
    std::string line;
    // `number` counts every line, skipped ones included, so "name:3" points at the third line of
    // the file as written.
    for (int number = 1; std::getline(in, line); ++number)
    {
        const std::string text = Trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        // Only validated: the trimmed text is stored as written, leading zeros and all, not
        // rewritten to a plain form.
        if (!ParseDottedAddress(text))
        {
            why = name + ":" + std::to_string(number) + ": not an address A.B.C.D: " + text;
            return std::nullopt;
        }
        addresses.push_back(text);
    }
    return addresses;
}

} // namespace

std::optional<std::vector<std::uint32_t>> ParseAddressBlock(const std::string& text, std::string& why)
{
    const auto slash = text.find('/');
    // Without a slash `digits` stays empty and is refused below; more than two digits are refused
    // before stoi, so it never sees a long number.
    const std::string digits = slash == std::string::npos ? "" : text.substr(slash + 1);
    const auto address = ParseDottedAddress(text.substr(0, slash));
    if (!address || digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
    {
        why = "expected A.B.C.D/NN";
        return std::nullopt;
    }
    const int prefix = std::stoi(digits);
    if (prefix < kMinRangePrefix || prefix > kMaxRangePrefix)
    {
        why = "the prefix must be " + std::to_string(kMinRangePrefix) + " to " + std::to_string(kMaxRangePrefix);
        return std::nullopt;
    }
    const std::uint32_t size = 1u << (32 - prefix);
    const std::uint32_t first = *address & ~(size - 1);
    std::vector<std::uint32_t> block(size);
    for (std::uint32_t i = 0; i < size; ++i)
        block[i] = first + i;
    return block;
}

std::optional<std::vector<std::string>> ReadAddressFile(const std::string& path, std::string& why)
{
    // The size cap below applies to named paths only; stdin is read line by line directly.
    if (path == "-")
        return ReadAddressLines(std::cin, "stdin", why);
    // May be a pipe (`<(command)`); a FIFO nobody writes to reads as empty instead of hanging.
    const int fd = OpenWithoutWaiting(path);
    if (fd < 0)
    {
        why = path + ": cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::string text;
    std::array<char, 65536> piece{};
    for (;;)
    {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        // A read interrupted by a signal is retried rather than reported as an error.
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before appending, so the text never exceeds the cap; a file of exactly 16 MiB is
        // still accepted.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMostAddressFileBytes)
        {
            why = path + (n < 0 ? ": cannot be read (" + std::string(std::strerror(errno)) + ")"
                                : ": longer than " + std::to_string(kMostAddressFileBytes) + " bytes");
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(piece.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Parsed from memory after the descriptor is closed, with the path as the name in line errors.
    std::istringstream in(text);
    return ReadAddressLines(in, path, why);
}

CLI::Option* AddIpFileOption(CLI::App* cmd, std::string& path)
{
    return cmd->add_option("--ip-file", path,
                           "A file of module addresses, one A.B.C.D a line ('-': stdin; blank lines and # comments "
                           "are skipped); they come after those of --ip");
}

CLI::Option* AddJobsOption(CLI::App* cmd, int& jobs)
{
    // Range 1 to kMaxJobs is enforced by CLI11; capture_default_str shows the variable's initial
    // value in --help.
    return cmd
        ->add_option("--jobs", jobs,
                     "Modules handled at once, each exactly as alone; two entries with the same address are never "
                     "handled at the same time (1: one after the other)")
        ->check(CLI::Range(1, kMaxJobs))
        ->capture_default_str();
}

bool CollectAddresses(std::vector<std::string>& ips, const std::string& ipFile)
{
    // An empty path means --ip-file was not given.
    if (!ipFile.empty())
    {
        std::string why;
        const auto more = ReadAddressFile(ipFile, why);
        if (!more)
        {
            std::cerr << "kx7l-cli: --ip-file " << why << std::endl;
            return false;
        }
        ips.insert(ips.end(), more->begin(), more->end());
    }
    if (ips.empty())
    {
        std::cerr << "kx7l-cli: no module address: give --ip A.B.C.D or --ip-file FILE" << std::endl;
        return false;
    }
    return true;
}

} // namespace kx7l::cli
