#pragma once
// The order in which modules change address, so that no two of them hold one address at any
// moment: a module moves only once the address it moves to is free. Modules that only change
// other settings go first, with every move whose address is already free; a chain of moves goes
// one link after the other; a cycle (two modules swapping addresses, or a ring of them) is broken
// by moving one of its modules to a free temporary address first and on to its own address last.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kx7l {

struct tAddressMove
{
    std::size_t uiModule = 0; // the caller's number for the module
    std::uint32_t ulFrom = 0; // where it answers now
    std::uint32_t ulTo = 0;   // where it answers after its change
};

struct tMoveStep
{
    std::size_t uiModule = 0;
    std::uint32_t ulFrom = 0;
    std::uint32_t ulTo = 0;
    bool bTemporary = false; // to a temporary address: only ulStaticIP changes in this step
};

// Gives a free address in the /24 segment of `near` that is none of `avoid`, or nothing.
using tTemporaryAddressPicker =
    std::function<std::optional<std::uint32_t>(std::uint32_t near, const std::set<std::uint32_t>& avoid)>;

struct tMoveOrder
{
    // Steps in waves: the steps of one wave may run side by side, a wave starts when the one
    // before it has ended. A module that moves through a temporary address has two steps.
    std::vector<std::vector<tMoveStep>> waves;
    // Modules of a cycle for which no temporary address was found: none of their steps is made.
    std::vector<std::size_t> stuck;
};

// The waves for `moves`. `others` are the modules that stay where they are (their steps, if any,
// go into the first wave); `held` every address that stays taken by something that does not move.
// A move whose address is held is not the caller's to order (PlanFleet has refused it).
tMoveOrder OrderAddressMoves(const std::vector<tAddressMove>& moves, const std::vector<std::size_t>& others,
                             const std::set<std::uint32_t>& held, const tTemporaryAddressPicker& pickTemporary);

} // namespace kx7l
