// `--set FIELD=VALUE` on a record. A refused value leaves the record as it was; a taken one
// changes only the bytes of its own field, reads back as the number or text it stands for, and
// taking it twice changes nothing more.
//
// Input: a field selector, a port selector, then the value.
#include "common/ansi_text.h"
#include "editors/field_setting.h"
#include "editors/text_rules.h"
#include "fuzz_support.h"
#include "model/factory_parameters.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kx7l;

namespace {

const std::uint8_t* BytesOf(const tConfigParameters& record) { return reinterpret_cast<const std::uint8_t*>(&record); }

// Whether `text` is one to many decimal digits whose value is `expected`.
bool IsDecimal(std::string_view text, std::uint32_t expected)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::uint64_t value = 0;
    for (const char c : text)
    {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return value == expected;
}

// The text in a NUL-padded field, as bytes up to its NUL.
std::vector<std::uint8_t> FieldBytes(std::span<const std::uint8_t> field)
{
    return {field.begin(), std::find(field.begin(), field.end(), 0)};
}

void CheckTaken(const tConfigParameters& record, std::string_view field, int port, std::string_view value)
{
    const tPortParameters& p = record.sPort[port < 0 ? 0 : port];
    if (field.starts_with("us"))
    {
        const std::uint16_t stored = field == "usTelnetTimeout"     ? p.usTelnetTimeout.Get()
                                     : field == "usHeartbeatPeriod" ? p.usHeartbeatPeriod.Get()
                                     : field == "usTelnetLocalPort" ? p.usTelnetLocalPort.Get()
                                                                    : p.usTelnetRemotePort.Get();
        FUZZ_CHECK(IsDecimal(value, stored));
    }
    else if (field == "ulStaticIP" || field == "ulGatewayIP" || field == "ulSubnetMask" || field == "ulRemoteIPAddr" ||
             field == "ulDNS_Server")
    {
        const std::uint32_t stored = field == "ulStaticIP"       ? record.ulStaticIP.Get()
                                     : field == "ulGatewayIP"    ? record.ulGatewayIP.Get()
                                     : field == "ulSubnetMask"   ? record.ulSubnetMask.Get()
                                     : field == "ulRemoteIPAddr" ? p.ulRemoteIPAddr.Get()
                                                                 : p.ulDNS_Server.Get();
        // Four decimal numbers, each read as the decimal number it shows.
        std::size_t start = 0;
        for (int octet = 0; octet < 4; ++octet)
        {
            const std::size_t dot = octet < 3 ? value.find('.', start) : value.size();
            FUZZ_CHECK(dot != std::string_view::npos);
            FUZZ_CHECK(IsDecimal(value.substr(start, dot - start), (stored >> (24 - 8 * octet)) & 0xFFu));
            start = dot + 1;
        }
    }
    else if (field == "ucModName" || field == "ucDNS_Domain")
    {
        const bool name = field == "ucModName";
        const std::span<const std::uint8_t> bytes =
            name ? std::span<const std::uint8_t>(record.ucModName) : std::span<const std::uint8_t>(p.ucDNS_Domain);
        // The host name loses a leading "http://" in any letter case, as in the editor.
        const std::optional<std::string> bare = name ? std::nullopt : StripHttpPrefix(value);
        const std::string_view typed = bare ? std::string_view(*bare) : value;
        const std::vector<std::uint8_t> converted = Utf8ToAnsi(typed);
        const std::vector<std::uint8_t> kept = FieldBytes(bytes);
        // The field ends in a NUL and holds what was typed, whole where it fits.
        FUZZ_CHECK(bytes.back() == 0);
        FUZZ_CHECK(kept.size() <= converted.size() && std::equal(kept.begin(), kept.end(), converted.begin()));
        if (converted.size() < bytes.size() && std::find(converted.begin(), converted.end(), 0) == converted.end())
            FUZZ_CHECK(kept.size() == converted.size());
        FUZZ_CHECK(fuzz::IsValidUtf8(AnsiToUtf8(bytes)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> names = SettableFieldNames();
    fuzz::tFuzzInput in(data, size);
    std::string name = names[in.Byte() % names.size()];
    const std::uint8_t portByte = in.Byte();
    int port = -1;
    std::string field = name;
    if (name.starts_with("sPort[n]."))
    {
        port = portByte & 1;
        field = name.substr(9);
        name = "sPort[" + std::to_string(port) + "]." + field;
    }
    const std::string value(in.Text(in.Rest()));

    tConfigParameters record = g_sParametersFactory;
    const std::string problem = ApplyFieldSetting(record, name, value);
    if (!problem.empty())
    {
        FUZZ_CHECK(std::memcmp(&record, &g_sParametersFactory, kRecordSize) == 0);
        return 0;
    }
    FUZZ_CHECK(record.ucCRC == g_sParametersFactory.ucCRC);
    // Only one field's bytes change: the longest field is the 80-byte host name.
    std::size_t first = kRecordSize, last = 0;
    for (std::size_t i = 0; i < kRecordSize; ++i)
        if (BytesOf(record)[i] != BytesOf(g_sParametersFactory)[i])
        {
            first = std::min(first, i);
            last = i;
        }
    FUZZ_CHECK(first == kRecordSize || last - first < 80);
    CheckTaken(record, field, port, value);

    tConfigParameters twice = record;
    FUZZ_CHECK(ApplyFieldSetting(twice, name, value).empty());
    FUZZ_CHECK(std::memcmp(&twice, &record, kRecordSize) == 0);
    return 0;
}
