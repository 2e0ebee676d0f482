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
        {"ucSequenceNum", offsetof(tConfigParameters, ucSequenceNum), 1, K::Number, "序号"},
        {"ucCRC", offsetof(tConfigParameters, ucCRC), 1, K::Number, "校验字节"},
        {"ucVersion", offsetof(tConfigParameters, ucVersion), 1, K::Number, "版本"},
        {"ucFlags", offsetof(tConfigParameters, ucFlags), 1, K::Number, "获取IP方式"},
        {"ulStaticIP", offsetof(tConfigParameters, ulStaticIP), 4, K::Address, "IP地址"},
        {"ulGatewayIP", offsetof(tConfigParameters, ulGatewayIP), 4, K::Address, "网关"},
        {"ulSubnetMask", offsetof(tConfigParameters, ulSubnetMask), 4, K::Address, "子网掩码"},
        {"usLocationURLPort", offsetof(tConfigParameters, usLocationURLPort), 2, K::Number, "URL端口"},
        {"ucPort_8", offsetof(tConfigParameters, ucPort_8), 1, K::Number, "保留字节"},
        {"ucEnableFlag", offsetof(tConfigParameters, ucEnableFlag), 1, K::Number, "功能禁用标志"},
    };
    const tRecordField portFields[] = {
        {"ulBaudRate", offsetof(tPortParameters, ulBaudRate), 4, K::Number, "波特率"},
        {"ucDataSize", offsetof(tPortParameters, ucDataSize), 1, K::Number, "数据位长"},
        {"ucParity", offsetof(tPortParameters, ucParity), 1, K::Number, "奇偶校验"},
        {"ucStopBits", offsetof(tPortParameters, ucStopBits), 1, K::Number, "停止位"},
        {"ucFlowControl", offsetof(tPortParameters, ucFlowControl), 1, K::Number, "硬件流控制"},
        {"usTelnetTimeout", offsetof(tPortParameters, usTelnetTimeout), 2, K::Number, "连接超时"},
        {"usHeartbeatPeriod", offsetof(tPortParameters, usHeartbeatPeriod), 2, K::Number, "心跳包间隔时间"},
        {"usTelnetLocalPort", offsetof(tPortParameters, usTelnetLocalPort), 2, K::Number, "本地端口"},
        {"usTelnetRemotePort", offsetof(tPortParameters, usTelnetRemotePort), 2, K::Number, "远程端口"},
        {"ulRemoteIPAddr", offsetof(tPortParameters, ulRemoteIPAddr), 4, K::Address, "远程IP地址"},
        {"ucFlags", offsetof(tPortParameters, ucFlags), 1, K::Number, "端口模式"},
        {"ucReserved1", offsetof(tPortParameters, ucReserved1), 2, K::Bytes, "保留"},
        {"ucDNS_Flag", offsetof(tPortParameters, ucDNS_Flag), 1, K::Number, "启用DNS域名解析"},
        {"ulDNS_Server", offsetof(tPortParameters, ulDNS_Server), 4, K::Address, "DNS服务器"},
        {"ucDNS_Domain", offsetof(tPortParameters, ucDNS_Domain), 80, K::Text, "域名解析"},
        {"ucUserHeartbeat", offsetof(tPortParameters, ucUserHeartbeat), kHeartbeatSize, K::Bytes, "自定义心跳包"},
        {"ucReserved2", offsetof(tPortParameters, ucReserved2), 12, K::Bytes, "保留"},
    };
    for (std::size_t port = 0; port < 2; ++port)
        for (const tRecordField& f : portFields)
            fields.push_back({"sPort[" + std::to_string(port) + "]." + f.sName,
                              offsetof(tConfigParameters, sPort) + port * sizeof(tPortParameters) + f.uiOffset,
                              f.uiLength, f.eKind, "端口" + std::to_string(port + 1) + " " + f.sCaption});
    fields.push_back({"ucReserved1", offsetof(tConfigParameters, ucReserved1), 8, K::Bytes, "保留"});
    fields.push_back({"ucModName", offsetof(tConfigParameters, ucModName), 40, K::Text, "模块名称"});
    fields.push_back(
        {"ucUserPassword", offsetof(tConfigParameters, ucUserPassword), 52, K::Credential, "用户名与密码"});
    fields.push_back({"ucReserved2", offsetof(tConfigParameters, ucReserved2), 32, K::Bytes, "保留"});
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

std::string FieldNameWithCaption(std::string_view name)
{
    const tRecordField* field = FindRecordField(name);
    if (!field || field->sCaption.empty())
        return std::string(name);
    return std::string(name) + "（" + field->sCaption + "）";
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
