/*
 * Builds the field table once from three hand-written row arrays: the record's head fields, one
 * port's fields and the tail fields. Static_asserts prove that each array's rows lie end to end
 * without gaps. BuildFields expands the port rows for both ports, shifting the offsets, names,
 * captions and listing lines. Every other function reads that table: lookups by name, reading and
 * writing numbers and texts as little-endian bytes, comparing two records field by field with the
 * check byte left out, and choosing the fields a write scope covers.
 */
#include "record_fields.h"

#include "common/ansi_text.h"
#include "common/dotted_address.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace kx7l {
namespace {

using K = tFieldKind;
using I = tFieldInput;
using L = tValueList;

// One row of the table as written below: the record's own fields with their full names, a port's
// fields with the name inside the port (the table makes one field of each for sPort[0] and sPort[1]).
struct tFieldRow
{
    const char* pszName;
    std::size_t uiOffset;
    std::size_t uiLength;
    tFieldKind eKind;
    const char* pszCaption;
    int iListingLine; // for a port's field: the line of sPort[0]'s value
    // Rows that cannot be set by name leave these three at their defaults: no input, no list and
    // no text limit.
    tFieldInput eInput = I::None;
    tValueList eList = L::None;
    std::size_t uiTextLimit = 0;
};

// Port 2's block of the listing repeats port 1's 33 lines further down.
constexpr int kPort2LineShift = 33;

// The longest texts the record's text fields take: the module name is 40 bytes with its NUL; of
// the 80-byte host name field the module uses at most 63 bytes.
constexpr std::size_t kModNameBytes = 39;
constexpr std::size_t kDnsDomainBytes = 63;

// Expands to a row's offset and size argument pair from one field name, so a row cannot name one
// field and take another's position.
#define KX7L_AT(record, field) offsetof(record, field), sizeof(record::field)

// The record's own fields before the port array.
constexpr tFieldRow kHeadRows[] = {
    {"ucSequenceNum", KX7L_AT(tConfigParameters, ucSequenceNum), K::Number, "序号", 4},
    {"ucCRC", KX7L_AT(tConfigParameters, ucCRC), K::Number, "校验字节", 5},
    {"ucVersion", KX7L_AT(tConfigParameters, ucVersion), K::Number, "版本", 6},
    {"ucFlags", KX7L_AT(tConfigParameters, ucFlags), K::Number, "获取IP方式", 7, I::List, L::IpMethod},
    {"ulStaticIP", KX7L_AT(tConfigParameters, ulStaticIP), K::Address, "IP地址", 8, I::Address},
    {"ulGatewayIP", KX7L_AT(tConfigParameters, ulGatewayIP), K::Address, "网关", 9, I::Address},
    {"ulSubnetMask", KX7L_AT(tConfigParameters, ulSubnetMask), K::Address, "子网掩码", 10, I::Address},
    {"usLocationURLPort", KX7L_AT(tConfigParameters, usLocationURLPort), K::Number, "URL端口", 11},
    {"ucPort_8", KX7L_AT(tConfigParameters, ucPort_8), K::Number, "保留字节", 12},
    {"ucEnableFlag", KX7L_AT(tConfigParameters, ucEnableFlag), K::Number, "功能禁用标志", 13},
};

// The fields of one port, offsets inside the port.
constexpr tFieldRow kPortRows[] = {
    {"ulBaudRate", KX7L_AT(tPortParameters, ulBaudRate), K::Number, "波特率", 19, I::List, L::BaudRate},
    {"ucDataSize", KX7L_AT(tPortParameters, ucDataSize), K::Number, "数据位长", 20, I::List, L::DataSize},
    {"ucParity", KX7L_AT(tPortParameters, ucParity), K::Number, "奇偶校验", 21, I::List, L::Parity},
    {"ucStopBits", KX7L_AT(tPortParameters, ucStopBits), K::Number, "停止位", 22, I::List, L::StopBits},
    {"ucFlowControl", KX7L_AT(tPortParameters, ucFlowControl), K::Number, "硬件流控制", 23, I::List, L::FlowControl},
    {"usTelnetTimeout", KX7L_AT(tPortParameters, usTelnetTimeout), K::Number, "连接超时", 24, I::Number},
    {"usHeartbeatPeriod", KX7L_AT(tPortParameters, usHeartbeatPeriod), K::Number, "心跳包间隔时间", 25, I::Number},
    {"usTelnetLocalPort", KX7L_AT(tPortParameters, usTelnetLocalPort), K::Number, "本地端口", 26, I::Number},
    {"usTelnetRemotePort", KX7L_AT(tPortParameters, usTelnetRemotePort), K::Number, "远程端口", 27, I::Number},
    {"ulRemoteIPAddr", KX7L_AT(tPortParameters, ulRemoteIPAddr), K::Address, "远程IP地址", 28, I::Address},
    {"ucFlags", KX7L_AT(tPortParameters, ucFlags), K::Number, "端口模式", 29, I::List, L::PortMode},
    {"ucReserved1", KX7L_AT(tPortParameters, ucReserved1), K::Bytes, "保留", 32},
    {"ucDNS_Flag", KX7L_AT(tPortParameters, ucDNS_Flag), K::Number, "启用DNS域名解析", 35, I::Flag},
    {"ulDNS_Server", KX7L_AT(tPortParameters, ulDNS_Server), K::Address, "DNS服务器", 36, I::Address},
    {"ucDNS_Domain", KX7L_AT(tPortParameters, ucDNS_Domain), K::Text, "域名解析", 38, I::HostName, L::None,
     kDnsDomainBytes},
    {"ucUserHeartbeat", KX7L_AT(tPortParameters, ucUserHeartbeat), K::Bytes, "自定义心跳包", 42},
    {"ucReserved2", KX7L_AT(tPortParameters, ucReserved2), K::Bytes, "保留", 46},
};

// The record's own fields after the port array.
constexpr tFieldRow kTailRows[] = {
    {"ucReserved1", KX7L_AT(tConfigParameters, ucReserved1), K::Bytes, "保留", 85},
    {"ucModName", KX7L_AT(tConfigParameters, ucModName), K::Text, "模块名称", 89, I::Text, L::None, kModNameBytes},
    {"ucUserPassword", KX7L_AT(tConfigParameters, ucUserPassword), K::Credential, "用户名与密码", 93},
    {"ucReserved2", KX7L_AT(tConfigParameters, ucReserved2), K::Bytes, "保留", 97},
};

#undef KX7L_AT

// What each way of setting a field needs of its bytes: an address is 4 bytes, a flag 1, a text
// leaves room for its NUL; a number or a list entry fits the field's 1, 2 or 4 bytes.
constexpr bool RowIsSound(const tFieldRow& row)
{
    // The sizes a little-endian number field may have.
    const bool number = row.uiLength == 1 || row.uiLength == 2 || row.uiLength == 4;
    switch (row.eInput)
    {
    case I::None:
        break;
    case I::Address:
        return row.eKind == K::Address && row.uiLength == 4;
    case I::Number:
        return row.eKind == K::Number && number;
    case I::List:
        return row.eKind == K::Number && number && row.eList != L::None;
    case I::Flag:
        return row.eKind == K::Number && row.uiLength == 1;
    case I::Text:
    case I::HostName:
        // The limit must leave at least one byte for the NUL, as ucModName keeps 39 of its 40
        // bytes.
        return row.eKind == K::Text && row.uiTextLimit > 0 && row.uiTextLimit < row.uiLength;
    }
    // Rows not set by name still need an Address to be 4 bytes and a Number to be 1, 2 or 4. Text,
    // Bytes and Credential rows may take any size.
    return (row.eKind != K::Address || row.uiLength == 4) && (row.eKind != K::Number || number);
}

// The rows lie end to end from `begin` and fill exactly `size` bytes, each sound.
template <std::size_t N>
constexpr bool RowsTile(const tFieldRow (&rows)[N], std::size_t begin, std::size_t size)
{
    std::size_t at = begin;
    for (const tFieldRow& row : rows)
    {
        // A gap, an overlap, an empty row or an unsound row fails the check, and so fails the
        // build.
        if (row.uiOffset != at || row.uiLength == 0 || !RowIsSound(row))
            return false;
        at += row.uiLength;
    }
    // The last row must end exactly at the span's end, so a missing trailing field also fails.
    return at == begin + size;
}

// The head rows span from the record's start up to the port array.
static_assert(RowsTile(kHeadRows, 0, offsetof(tConfigParameters, sPort)));
static_assert(RowsTile(kPortRows, 0, sizeof(tPortParameters)));
// The tail rows span from the end of the port array to the end of the 512-byte record.
static_assert(RowsTile(kTailRows, offsetof(tConfigParameters, sPort) + sizeof(tConfigParameters::sPort),
                       kRecordSize - offsetof(tConfigParameters, sPort) - sizeof(tConfigParameters::sPort)));

tRecordField MakeField(const tFieldRow& row, std::string name, std::size_t offset, std::string caption, int line,
                       int port)
{
    // The order must follow tRecordField's member order, because the result is built by aggregate
    // initialization.
    return {std::move(name), offset,    row.uiLength,    row.eKind, std::move(caption), line,
            row.eInput,      row.eList, row.uiTextLimit, port};
}

std::vector<tRecordField> BuildFields()
{
    std::vector<tRecordField> fields;
    for (const tFieldRow& row : kHeadRows)
        fields.push_back(MakeField(row, row.pszName, row.uiOffset, row.pszCaption, row.iListingLine, -1));
    for (int port = 0; port < 2; ++port)
        for (const tFieldRow& row : kPortRows)
            fields.push_back(MakeField(row, "sPort[" + std::to_string(port) + "]." + row.pszName,
                                       offsetof(tConfigParameters, sPort) +
                                           static_cast<std::size_t>(port) * sizeof(tPortParameters) + row.uiOffset,
                                       "端口" + std::to_string(port + 1) + " " + row.pszCaption,
                                       row.iListingLine + port * kPort2LineShift, port));
    for (const tFieldRow& row : kTailRows)
        fields.push_back(MakeField(row, row.pszName, row.uiOffset, row.pszCaption, row.iListingLine, -1));
    return fields;
}

std::span<const std::uint8_t> FieldBytes(const tConfigParameters& record, const tRecordField& field)
{
    // The offsets and lengths come from the table the static_asserts check.
    return record.Bytes().subspan(field.uiOffset, field.uiLength);
}

// The check byte is recognized by its offset, so only the record's ucCRC matches.
bool IsCheckByte(const tRecordField& field) { return field.uiOffset == offsetof(tConfigParameters, ucCRC); }

} // namespace

const std::vector<tRecordField>& RecordFields()
{
    // The table is built on first use, and a function-local static is initialized thread-safely.
    // The vector is const, so the pointers the lookups hand out stay valid for the program's life.
    static const std::vector<tRecordField> fields = BuildFields();
    return fields;
}

const tRecordField* FindRecordField(std::string_view name)
{
    // A linear search that needs an exact, case-sensitive match.
    for (const tRecordField& field : RecordFields())
        if (field.sName == name)
            return &field;
    return nullptr;
}

const tRecordField& RecordField(std::string_view name)
{
    if (const tRecordField* field = FindRecordField(name))
        return *field;
    throw std::logic_error("no record field " + std::string(name));
}

std::string FieldNameWithCaption(std::string_view name)
{
    const tRecordField* field = FindRecordField(name);
    // Also falls back to the bare name when the field has no caption.
    if (!field || field->sCaption.empty())
        return std::string(name);
    return std::string(name) + "（" + field->sCaption + "）";
}

std::uint32_t RecordFieldNumber(const tConfigParameters& record, const tRecordField& field)
{
    std::uint32_t value = 0;
    const auto bytes = FieldBytes(record, field);
    // Walks from the highest byte down so that the first byte ends up lowest: bytes 34 12 give
    // 0x1234, which is 4660. Bytes past the fourth are ignored.
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 4); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

void SetRecordFieldNumber(tConfigParameters& record, const tRecordField& field, std::uint32_t value)
{
    // Writes the low byte first. Bits beyond the field's size are dropped, so 0x12345 stored in a
    // 2-byte field reads back as 0x2345.
    const auto bytes = record.Bytes().subspan(field.uiOffset, std::min<std::size_t>(field.uiLength, 4));
    for (std::uint8_t& b : bytes)
    {
        b = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

void SetRecordFieldText(tConfigParameters& record, const tRecordField& field, std::span<const std::uint8_t> ansi)
{
    const auto bytes = record.Bytes().subspan(field.uiOffset, field.uiLength);
    // Zero-filling first clears any tail left by a longer old text.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    // Copies at most the length less one, so 45 bytes written into the 40-byte ucModName keep the
    // first 39, and byte 39 stays NUL. The field's uiTextLimit is not applied here.
    std::copy_n(ansi.begin(), std::min(ansi.size(), bytes.size() - 1), bytes.begin());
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
        // A text without a NUL runs to the end of the field.
        const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        return AnsiToUtf8(bytes.first(static_cast<std::size_t>(end - bytes.begin())));
    }
    case tFieldKind::Bytes:
    {
        std::string hex;
        char cell[3];
        for (const std::uint8_t b : bytes)
        {
            // Two lower-case hex digits and the NUL fill the three-byte cell.
            std::snprintf(cell, sizeof cell, "%02x", b);
            hex += cell;
        }
        return hex;
    }
    case tFieldKind::Credential:
        break;
    }
    // Credentials, and any kind not handled above, are shown as "(hidden)".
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
        if (!IsCheckByte(field) && !SameField(a, b, field))
            names.push_back(field.sName);
    return names;
}

const tRecordField* FirstDifferingField(const tConfigParameters& a, const tConfigParameters& b)
{
    for (const tRecordField& field : RecordFields())
        if (!IsCheckByte(field) && !SameField(a, b, field))
            return &field;
    return nullptr;
}

std::vector<const tRecordField*> FieldsWrittenByScope(int scope)
{
    // The network settings are one run of bytes: ucFlags, ulStaticIP, ulGatewayIP, ulSubnetMask.
    constexpr std::size_t networkBegin = offsetof(tConfigParameters, ucFlags);
    // The run ends after the subnet mask's four bytes.
    constexpr std::size_t networkEnd = offsetof(tConfigParameters, ulSubnetMask) + sizeof(tLe32);
    std::vector<const tRecordField*> fields;
    if (scope < 1 || scope > 3)
        return fields;
    for (const tRecordField& field : RecordFields())
    {
        if (IsCheckByte(field))
            continue;
        // Membership is decided by a field's first byte. Port fields lie after this run, so they
        // are never network fields.
        const bool network = field.uiOffset >= networkBegin && field.uiOffset < networkEnd;
        // Scope 1 keeps the network fields and scope 2 keeps the rest, since (scope == 1) is false
        // for 2. Any other scope has already returned empty above.
        if (scope == 3 || (scope == 1) == network)
            fields.push_back(&field);
    }
    return fields;
}

std::vector<const tRecordField*> SettableFields()
{
    std::vector<const tRecordField*> fields;
    for (const tRecordField& field : RecordFields())
        if (field.eInput != tFieldInput::None)
            fields.push_back(&field);
    return fields;
}

} // namespace kx7l
