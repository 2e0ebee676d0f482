/*
 * Sets one field of a configuration record from text, checked according to the field's input kind:
 * address, number, list, flag, text or host name. A value that does not fit changes nothing and
 * returns BadValue. A name with no settable field returns UnknownName. ApplyFieldSetting looks the
 * field up by name and hands it to SetFieldFromText, and SettableFieldNames lists the names a
 * caller may use.
 */
#include "field_setting.h"

#include "common/ansi_text.h"
#include "common/dotted_address.h"
#include "list_rules.h"
#include "model/record_fields.h"
#include "number_rules.h"
#include "text_rules.h"

#include <algorithm>
#include <optional>

namespace kx7l {
namespace {

// Why `value` does not fit the text field `name` of at most `most` bytes in the ANSI code page,
// or "": a text is refused rather than cut, and a character the code page lacks would be stored
// as '?'.
std::string TextFitProblem(std::string_view name, std::string_view value, std::size_t most)
{
    // A round trip through the code page shows lost characters: if converting back does not give
    // the input, some character was replaced.
    const std::vector<std::uint8_t> ansi = Utf8ToAnsi(value);
    if (AnsiToUtf8(ansi) != value)
        return std::string(name) + " holds a character that the module's code page (" + AnsiCodePage() +
               ") cannot store";
    // The limit counts code-page bytes, not the UTF-8 bytes of the input.
    if (ansi.size() > most)
        return std::string(name) + " holds at most " + std::to_string(most) + " bytes in the module's code page (" +
               AnsiCodePage() + "); this is " + std::to_string(ansi.size());
    return "";
}

// A shown list text is matched first. Failing that, the value is read as a number and matched
// against the list's stored values. Either way, the index of the entry is returned.
std::optional<int> ListEntry(tEditorList list, std::string_view value)
{
    const std::vector<std::string> texts = ListTexts(list);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == value)
            return static_cast<int>(i);
    const tNumberResult number = ParseNumberBox(value, 0xFFFFFFFFu);
    if (number.eOutcome != tNumberOutcome::Stored)
        return std::nullopt;
    const auto values = ListValues(list);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == number.uiStored)
            return static_cast<int>(i);
    return std::nullopt;
}

std::string ListChoices(tEditorList list)
{
    std::string text;
    for (const std::string& entry : ListTexts(list))
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

tResult BadValue(std::string why) { return Fail(tResultKind::BadValue, std::move(why)); }

// The largest number a Number field of `bytes` bytes holds.
std::uint32_t NumberLimit(std::size_t bytes)
{
    // For example, 2 bytes give (1 << 16) - 1 = 65535. Four or more bytes give 0xFFFFFFFF
    // directly, because shifting a 32-bit one by 32 is undefined.
    return bytes >= 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * bytes)) - 1;
}

tResult SetText(tConfigParameters& record, const tRecordField& field, std::string_view text)
{
    if (std::string problem = TextFitProblem(field.sName, text, field.uiTextLimit); !problem.empty())
        return BadValue(std::move(problem));
    SetRecordFieldText(record, field, Utf8ToAnsi(text));
    return Done();
}

} // namespace

tResult ApplyFieldSetting(tConfigParameters& record, std::string_view name, std::string_view value)
{
    const tRecordField* field = FindRecordField(name);
    // A field whose input is None cannot be set, so it is reported as unknown rather than as a bad
    // value.
    if (!field || field->eInput == tFieldInput::None)
        return Fail(tResultKind::UnknownName, "unknown field " + std::string(name));
    return SetFieldFromText(record, *field, value);
}

tResult SetFieldFromText(tConfigParameters& record, const tRecordField& field, std::string_view value)
{
    switch (field.eInput)
    {
    case tFieldInput::None:
        break;
    case tFieldInput::Address:
    {
        const auto address = ParseDottedAddress(value);
        if (!address)
            return BadValue("expected an address A.B.C.D of numbers 0-255");
        SetRecordFieldNumber(record, field, *address);
        return Done();
    }
    case tFieldInput::Number:
    {
        const std::uint32_t limit = NumberLimit(field.uiLength);
        const tNumberResult number = ParseNumberBox(value, limit);
        if (number.eOutcome != tNumberOutcome::Stored)
            return BadValue("expected a number 0-" + std::to_string(limit));
        SetRecordFieldNumber(record, field, number.uiStored);
        return Done();
    }
    case tFieldInput::List:
    {
        const std::optional<int> entry = ListEntry(field.eList, value);
        if (!entry)
            return BadValue("expected one of: " + ListChoices(field.eList));
        // The record stores the list's value for the chosen entry, not the entry's index.
        SetRecordFieldNumber(record, field, ListValues(field.eList)[static_cast<std::size_t>(*entry)]);
        return Done();
    }
    case tFieldInput::Flag:
        // Only the exact texts "0" and "1" are accepted: "true", " 1" or "01" are refused.
        if (value != "0" && value != "1")
            return BadValue("expected 0 or 1");
        SetRecordFieldNumber(record, field, value == "1" ? 1 : 0);
        return Done();
    case tFieldInput::Text:
        return SetText(record, field, value);
    case tFieldInput::HostName:
    {
        // The editor takes a leading "http://" off the host name; so does a setting.
        const std::optional<std::string> bare = StripHttpPrefix(value);
        return SetText(record, field, bare ? std::string_view(*bare) : value);
    }
    }
    // Reached only from the None case, when the caller passed a field that cannot be set.
    return Fail(tResultKind::UnknownName, "unknown field " + field.sName);
}

std::vector<std::string> SettableFieldNames()
{
    std::vector<std::string> record;
    std::vector<std::string> port;
    for (const tRecordField* field : SettableFields())
    {
        // Fields with iPort below 0 belong to the whole record. Port 0's fields stand for both
        // ports under "sPort[n]." followed by the text after the first '.'. Port 1's fields are
        // skipped, so each port field is listed once.
        if (field->iPort < 0)
            record.push_back(field->sName);
        else if (field->iPort == 0)
            port.push_back("sPort[n]." + field->sName.substr(field->sName.find('.') + 1));
    }
    // The record-wide names come first, then the port names.
    record.insert(record.end(), port.begin(), port.end());
    return record;
}

} // namespace kx7l
