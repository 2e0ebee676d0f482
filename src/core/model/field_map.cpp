#include "field_map.h"

#include "factory_parameters.h"

#include <cstddef>
#include <string_view>

namespace kx7l {
namespace {

constexpr std::size_t Length(std::string_view text) { return text.size(); }

// Lines 38 and 71 show the host name in quotes; line 93 shows the base64 text of
// "user:password" in quotes. Their widths follow the factory constants.
constexpr std::int32_t kHostNameWidth = static_cast<std::int32_t>(Length(kFactoryHostName) + 2);
constexpr std::int32_t kCredentialWidth =
    static_cast<std::int32_t>((Length(kFactoryUserName) + 1 + Length(kFactoryPassword) + 2) / 3 * 4 + 2);

constexpr int kPortLineSpan = 33; // sPort[1] is listed 33 lines below sPort[0]
constexpr std::int32_t kPortSize = 180;
constexpr std::int32_t kFirstPortOffset = 20;

struct tPortRow
{
    int iLine;      // line of sPort[0]
    tFieldMap sMap; // offset relative to the port
};

// The field lines of one port, as listed for sPort[0]; sPort[1] repeats them 33 lines and
// 180 bytes further on.
constexpr tPortRow kPortRows[] = {
    {19, {0, 4, 12, 7}},   // ulBaudRate
    {20, {4, 1, 12, 2}},   // ucDataSize
    {21, {5, 1, 12, 2}},   // ucParity
    {22, {6, 1, 12, 2}},   // ucStopBits
    {23, {7, 1, 12, 2}},   // ucFlowControl
    {24, {8, 2, 12, 3}},   // usTelnetTimeout
    {25, {10, 2, 12, 2}},  // usHeartbeatPeriod
    {26, {12, 2, 12, 5}},  // usTelnetLocalPort
    {27, {14, 2, 12, 5}},  // usTelnetRemotePort
    {28, {16, 4, 12, 11}}, // ulRemoteIPAddr
    {29, {20, 1, 12, 2}},  // ucFlags
    {31, {21, 2, 12, 0}},  // ucReserved1: brace, value, brace
    {32, {21, 2, 16, 4}},
    {33, {21, 2, 12, 0}},
    {35, {23, 1, 12, 2}},  // ucDNS_Flag
    {36, {24, 4, 12, 11}}, // ulDNS_Server
    {37, {28, 80, 12, 0}}, // ucDNS_Domain: brace, value, brace
    {38, {28, 80, 16, kHostNameWidth}},
    {39, {28, 80, 12, 0}},
    {41, {108, 60, 12, 0}}, // ucUserHeartbeat: brace, value, brace
    {42, {108, 60, 16, 16}},
    {43, {108, 60, 12, 0}},
    {45, {168, 12, 12, 0}}, // ucReserved2 of the port: brace, value, brace
    {46, {168, 12, 16, 5}},
    {47, {168, 12, 12, 0}},
};

struct tRecordRow
{
    int iLine;
    tFieldMap sMap;
};

// Every other line that shows bytes of the record. Brace lines carry the whole field with width 0,
// so selecting them highlights only the bytes.
constexpr tRecordRow kRecordRows[] = {
    {3, {0, 512, 0, 0}},    // the record's opening brace
    {4, {0, 1, 4, 2}},      // ucSequenceNum
    {5, {1, 1, 4, 2}},      // ucCRC
    {6, {2, 1, 4, 2}},      // ucVersion
    {7, {3, 1, 4, 5}},      // ucFlags
    {8, {4, 4, 4, 11}},     // ulStaticIP
    {9, {8, 4, 4, 11}},     // ulGatewayIP
    {10, {12, 4, 4, 11}},   // ulSubnetMask
    {11, {16, 2, 4, 5}},    // usLocationURLPort
    {12, {18, 1, 4, 2}},    // ucPort_8
    {13, {19, 1, 4, 2}},    // ucEnableFlag
    {16, {20, 360, 4, 0}},  // the port array
    {18, {20, 180, 4, 0}},  // sPort[0]; its column is 4 although the brace stands at 8
    {51, {200, 180, 8, 0}}, // sPort[1]
    {84, {380, 8, 4, 0}},   // the eight reserved bytes: brace, value, brace
    {85, {380, 8, 8, 46}},
    {86, {380, 8, 4, 0}},
    {88, {388, 40, 4, 0}},  // ucModName: brace, value, brace
    {89, {388, 40, 8, 15}}, // one more than the quoted name, so the blank after it lights up too
    {90, {388, 40, 4, 0}},
    {92, {428, 52, 4, 0}}, // ucUserPassword: brace, value, brace
    {93, {428, 52, 8, kCredentialWidth}},
    {94, {428, 52, 4, 0}},
    {96, {480, 32, 4, 0}}, // ucReserved2 of the record: brace, value, brace
    {97, {480, 32, 8, 16}},
    {98, {480, 32, 4, 0}},
};

constexpr std::array<tFieldMap, kFieldMapRows> BuildFieldMap()
{
    std::array<tFieldMap, kFieldMapRows> map{};
    for (const tRecordRow& row : kRecordRows)
        map[row.iLine] = row.sMap;
    for (int port = 0; port < 2; ++port)
    {
        for (const tPortRow& row : kPortRows)
        {
            tFieldMap entry = row.sMap;
            entry.iOffset += kFirstPortOffset + port * kPortSize;
            map[row.iLine + port * kPortLineSpan] = entry;
        }
    }
    return map;
}

} // namespace

constexpr std::array<tFieldMap, kFieldMapRows> g_asFieldMap = BuildFieldMap();

} // namespace kx7l
