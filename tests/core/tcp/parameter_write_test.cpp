/*
 * Checks the byte layout that the write-parameters command has once it is encoded. The first two
 * bytes hold a little-endian 2124 and the next two hold 0x0020. The authorization token starts at
 * offset 4 and is zero-padded to 56. The scope and factory bytes sit at 56 and 57, zeroed reserved
 * bytes fill 58 to 75, and the record starts at 76, followed by a zero tail.
 */
#include "model/factory_parameters.h"
#include "tcp/parameter_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kx7l {
namespace {

TEST(ParameterWrite, RequestCarriesScopeFactoryFlagAndRecordAtTheirOffsets)
{
    tConfigParameters record = g_sParametersFactory;
    for (std::size_t i = 0; i < kRecordSize; ++i)
        record.Bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1); // no zero bytes to hide a misplaced copy

    struct Case
    {
        std::uint8_t scope;
        std::uint8_t factory;
    };
    // The cases cover every scope from 1 to 3 with factory flag 1, and both ends of the scope
    // range with flag 2. This shows that the two bytes land independently.
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{1, 2}, Case{3, 2}})
    {
        const tTcpCommand request = MakeWriteParametersCommand(record, c.scope, c.factory, "admin", "pa:ss");
        std::vector<std::uint8_t> wire(kTcpCommandSize + 16, 0xA5);
        ASSERT_EQ(EncodeCommand(request, wire), kTcpCommandSize);

        EXPECT_EQ(wire[0] | (wire[1] << 8), 2124);
        EXPECT_EQ(wire[2] | (wire[3] << 8), 0x0020);
        // The password holds a colon, so the token is built by AuthTokenText rather than spelled
        // out here.
        const std::string token = AuthTokenText("admin", "pa:ss");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire.data() + 4), token.size()), token);
        for (std::size_t i = 4 + token.size(); i < 56; ++i)
            EXPECT_EQ(wire[i], 0) << "auth padding at " << i;
        EXPECT_EQ(wire[56], c.scope);
        EXPECT_EQ(wire[57], c.factory);
        for (std::size_t i = 58; i < 76; ++i)
            EXPECT_EQ(wire[i], 0) << "reserved byte " << i;
        EXPECT_EQ(0, std::memcmp(wire.data() + 76, record.Bytes().data(), kRecordSize));
        for (std::size_t i = 76 + kRecordSize; i < kTcpCommandSize; ++i)
            ASSERT_EQ(wire[i], 0) << "tail byte " << i;
        EXPECT_EQ(wire[kTcpCommandSize], 0xA5); // exactly 2124 bytes go out
    }
}

} // namespace
} // namespace kx7l
