// `--set FIELD=VALUE` on a record. A refused value leaves the record as it was; a taken one
// changes only the bytes of its own field, reads back as the number or text it stands for, and
// taking it twice changes nothing more.
//
// Input: a field selector (an index into the field table's settable fields), then the value.
#include "common/ansi_text.h"
#include "editors/field_setting.h"
#include "editors/list_rules.h"
#include "editors/text_rules.h"
#include "fuzz_support.h"
#include "model/factory_parameters.h"
#include "model/record_fields.h"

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

void CheckTaken(const tConfigParameters& record, const tRecordField& field, std::string_view value)
{
    const std::uint32_t stored = field.eKind == tFieldKind::Text ? 0 : RecordFieldNumber(record, field);
    switch (field.eInput)
    {
    case tFieldInput::Number:
    case tFieldInput::Flag:
        FUZZ_CHECK(IsDecimal(value, stored));
        break;
    case tFieldInput::List:
    {
        // An entry's text, or the decimal number of the value an entry stands for.
        const auto values = ListValues(field.eList);
        const auto texts = ListTexts(field.eList);
        bool entry = false;
        for (std::size_t i = 0; i < values.size(); ++i)
            entry = entry || (values[i] == stored && (texts[i] == value || IsDecimal(value, stored)));
        FUZZ_CHECK(entry);
        break;
    }
    case tFieldInput::Address:
    {
        // Four decimal numbers, each read as the decimal number it shows.
        std::size_t start = 0;
        for (int octet = 0; octet < 4; ++octet)
        {
            const std::size_t dot = octet < 3 ? value.find('.', start) : value.size();
            FUZZ_CHECK(dot != std::string_view::npos);
            FUZZ_CHECK(IsDecimal(value.substr(start, dot - start), (stored >> (24 - 8 * octet)) & 0xFFu));
            start = dot + 1;
        }
        break;
    }
    case tFieldInput::Text:
    case tFieldInput::HostName:
    {
        const std::span<const std::uint8_t> bytes =
            std::span<const std::uint8_t>(BytesOf(record), kRecordSize).subspan(field.uiOffset, field.uiLength);
        // The host name loses a leading "http://" in any letter case, as in the editor.
        const std::optional<std::string> bare =
            field.eInput == tFieldInput::HostName ? StripHttpPrefix(value) : std::nullopt;
        const std::string_view typed = bare ? std::string_view(*bare) : value;
        const std::vector<std::uint8_t> converted = Utf8ToAnsi(typed);
        const std::vector<std::uint8_t> kept = FieldBytes(bytes);
        // The field ends in a NUL and holds what was typed, whole where it fits.
        FUZZ_CHECK(bytes.back() == 0);
        FUZZ_CHECK(kept.size() <= converted.size() && std::equal(kept.begin(), kept.end(), converted.begin()));
        if (converted.size() < bytes.size() && std::find(converted.begin(), converted.end(), 0) == converted.end())
            FUZZ_CHECK(kept.size() == converted.size());
        FUZZ_CHECK(fuzz::IsValidUtf8(AnsiToUtf8(bytes)));
        break;
    }
    case tFieldInput::None:
        FUZZ_CHECK(false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<const tRecordField*> fields = SettableFields();
    fuzz::tFuzzInput in(data, size);
    const tRecordField& field = *fields[in.Byte() % fields.size()];
    const std::string& name = field.sName;
    const std::string value(in.Text(in.Rest()));

    tConfigParameters record = g_sParametersFactory;
    const tResult problem = ApplyFieldSetting(record, name, value);
    if (!problem)
    {
        FUZZ_CHECK(std::memcmp(&record, &g_sParametersFactory, kRecordSize) == 0);
        return 0;
    }
    FUZZ_CHECK(record.ucCRC == g_sParametersFactory.ucCRC);
    // Only the field's own bytes change.
    for (std::size_t i = 0; i < kRecordSize; ++i)
        if (i < field.uiOffset || i >= field.uiOffset + field.uiLength)
            FUZZ_CHECK(BytesOf(record)[i] == BytesOf(g_sParametersFactory)[i]);
    CheckTaken(record, field, value);

    tConfigParameters twice = record;
    FUZZ_CHECK(ApplyFieldSetting(twice, name, value).Ok());
    FUZZ_CHECK(std::memcmp(&twice, &record, kRecordSize) == 0);
    return 0;
}
