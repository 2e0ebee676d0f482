/*
 * Registers the search target options and turns the parsed targets into a plan: the TCP page's
 * boxes and checks, the segment base addresses the walk takes, and the fast search's address list.
 * PlanSearch picks one of three outcomes. A single segment is typed into the page's boxes. Several
 * segments are walked in turn through segmentAddresses. Any --range or --parallel fills options
 * with every address, segments first and blocks after, plus an in-flight count.
 */
#include "search_ranges.h"

#include "address_args.h"
#include "address_list.h"
#include "common/dotted_address.h"

#include "tcp/tcp_parallel_search.h"
#include "tcp/tcp_socket.h"

namespace kx7l::cli {
namespace {

// "A.B.C" → A.B.C.0.
std::optional<std::uint32_t> SegmentBase(const std::string& segment) { return ParseDottedAddress(segment + ".0"); }

} // namespace

void AddSearchTargetOptions(CLI::App* cmd, tSearchTargets& targets)
{
    cmd->add_option("--segment", targets.segments, "A /24 segment to walk, as A.B.C; repeat for more")
        ->transform(DottedDecimal(3, "a segment A.B.C of numbers 0-255"));
    cmd->add_option("--range", targets.ranges,
                    "An address block A.B.C.D/NN (NN " + std::to_string(kMinRangePrefix) + " to " +
                        std::to_string(kMaxRangePrefix) + ") to walk after the segments; repeat for more")
        ->check(CLI::Validator(
            [](std::string& s) {
                // The validator accepts when it returns an empty string; otherwise
                // ParseAddressBlock's reason becomes the parser's error message.
                std::string why;
                return ParseAddressBlock(s, why) ? "" : why;
            },
            "A.B.C.D/NN", "block"));
    // expected(0, 1) lets --parallel appear with or without N, and the Range check keeps a given N
    // within 1 to kMaxInFlight, so 0 in iParallel can only mean the option was absent.
    cmd->add_option("--parallel", targets.iParallel,
                    "The fast search: N addresses in flight at once (" + std::to_string(kDefaultInFlight) +
                        " without N), each probed exactly as alone; the same table in the same order")
        ->expected(0, 1)
        ->default_str(std::to_string(kDefaultInFlight))
        ->check(CLI::Range(1, kMaxInFlight));
}

bool PlanSearch(const tSearchTargets& targets, tPlainTcpPage& page, tSubnetSearchOptions& options,
                std::vector<std::uint32_t>& segmentAddresses, std::string& why)
{
    if (targets.segments.empty() && targets.ranges.empty())
    {
        why = "give at least one --segment A.B.C or --range A.B.C.D/NN";
        return false;
    }
    // The walk never takes the PC's own segments: the segments it walks are the ones given.
    for (const std::string& segment : targets.segments)
        segmentAddresses.push_back(*SegmentBase(segment) | 1);
    // Edit55 and CheckBox9 are set the same way in every plan, before any branch is taken.
    page.boxes[tTcpBox::Edit55] = "0";
    page.checks[tTcpCheck::CheckBox9] = false;
    if (targets.segments.size() == 1 && targets.ranges.empty() && targets.iParallel == 0)
    {
        const std::uint32_t base = segmentAddresses.front();
        page.boxes[tTcpBox::Edit52] = std::to_string(base >> 24);
        page.boxes[tTcpBox::Edit53] = std::to_string((base >> 16) & 0xFF);
        page.boxes[tTcpBox::Edit54] = std::to_string((base >> 8) & 0xFF);
        page.checks[tTcpCheck::CheckBox11] = true;
        return true;
    }
    page.checks[tTcpCheck::CheckBox11] = false;
    // With several segments and no --range or --parallel, options stay empty, and the walk takes
    // its segments from segmentAddresses.
    if (targets.ranges.empty() && targets.iParallel == 0)
        return true;

    // A --range given without --parallel still runs the fast search, with one address in flight.
    options.iInFlight = targets.iParallel > 0 ? targets.iParallel : 1;
    // Segments are expanded first and the blocks follow in the order given, so the table rows
    // follow the order of the arguments.
    for (const std::uint32_t segment : segmentAddresses)
        for (const std::uint32_t address : SegmentAddresses(segment))
            options.addresses.push_back(address);
    for (const std::string& range : targets.ranges)
    {
        const auto block = ParseAddressBlock(range, why);
        // On a bad block, why holds ParseAddressBlock's reason, and the addresses appended so far
        // remain in options.
        if (!block)
            return false;
        options.addresses.insert(options.addresses.end(), block->begin(), block->end());
    }
    return true;
}

} // namespace kx7l::cli
