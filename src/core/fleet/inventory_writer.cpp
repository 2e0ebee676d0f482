/*
 * Builds the text of an inventory file from the records of found modules, so that planning against
 * that file finds nothing to change. SettingTomlValue turns one record field into a TOML value
 * only when setting that value again on a copy of the record gives back the same field; for list
 * fields with named entries, NamedList makes it write the entry text rather than the number.
 * InventoryText gathers these values for each module and field and picks, for each field, the
 * value most modules share as a default. It then writes [search], [defaults] and one [[module]]
 * each, listing only the values that differ, plus keep entries and notes for values no setting can
 * express.
 */
#include "inventory_writer.h"

#include "editors/field_setting.h"
#include "editors/list_rules.h"
#include "model/module_info.h"
#include "model/record_fields.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kx7l {
namespace {

// The list whose entry texts a field is best written with; nothing for plain numbers and for lists
// whose entries are their numbers ("9600", "8").
std::optional<tEditorList> NamedList(const tRecordField& field)
{
    // Only list-input fields can have named entries; every other field returns nothing here and is
    // written as a plain integer.
    if (field.eInput != tFieldInput::List)
        return std::nullopt;
    const auto values = ListValues(field.eList);
    const auto texts = ListTexts(field.eList);
    // One entry whose text differs from its number is enough to treat the whole list as named; a
    // baud list whose texts are "9600" for 9600 and so on matches every entry and returns nothing.
    for (std::size_t i = 0; i < values.size() && i < texts.size(); ++i)
        if (texts[i] != std::to_string(values[i]))
            return field.eList;
    return std::nullopt;
}

// Whether setting `text` on a copy of `record` leaves the field as the record holds it.
bool RoundTrips(const tConfigParameters& record, const std::string& field, const std::string& text)
{
    // The trial runs on a copy, so the caller's record is never changed; a refused setting, or one
    // that leaves the field different from the record, counts as no round trip.
    tConfigParameters trial = record;
    return ApplyFieldSetting(trial, field, text).Ok() && SameSetting(trial, record, field);
}

std::string Key(const std::string& field)
{
    // TOML bare keys take only letters, digits, '_' and '-': "ucModName" stays bare, while
    // "sPort[0].ulBaudRate" is quoted so its dot and brackets are not read as table syntax.
    const bool bare = std::all_of(field.begin(), field.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    return bare ? field : TomlString(field);
}

} // namespace

std::string TomlString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (byte < 0x20 || byte == 0x7F)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        }
        else
            out += c;
    }
    return out + "\"";
}

std::optional<std::string> SettingTomlValue(const tConfigParameters& record, const std::string& field)
{
    const tRecordField* f = FindRecordField(field);
    if (!f)
        return std::nullopt;
    if (f->eKind == tFieldKind::Number)
    {
        if (const auto list = NamedList(*f))
        {
            const auto values = ListValues(*list);
            const auto texts = ListTexts(*list);
            const std::uint32_t value = RecordFieldNumber(record, *f);
            // The first entry that carries the record's number and also round-trips is the one
            // written.
            for (std::size_t i = 0; i < values.size() && i < texts.size(); ++i)
                if (values[i] == value && RoundTrips(record, field, texts[i]))
                    return TomlString(texts[i]);
            // A stored code that no entry stands for gives nothing, and InventoryText then writes
            // a note for it instead of a setting.
            return std::nullopt;
        }
        const std::string number = std::to_string(RecordFieldNumber(record, *f));
        return RoundTrips(record, field, number) ? std::optional(number) : std::nullopt;
    }
    const std::string text = RecordFieldText(record, *f);
    return RoundTrips(record, field, text) ? std::optional(TomlString(text)) : std::nullopt;
}

std::string InventoryText(const std::vector<tFoundModule>& modules, const std::vector<std::string>& segments,
                          const std::vector<std::string>& ranges, const std::vector<std::string>& comment)
{
    const std::vector<std::string>& fields = InventoryFieldNames();
    // values[module][field]: the TOML value, or nothing.
    std::vector<std::vector<std::optional<std::string>>> values(modules.size());
    for (std::size_t m = 0; m < modules.size(); ++m)
        for (const std::string& field : fields)
            values[m].push_back(SettingTomlValue(modules[m].sInfo.sParameters, field));

    // The value most modules share, when at least two do. A static address is each module's own.
    std::map<std::string, std::string> defaults;
    for (std::size_t f = 0; f < fields.size(); ++f)
    {
        if (fields[f] == "ulStaticIP")
            continue;
        // Counts are kept in first-seen order and max_element returns the first largest one, so on
        // a tie the value met first in module order wins: A, B, B, A gives A:2, B:2, and A is
        // chosen.
        std::vector<std::pair<std::string, std::size_t>> counts;
        for (std::size_t m = 0; m < modules.size(); ++m)
        {
            if (!values[m][f])
                continue;
            auto it =
                std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == *values[m][f]; });
            if (it == counts.end())
                counts.emplace_back(*values[m][f], 1);
            else
                ++it->second;
        }
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // A value held by one module only never becomes a default, so a fleet of one module gets
        // an empty [defaults].
        if (most != counts.end() && most->second >= 2)
            defaults[fields[f]] = most->first;
    }

    std::string text;
    for (const std::string& line : comment)
        text += "# " + line + "\n";
    text += "\n[search]\n";
    auto list = [](const std::vector<std::string>& items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i == 0 ? "" : ", ") + TomlString(items[i]);
        return out + "]";
    };
    // Segments are always written, as "segments = []" when there are none; ranges only appear when
    // some are given.
    text += "segments = " + list(segments) + "\n";
    if (!ranges.empty())
        text += "ranges = " + list(ranges) + "\n";
    text += "\n[defaults]\n";
    // Defaults are written in InventoryFieldNames order, not in the map's alphabetical order, so
    // they match the order of the module sections.
    for (const std::string& field : fields)
        if (const auto d = defaults.find(field); d != defaults.end())
            text += Key(field) + " = " + d->second + "\n";
    for (std::size_t m = 0; m < modules.size(); ++m)
    {
        const tModuleInfo& info = modules[m].sInfo;
        const tModuleRowTexts row = ModuleRowTexts(info, m);
        text += "\n[[module]]\n";
        text += "mac = " + TomlString(row.sMac) + "  # at " + modules[m].sAddress + ", serial number " +
                row.sSerialNumber + ", firmware " + row.sFirmwareVersion + "\n";
        std::vector<std::string> keep;
        std::string notes;
        for (std::size_t f = 0; f < fields.size(); ++f)
        {
            const auto d = defaults.find(fields[f]);
            // When this module's value cannot be written but a default exists for the field, the
            // field goes into keep so the default does not overwrite what the module holds.
            if (!values[m][f])
            {
                const tRecordField& field = *FindRecordField(fields[f]);
                notes += "# " + fields[f] + " holds " + TomlString(RecordFieldText(info.sParameters, field)) +
                         ", which no setting stands for: left as it is\n";
                if (d != defaults.end())
                    keep.push_back(fields[f]);
                continue;
            }
            // A value equal to the default is left out; only the differences are written under the
            // module.
            if (d == defaults.end() || d->second != *values[m][f])
                text += Key(fields[f]) + " = " + *values[m][f] + "\n";
        }
        if (!keep.empty())
            text += "keep = " + list(keep) + "\n";
        text += notes;
    }
    return text;
}

} // namespace kx7l
