#pragma once
// What `kx7l-cli search` walks: one or more /24 segments (--segment, repeatable) and address
// blocks (--range A.B.C.D/NN), one after the other into one table, one address at a time as the
// desktop tool walks, or with --parallel [N] by the fast search, N addresses in flight.
//
//   one --segment           the typed segment, exactly as the TCP page's "搜索指定网段";
//   several --segment       each segment in turn, as the page walks the segments of the PC;
//   any --range, or --parallel
//                           the fast search over the segments, then the blocks, in the order
//                           given (a --range without --parallel: one address in flight).
#include "tcp/subnet_search.h"
#include "tcp/tcp_page.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kx7l::cli {

struct tSearchTargets
{
    std::vector<std::string> segments; // A.B.C
    std::vector<std::string> ranges;   // A.B.C.D/NN
    int iParallel = 0;                 // addresses in flight; 0 when --parallel is not given
};

// --segment, --range and --parallel on `cmd`.
void AddSearchTargetOptions(CLI::App* cmd, tSearchTargets& targets);

// Sets the page's mode and boxes, the search options and the "PC addresses" the walk takes its
// segments from. False with the reason in `why` when nothing is to be walked or a block is bad.
bool PlanSearch(const tSearchTargets& targets, tPlainTcpPage& page, tSubnetSearchOptions& options,
                std::vector<std::uint32_t>& segmentAddresses, std::string& why);

} // namespace kx7l::cli
