/*
 * Checks that the listing row the editor points at after a control writes a field is the row
 * describing that field's bytes. Two tables give each editor field its expected offset and length:
 * record-level fields as absolute offsets, port fields relative to a port's parameter block. One
 * lambda turns ChangedLine's 0-based line into a 1-based row of g_asFieldMap and compares that
 * row's offset and length. Each port field is checked once for each of the two ports, shifted by
 * that port's base offset.
 */
#include "editors/editor_lines.h"
#include "model/config_parameters.h"
#include "model/field_map.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace kx7l {
namespace {

// The line the editor moves the listing caret to (from 0) must be the listing row (from 1) that
// maps the very field the control wrote; otherwise the record view highlights another field.
TEST(EditorLines, EachControlPointsTheListingAtItsField)
{
    // A record-level field, given as its absolute offset in tConfigParameters and its length in
    // bytes; port is always 0 here.
    struct tCase
    {
        tEditorField field;
        int port;
        std::size_t offset;
        std::size_t length;
    };
    // The second port's block is taken to follow the first directly. For example, BaudRate on port
    // 1 is expected at p1 + offsetof(tPortParameters, ulBaudRate).
    constexpr std::size_t p0 = offsetof(tConfigParameters, sPort);
    constexpr std::size_t p1 = p0 + sizeof(tPortParameters);
    const tCase cases[] = {
        {tEditorField::IpMethod, 0, offsetof(tConfigParameters, ucFlags), 1},
        {tEditorField::StaticIP, 0, offsetof(tConfigParameters, ulStaticIP), 4},
        {tEditorField::GatewayIP, 0, offsetof(tConfigParameters, ulGatewayIP), 4},
        {tEditorField::SubnetMask, 0, offsetof(tConfigParameters, ulSubnetMask), 4},
        {tEditorField::EnableFlag, 0, offsetof(tConfigParameters, ucEnableFlag), 1},
        {tEditorField::ModName, 0, offsetof(tConfigParameters, ucModName), 40},
        {tEditorField::Credential, 0, offsetof(tConfigParameters, ucUserPassword), 52},
    };
    // Port fields carry offsets relative to tPortParameters; the port base is added when they are
    // checked.
    const struct
    {
        tEditorField field;
        std::size_t offset;
        std::size_t length;
    } portCases[] = {
        {tEditorField::BaudRate, offsetof(tPortParameters, ulBaudRate), 4},
        {tEditorField::DataSize, offsetof(tPortParameters, ucDataSize), 1},
        {tEditorField::Parity, offsetof(tPortParameters, ucParity), 1},
        {tEditorField::StopBits, offsetof(tPortParameters, ucStopBits), 1},
        {tEditorField::FlowControl, offsetof(tPortParameters, ucFlowControl), 1},
        {tEditorField::TelnetTimeout, offsetof(tPortParameters, usTelnetTimeout), 2},
        {tEditorField::HeartbeatPeriod, offsetof(tPortParameters, usHeartbeatPeriod), 2},
        {tEditorField::LocalPort, offsetof(tPortParameters, usTelnetLocalPort), 2},
        {tEditorField::RemotePort, offsetof(tPortParameters, usTelnetRemotePort), 2},
        {tEditorField::RemoteIP, offsetof(tPortParameters, ulRemoteIPAddr), 4},
        {tEditorField::PortMode, offsetof(tPortParameters, ucFlags), 1},
        {tEditorField::DnsFlag, offsetof(tPortParameters, ucDNS_Flag), 1},
        {tEditorField::DnsServer, offsetof(tPortParameters, ulDNS_Server), 4},
        {tEditorField::DnsDomain, offsetof(tPortParameters, ucDNS_Domain), 80},
        {tEditorField::UserHeartbeat, offsetof(tPortParameters, ucUserHeartbeat), 60},
    };
    auto check = [](tEditorField field, int port, std::size_t offset, std::size_t length) {
        // ChangedLine counts lines from 0 while the field map's rows count from 1, so a returned 0
        // names row 1.
        const int row = ChangedLine(field, port) + 1;
        // An ASSERT inside the lambda ends only that one check, so the table is never indexed out
        // of range and the other cases still run.
        ASSERT_GT(row, 0);
        ASSERT_LT(row, kFieldMapRows);
        const tFieldMap& map = g_asFieldMap[static_cast<std::size_t>(row)];
        // The enum is printed as its integer value so a failing case names both field and port.
        EXPECT_EQ(map.iOffset, static_cast<int>(offset)) << "field " << static_cast<int>(field) << " port " << port;
        EXPECT_EQ(map.iLength, static_cast<int>(length)) << "field " << static_cast<int>(field) << " port " << port;
    };
    for (const tCase& c : cases)
        check(c.field, c.port, c.offset, c.length);
    for (const auto& c : portCases)
    {
        // Each port field must map correctly on both ports, not only on the first.
        check(c.field, 0, p0 + c.offset, c.length);
        check(c.field, 1, p1 + c.offset, c.length);
    }
}

} // namespace
} // namespace kx7l
