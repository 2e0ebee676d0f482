#include "address_moves.h"

#include <algorithm>
#include <map>

namespace kx7l {

tMoveOrder OrderAddressMoves(const std::vector<tAddressMove>& moves, const std::vector<std::size_t>& others,
                             const std::set<std::uint32_t>& held, const tTemporaryAddressPicker& pickTemporary)
{
    tMoveOrder order;
    std::vector<tMoveStep> wave;
    for (const std::size_t module : others)
        wave.push_back({module, 0, 0, false});

    // The moves by their index in `moves`; a module that stepped aside moves on from there.
    std::vector<tAddressMove> pending = moves;
    // Who answers where right now, among the modules that move.
    std::map<std::uint32_t, std::size_t> occupant;
    for (std::size_t i = 0; i < pending.size(); ++i)
        occupant[pending[i].ulFrom] = i;
    std::vector<bool> done(pending.size(), false);
    std::vector<bool> stuck(pending.size(), false);
    std::set<std::uint32_t> avoid = held;
    for (const tAddressMove& move : moves)
    {
        avoid.insert(move.ulFrom);
        avoid.insert(move.ulTo);
    }
    auto isPending = [&](std::size_t i) { return !done[i] && !stuck[i]; };

    for (;;)
    {
        // Every move whose address is free as the wave starts; the addresses the wave's moves leave
        // are free only once it has ended.
        std::vector<bool> ready(pending.size(), false);
        for (std::size_t i = 0; i < pending.size(); ++i)
            ready[i] = isPending(i) && !occupant.contains(pending[i].ulTo) && !held.contains(pending[i].ulTo);

        // A cycle of moves never frees itself: one module of each steps aside in this same wave.
        // A move onto a held address, or onto one held by a stuck module, waits for ever.
        std::vector<int> state(pending.size(), 0); // 0 unseen, 1 on the path, 2 done with
        std::vector<std::pair<std::size_t, std::uint32_t>> asides;
        for (std::size_t start = 0; start < pending.size(); ++start)
        {
            if (!isPending(start) || ready[start] || state[start] != 0)
                continue;
            std::vector<std::size_t> path;
            for (std::size_t at = start;;)
            {
                state[at] = 1;
                path.push_back(at);
                const auto holder = occupant.find(pending[at].ulTo);
                if (held.contains(pending[at].ulTo) || holder == occupant.end() || !isPending(holder->second))
                {
                    for (const std::size_t p : path)
                        stuck[p] = true;
                    break;
                }
                const std::size_t next = holder->second;
                if (ready[next] || state[next] == 2)
                    break; // the chain unwinds once `next` has gone
                if (state[next] == 1)
                {
                    const auto temporary = pickTemporary ? pickTemporary(pending[next].ulFrom, avoid) : std::nullopt;
                    if (temporary)
                    {
                        avoid.insert(*temporary);
                        asides.emplace_back(next, *temporary);
                    }
                    else
                        for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p)
                            stuck[*p] = true;
                    break;
                }
                at = next;
            }
            for (const std::size_t p : path)
                state[p] = 2;
        }
        // Whatever waits for a stuck module is stuck too.
        for (bool changed = true; changed;)
        {
            changed = false;
            for (std::size_t i = 0; i < pending.size(); ++i)
            {
                const auto holder = occupant.find(pending[i].ulTo);
                if (isPending(i) && !ready[i] && holder != occupant.end() && stuck[holder->second])
                    changed = stuck[i] = true;
            }
        }

        for (std::size_t i = 0; i < pending.size(); ++i)
            if (ready[i] && isPending(i))
                wave.push_back({pending[i].uiModule, pending[i].ulFrom, pending[i].ulTo, false});
        for (const auto& [i, temporary] : asides)
            wave.push_back({pending[i].uiModule, pending[i].ulFrom, temporary, true});
        if (wave.empty())
            break;
        order.waves.push_back(std::move(wave));
        wave.clear();
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (ready[i] && isPending(i))
            {
                occupant.erase(pending[i].ulFrom);
                occupant[pending[i].ulTo] = i;
                done[i] = true;
            }
        for (const auto& [i, temporary] : asides)
        {
            occupant.erase(pending[i].ulFrom);
            occupant[temporary] = i;
            pending[i].ulFrom = temporary;
        }
    }
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (stuck[i] || !done[i])
            order.stuck.push_back(moves[i].uiModule);
    return order;
}

} // namespace kx7l
