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

    // Who answers where right now, among the modules that move.
    std::map<std::uint32_t, std::size_t> occupant;
    std::vector<tAddressMove> pending;
    for (std::size_t i = 0; i < moves.size(); ++i)
    {
        occupant[moves[i].ulFrom] = i;
        pending.push_back(moves[i]);
    }
    // Pending moves by their index in `moves`; their ulFrom follows a temporary step.
    std::vector<bool> done(moves.size(), false);
    std::vector<bool> stuck(moves.size(), false);
    std::set<std::uint32_t> avoid = held;
    for (const tAddressMove& move : moves)
    {
        avoid.insert(move.ulFrom);
        avoid.insert(move.ulTo);
    }

    auto isPending = [&](std::size_t i) { return !done[i] && !stuck[i]; };
    for (;;)
    {
        // Every move whose address is free as the wave starts; the addresses they leave are free
        // only once the wave has ended.
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (isPending(i) && !occupant.contains(pending[i].ulTo) && !held.contains(pending[i].ulTo))
                ready.push_back(i);
        for (const std::size_t i : ready)
        {
            wave.push_back({pending[i].uiModule, pending[i].ulFrom, pending[i].ulTo, false});
            done[i] = true;
        }
        for (const std::size_t i : ready)
        {
            occupant.erase(pending[i].ulFrom);
            occupant[pending[i].ulTo] = i;
        }
        if (!wave.empty())
        {
            order.waves.push_back(std::move(wave));
            wave.clear();
            continue;
        }
        const bool anyPending = std::any_of(pending.begin(), pending.end(), [&](const tAddressMove& m) {
            return isPending(static_cast<std::size_t>(&m - pending.data()));
        });
        if (!anyPending)
            break;

        // Every move left waits for another: find the cycles and break each with a temporary step.
        // A move that waits for something that will never move is stuck.
        std::vector<int> state(pending.size(), 0); // 0 unseen, 1 on the path, 2 finished
        for (std::size_t start = 0; start < pending.size(); ++start)
        {
            if (!isPending(start) || state[start] != 0)
                continue;
            std::vector<std::size_t> path;
            std::size_t at = start;
            for (;;)
            {
                state[at] = 1;
                path.push_back(at);
                const auto holder = occupant.find(pending[at].ulTo);
                const bool waitsForMover = holder != occupant.end() && isPending(holder->second);
                if (!waitsForMover)
                {
                    // The end of the chain is held for good.
                    for (const std::size_t p : path)
                        stuck[p] = true;
                    break;
                }
                const std::size_t next = holder->second;
                if (state[next] == 1)
                {
                    // A cycle from `next` back to itself: its first module steps aside.
                    const std::size_t first = next;
                    const auto temporary = pickTemporary ? pickTemporary(pending[first].ulFrom, avoid) : std::nullopt;
                    if (temporary)
                    {
                        avoid.insert(*temporary);
                        wave.push_back({pending[first].uiModule, pending[first].ulFrom, *temporary, true});
                        occupant.erase(pending[first].ulFrom);
                        occupant[*temporary] = first;
                        pending[first].ulFrom = *temporary;
                    }
                    else
                    {
                        const auto from = std::find(path.begin(), path.end(), first);
                        for (auto p = from; p != path.end(); ++p)
                            stuck[*p] = true;
                    }
                    break;
                }
                if (state[next] == 2)
                    break; // joins a chain already looked at
                at = next;
            }
            for (const std::size_t p : path)
                state[p] = 2;
        }
        // Chains that end at a stuck cycle are stuck too.
        for (bool changed = true; changed;)
        {
            changed = false;
            for (std::size_t i = 0; i < pending.size(); ++i)
            {
                if (!isPending(i))
                    continue;
                const auto holder = occupant.find(pending[i].ulTo);
                if (holder != occupant.end() && stuck[holder->second])
                {
                    stuck[i] = true;
                    changed = true;
                }
            }
        }
        if (!wave.empty())
        {
            order.waves.push_back(std::move(wave));
            wave.clear();
            continue;
        }
        // Nothing could be done: whatever is left waits for ever.
        for (std::size_t i = 0; i < pending.size(); ++i)
            stuck[i] = stuck[i] || isPending(i);
        break;
    }
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (stuck[i])
            order.stuck.push_back(moves[i].uiModule);
    return order;
}

} // namespace kx7l
