#pragma once
// Finding and reading a fleet for `inventory snapshot`, `plan`, `apply` and `audit`: the search
// of `search` (its --segment, --range and --parallel, its credentials and timeouts) over the
// segments and blocks given, and those the inventory names, with --jobs addresses in flight
// unless --parallel says otherwise. Every module that answers is read by the search itself.
#include "search_ranges.h"
#include "tcp_options.h"

#include "fleet/fleet_plan.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kx7l::cli {

inline constexpr int kFleetDefaultJobs = 16;

struct tFleetSearchOptions
{
    tSearchTargets targets;
    tTcpOptions tcp;
    int iJobs = kFleetDefaultJobs;
    int iMaxRetries = 10;
    bool bVerbose = false; // the search's log lines on stderr
};

// The search options, the channel options, --jobs, --max-retries and --verbose on `cmd`.
void AddFleetSearchOptions(CLI::App* cmd, tFleetSearchOptions& o);

struct tFleetFound
{
    std::vector<tFoundModule> modules;
    // Addresses that answered but gave no record (the credentials refused, or no whole reply).
    std::vector<std::string> unreadable;
    bool bStopped = false; // SIGINT or SIGTERM ended the search
};

// Walks the targets of `o` and `segments`/`ranges` (duplicates walked once). 0, or 2 after saying
// why on stderr when there is nothing to walk or a block is bad.
int FindFleet(tFleetSearchOptions& o, const std::vector<std::string>& segments, const std::vector<std::string>& ranges,
              tFleetFound& found);

// The segments ("A.B.C") and blocks the search walked, for a file that is to find them again.
std::vector<std::string> WalkedSegments(const tFleetSearchOptions& o, const std::vector<std::string>& segments);

} // namespace kx7l::cli
