/*
 * Tests OrderAddressMoves, which turns a set of address changes into waves of steps so that no two
 * modules ever hold the same address. Swaps and rings are broken through a temporary address from
 * the supplied picker. Moves that cannot be made, and moves that wait on them, are reported as
 * stuck. Play replays each plan with every wave's steps in both orders, checking each step, and
 * returns where the modules end up. The checks then compare the wave and temporary counts with the
 * expected ones.
 */
#include "fleet/address_moves.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// Addresses that are only ordered here, never contacted.
constexpr std::uint32_t kSegment = 0x7F2A0100; // test-net: allowed (values only)

// Puts a host number into the low byte of the segment.
std::uint32_t At(std::uint32_t host) { return kSegment | host; }

// The lowest free host from .200 up that is none of `avoid`: what the real picker finds by asking.
std::optional<std::uint32_t> PickFrom200(std::uint32_t near, const std::set<std::uint32_t>& avoid)
{
    // Scans hosts 200 to 254 within the upper three bytes of `near` and returns the first one not
    // in `avoid`. It returns nullopt when all are taken.
    for (std::uint32_t host = 200; host < 255; ++host)
        if (!avoid.contains((near & 0xFFFFFF00u) | host))
            return (near & 0xFFFFFF00u) | host;
    return std::nullopt;
}

// Plays the waves step by step, each wave's steps in every order they could finish in (first to
// last and last to first), and checks that no step ever lands on an address someone holds. Returns
// where every module ends.
std::map<std::size_t, std::uint32_t> Play(const std::vector<tAddressMove>& moves, const std::set<std::uint32_t>& held,
                                          const tMoveOrder& order)
{
    // Every moving module starts at its ulFrom address.
    std::map<std::size_t, std::uint32_t> start;
    for (const tAddressMove& move : moves)
        start[move.uiModule] = move.ulFrom;
    std::map<std::size_t, std::uint32_t> where;
    // Steps in one wave may finish in any order, so the wave must be free of collisions both
    // forward and reversed. Only the forward pass's end state is returned.
    for (const bool backwards : {false, true})
    {
        std::map<std::size_t, std::uint32_t> at = start;
        for (const auto& wave : order.waves)
        {
            std::vector<tMoveStep> steps(wave.begin(), wave.end());
            if (backwards)
                std::reverse(steps.begin(), steps.end());
            for (const tMoveStep& step : steps)
            {
                if (step.ulTo == 0)
                    continue; // a module that keeps its address
                // A step must start where the module currently is, which catches steps placed in
                // the wrong wave.
                EXPECT_EQ(at[step.uiModule], step.ulFrom) << "module " << step.uiModule;
                EXPECT_FALSE(held.contains(step.ulTo)) << "module " << step.uiModule << " onto a held address";
                // The target is compared with every moving module's current address, including
                // modules that have already moved.
                for (const auto& [other, address] : at)
                    EXPECT_TRUE(other == step.uiModule || address != step.ulTo)
                        << "module " << step.uiModule << " onto module " << other << "'s address " << step.ulTo;
                at[step.uiModule] = step.ulTo;
            }
        }
        if (!backwards)
            where = at;
    }
    return where;
}

TEST(AddressMoves, NoTwoModulesEverShareAnAddress)
{
    struct Case
    {
        const char* what;
        std::vector<tAddressMove> moves;
        std::set<std::uint32_t> held;
        std::size_t waves;
        std::size_t temporaries;
    };
    // Worked counts: a swap takes 3 waves and 1 temporary, for instance 0 to a temporary, then 1
    // to .10, then 0 to .11. A chain takes 3 waves with none, because each module must wait for
    // the one ahead to leave. Two swaps run side by side, still 3 waves, but with 2 temporaries.
    const std::vector<Case> cases{
        {"to free addresses", {{0, At(10), At(20)}, {1, At(11), At(21)}}, {}, 1, 0},
        {"a chain", {{0, At(10), At(11)}, {1, At(11), At(12)}, {2, At(12), At(13)}}, {}, 3, 0},
        {"a swap", {{0, At(10), At(11)}, {1, At(11), At(10)}}, {}, 3, 1},
        {"a ring of three", {{0, At(10), At(11)}, {1, At(11), At(12)}, {2, At(12), At(10)}}, {}, 4, 1},
        {"a swap beside a chain",
         {{0, At(10), At(11)}, {1, At(11), At(10)}, {2, At(12), At(13)}, {3, At(13), At(14)}},
         {},
         3,
         1},
        {"two swaps at once",
         {{0, At(10), At(11)}, {1, At(11), At(10)}, {2, At(20), At(21)}, {3, At(21), At(20)}},
         {},
         3,
         2},
        {"a free address beside held ones", {{0, At(10), At(11)}, {1, At(11), At(10)}}, {At(200), At(201)}, 3, 1},
    };
    for (const Case& c : cases)
    {
        // No module keeps its address here. The held addresses can be neither targets nor
        // temporaries.
        const tMoveOrder order = OrderAddressMoves(c.moves, {}, c.held, PickFrom200);
        EXPECT_TRUE(order.stuck.empty()) << c.what;
        EXPECT_EQ(order.waves.size(), c.waves) << c.what;
        std::size_t temporaries = 0;
        for (const auto& wave : order.waves)
            for (const tMoveStep& step : wave)
            {
                temporaries += step.bTemporary;
                if (step.bTemporary)
                {
                    // A temporary must stay in the module's own segment and avoid held addresses.
                    // With .200 and .201 held, PickFrom200 returns .202.
                    EXPECT_EQ(step.ulTo & 0xFFFFFF00u, kSegment) << c.what << ": not in the module's own segment";
                    EXPECT_FALSE(c.held.contains(step.ulTo)) << c.what;
                }
            }
        EXPECT_EQ(temporaries, c.temporaries) << c.what;
        const auto where = Play(c.moves, c.held, order);
        for (const tAddressMove& move : c.moves)
            EXPECT_EQ(where.at(move.uiModule), move.ulTo) << c.what << ": module " << move.uiModule;
    }
}

TEST(AddressMoves, ModulesThatKeepTheirAddressGoFirstAlongsideFreeMoves)
{
    // Modules 7 and 8 keep their addresses, yet they are placed in the first wave beside module
    // 5's move to a free address.
    const tMoveOrder order = OrderAddressMoves({{5, At(10), At(30)}}, {7, 8}, {}, PickFrom200);
    ASSERT_EQ(order.waves.size(), 1u);
    std::set<std::size_t> first;
    for (const tMoveStep& step : order.waves[0])
        first.insert(step.uiModule);
    EXPECT_EQ(first, (std::set<std::size_t>{5, 7, 8}));
}

TEST(AddressMoves, ACycleWithoutAFreeAddressIsStuck)
{
    const std::vector<tAddressMove> moves{{0, At(10), At(11)}, {1, At(11), At(10)}, {3, At(13), At(14)}};
    // The picker never finds an address, so the swap of 0 and 1 cannot be broken.
    const tMoveOrder order =
        OrderAddressMoves(moves, {}, {}, [](std::uint32_t, const std::set<std::uint32_t>&) { return std::nullopt; });
    std::set<std::size_t> stuck(order.stuck.begin(), order.stuck.end());
    EXPECT_EQ(stuck, (std::set<std::size_t>{0, 1}));
    // The move that waits for nobody still goes.
    ASSERT_EQ(order.waves.size(), 1u);
    ASSERT_EQ(order.waves[0].size(), 1u);
    EXPECT_EQ(order.waves[0][0].uiModule, 3u);
}

TEST(AddressMoves, AMoveOntoAHeldAddressIsStuckAndSoIsWhatWaitsForIt)
{
    // Module 0 targets a held address, so it is stuck. Module 1 targets .10, which module 0 never
    // leaves, so it is stuck too. No wave remains.
    const tMoveOrder order = OrderAddressMoves({{0, At(10), At(11)}, {1, At(12), At(10)}}, {}, {At(11)}, PickFrom200);
    std::set<std::size_t> stuck(order.stuck.begin(), order.stuck.end());
    EXPECT_EQ(stuck, (std::set<std::size_t>{0, 1}));
    EXPECT_TRUE(order.waves.empty());
}

TEST(AddressMoves, FiveHundredSwapsTakeThreeWaves)
{
    std::vector<tAddressMove> moves;
    for (std::uint32_t i = 0; i < 500; ++i)
    {
        // Each pair holds two neighbouring addresses, a and a + 1, and no two pairs overlap.
        const std::uint32_t a = 0x7F2B0000u + 2 * i; // test-net: allowed (values only)
        moves.push_back({2 * i, a, a + 1});
        moves.push_back({2 * i + 1, a + 1, a});
    }
    // Temporary addresses from another block, so they never collide with the swapping ones.
    std::uint32_t next = 0x7F2C0000u; // test-net: allowed (values only)
    // The picker ignores its arguments and hands out consecutive addresses, one per temporary.
    const tMoveOrder order = OrderAddressMoves(
        moves, {}, {}, [&](std::uint32_t, const std::set<std::uint32_t>&) { return std::optional(next++); });
    EXPECT_TRUE(order.stuck.empty());
    // All 500 swaps proceed side by side, so they take the same three waves as a single swap.
    EXPECT_EQ(order.waves.size(), 3u);
    const auto where = Play(moves, {}, order);
    for (const tAddressMove& move : moves)
        EXPECT_EQ(where.at(move.uiModule), move.ulTo);
}

} // namespace
} // namespace kx7l
