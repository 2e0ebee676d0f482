#pragma once
// Loopback addresses and ports for one test, unique across every test process that runs at the
// same time. CTest starts each test case as a process of its own, many side by side, and a segment
// search or a loopback broadcast reaches whatever else listens on its addresses and port: two tests
// that share a port can find each other's virtual modules. So no test picks its addresses or ports
// by hand; each claims a block here.
//
// A block is one /24 of loopback addresses (127.A.B.0/24, never 127.0.0.0/24) and a run of
// kPortsPerBlock ports below the kernel's ephemeral range. The claim is an exclusive lock on a file
// of a folder shared by all test processes (KX7L_TEST_CLAIMS_DIR, or a folder under the temp
// folder); the kernel drops the lock when the holder ends, so a crashed test leaves nothing held.
// A test of address ranges wider than a /24 claims 2 or 4 neighbouring blocks at once: together
// they are one 127.A.B.0/23 or /22, with all their ports.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kx7l::test {

class tTestNet
{
public:
    static constexpr int kPortsPerBlock = 10;

    // Claims `segments` free neighbouring blocks (1, 2 or 4); the search starts at a place derived
    // from the running test's name, so test cases rarely meet on the same lock file. Throws when
    // no such run is free.
    explicit tTestNet(int segments = 1);
    ~tTestNet();
    tTestNet(const tTestNet&) = delete;
    tTestNet& operator=(const tTestNet&) = delete;

    // "127.A.B.n" for host n (1 to 254) of the first block.
    std::string Address(int host) const;
    // "127.A.B": the segment text the searches take; `index` counts the claimed blocks from 0.
    std::string Segment(int index = 0) const;
    // "127", "A" and "B": the first segment as the three address boxes of the TCP page hold it.
    std::array<std::string, 3> SegmentNumbers() const;
    // Address(host) as a number in host order, as records and address lists hold it.
    std::uint32_t Value(int host) const;
    // Every claimed address: "127.A.B.0/24" (or /23, /22).
    std::string Range() const;
    // Port `index` (0 to Ports() - 1) of the claim; an index outside that throws.
    std::uint16_t Port(int index = 0) const;
    // Port(index) as text, for command lines.
    std::string PortText(int index = 0) const;
    int Ports() const { return kPortsPerBlock * m_segments; }

    int Block() const { return m_block; }

private:
    int m_block = -1;
    int m_segments = 1;
    std::vector<int> m_lockFds;
};

} // namespace kx7l::test
