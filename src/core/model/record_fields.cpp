#include "record_fields.h"

#include "common/ansi_text.h"
#include "parameter_texts.h"

#include <algorithm>
#include <cstdio>

namespace kx7l {
namespace {

std::vector<tRecordField> BuildFields()
{
    using K = tFieldKind;
    std::vector<tRecordField> fields = {
        {"ucSequenceNum", offsetof(tConfigParameters, ucSequenceNum), 1, K::Number},
        {"ucCRC", offsetof(tConfigParameters, ucCRC), 1, K::Number},
        {"ucVersion", offsetof(tConfigParameters, ucVersion), 1, K::Number},
        {"ucFlags", offsetof(tConfigParameters, ucFlags), 1, K::Number},
        {"ulStaticIP", offsetof(tConfigParameters, ulStaticIP), 4, K::Address},
        {"ulGatewayIP", offsetof(tConfigParameters, ulGatewayIP), 4, K::Address},
        {"ulSubnetMask", offsetof(tConfigParameters, ulSubnetMask), 4, K::Address},
        {"usLocationURLPort", offsetof(tConfigParameters, usLocationURLPort), 2, K::Number},
        {"ucPort_8", offsetof(tConfigParameters, ucPort_8), 1, K::Number},
        {"ucEnableFlag", offsetof(tConfigParameters, ucEnableFlag), 1, K::Number},
    };
    const tRecordField portFields[] = {
        {"ulBaudRate", offsetof(tPortParameters, ulBaudRate), 4, K::Number},
        {"ucDataSize", offsetof(tPortParameters, ucDataSize), 1, K::Number},
        {"ucParity", offsetof(tPortParameters, ucParity), 1, K::Number},
        {"ucStopBits", offsetof(tPortParameters, ucStopBits), 1, K::Number},
        {"ucFlowControl", offsetof(tPortParameters, ucFlowControl), 1, K::Number},
        {"usTelnetTimeout", offsetof(tPortParameters, usTelnetTimeout), 2, K::Number},
        {"usHeartbeatPeriod", offsetof(tPortParameters, usHeartbeatPeriod), 2, K::Number},
        {"usTelnetLocalPort", offsetof(tPortParameters, usTelnetLocalPort), 2, K::Number},
        {"usTelnetRemotePort", offsetof(tPortParameters, usTelnetRemotePort), 2, K::Number},
        {"ulRemoteIPAddr", offsetof(tPortParameters, ulRemoteIPAddr), 4, K::Address},
        {"ucFlags", offsetof(tPortParameters, ucFlags), 1, K::Number},
        {"ucReserved1", offsetof(tPortParameters, ucReserved1), 2, K::Bytes},
        {"ucDNS_Flag", offsetof(tPortParameters, ucDNS_Flag), 1, K::Number},
        {"ulDNS_Server", offsetof(tPortParameters, ulDNS_Server), 4, K::Address},
        {"ucDNS_Domain", offsetof(tPortParameters, ucDNS_Domain), 80, K::Text},
        {"ucUserHeartbeat", offsetof(tPortParameters, ucUserHeartbeat), kHeartbeatSize, K::Bytes},
        {"ucReserved2", offsetof(tPortParameters, ucReserved2), 12, K::Bytes},
    };
    for (std::size_t port = 0; port < 2; ++port)
        for (const tRecordField& f : portFields)
            fields.push_back({"sPort[" + std::to_string(port) + "]." + f.sName,
                              offsetof(tConfigParameters, sPort) + port * sizeof(tPortParameters) + f.uiOffset,
                              f.uiLength, f.eKind});
    fields.push_back({"ucReserved1", offsetof(tConfigParameters, ucReserved1), 8, K::Bytes});
    fields.push_back({"ucModName", offsetof(tConfigParameters, ucModName), 40, K::Text});
    fields.push_back({"ucUserPassword", offsetof(tConfigParameters, ucUserPassword), 52, K::Credential});
    fields.push_back({"ucReserved2", offsetof(tConfigParameters, ucReserved2), 32, K::Bytes});
    return fields;
}

std::span<const std::uint8_t> FieldBytes(const tConfigParameters& record, const tRecordField& field)
{
    return record.Bytes().subspan(field.uiOffset, field.uiLength);
}

} // namespace

const std::vector<tRecordField>& RecordFields()
{
    static const std::vector<tRecordField> fields = BuildFields();
    return fields;
}

const tRecordField* FindRecordField(std::string_view name)
{
    for (const tRecordField& field : RecordFields())
        if (field.sName == name)
            return &field;
    return nullptr;
}

std::uint32_t RecordFieldNumber(const tConfigParameters& record, const tRecordField& field)
{
    std::uint32_t value = 0;
    const auto bytes = FieldBytes(record, field);
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

std::string RecordFieldText(const tConfigParameters& record, const tRecordField& field)
{
    const auto bytes = FieldBytes(record, field);
    switch (field.eKind)
    {
    case tFieldKind::Number:
        return std::to_string(RecordFieldNumber(record, field));
    case tFieldKind::Address:
        return DottedAddress(RecordFieldNumber(record, field));
    case tFieldKind::Text:
    {
        const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        return AnsiToUtf8(bytes.first(static_cast<std::size_t>(end - bytes.begin())));
    }
    case tFieldKind::Bytes:
    {
        std::string hex;
        char cell[3];
        for (const std::uint8_t b : bytes)
        {
            std::snprintf(cell, sizeof cell, "%02x", b);
            hex += cell;
        }
        return hex;
    }
    case tFieldKind::Credential:
        break;
    }
    return "(hidden)";
}

bool SameField(const tConfigParameters& a, const tConfigParameters& b, const tRecordField& field)
{
    return std::ranges::equal(FieldBytes(a, field), FieldBytes(b, field));
}

std::vector<std::string> DifferingFields(const tConfigParameters& a, const tConfigParameters& b)
{
    std::vector<std::string> names;
    for (const tRecordField& field : RecordFields())
        if (field.sName != "ucCRC" && !SameField(a, b, field))
            names.push_back(field.sName);
    return names;
}

std::vector<const tRecordField*> FieldsWrittenByScope(int scope)
{
    // The network settings are one run of bytes: ucFlags, ulStaticIP, ulGatewayIP, ulSubnetMask.
    constexpr std::size_t networkBegin = offsetof(tConfigParameters, ucFlags);
    constexpr std::size_t networkEnd = offsetof(tConfigParameters, ulSubnetMask) + sizeof(tLe32);
    std::vector<const tRecordField*> fields;
    if (scope < 1 || scope > 3)
        return fields;
    for (const tRecordField& field : RecordFields())
    {
        if (field.sName == "ucCRC")
            continue;
        const bool network = field.uiOffset >= networkBegin && field.uiOffset < networkEnd;
        if (scope == 3 || (scope == 1) == network)
            fields.push_back(&field);
    }
    return fields;
}

} // namespace kx7l
