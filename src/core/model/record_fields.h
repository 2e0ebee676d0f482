#pragma once
// Every field of the parameter record by name, for showing a record as text or JSON, comparing two
// records field by field and telling which fields a write left as they were. Names are the
// record's own; a port's fields are written "sPort[0].ulBaudRate" (port 1) or "sPort[1]...."
// (port 2), as --set takes them. Together the fields cover all 512 bytes, each byte once.
#include "config_parameters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

enum class tFieldKind
{
    Number,     // an unsigned little-endian number of 1, 2 or 4 bytes
    Address,    // a 32-bit address, shown dotted
    Text,       // NUL-terminated ANSI text, shown as UTF-8
    Bytes,      // raw bytes, shown as hex
    Credential, // the stored user name and password: never shown
};

struct tRecordField
{
    std::string sName;
    std::size_t uiOffset = 0;
    std::size_t uiLength = 0;
    tFieldKind eKind = tFieldKind::Number;
    std::string sCaption; // what the parameter editor calls it: "模块名称", "端口1 波特率"
};

// The fields in record order.
const std::vector<tRecordField>& RecordFields();

// The field called `name`; nullptr when there is none.
const tRecordField* FindRecordField(std::string_view name);

// "ucModName（模块名称）": a field's name as messages to the user give it, with its caption; a
// name that is no field of the record comes back as it is.
std::string FieldNameWithCaption(std::string_view name);

// The shown text of one field: decimal numbers, dotted addresses, UTF-8 texts, lower-case hex for
// raw bytes and "(hidden)" for the credentials.
std::string RecordFieldText(const tConfigParameters& record, const tRecordField& field);

// The value of a Number field.
std::uint32_t RecordFieldNumber(const tConfigParameters& record, const tRecordField& field);

// Whether the field's bytes are the same in both records.
bool SameField(const tConfigParameters& a, const tConfigParameters& b, const tRecordField& field);

// The names of the fields whose bytes differ, in record order. The check byte is not among them:
// it follows the other bytes, so it differs exactly when another field does.
std::vector<std::string> DifferingFields(const tConfigParameters& a, const tConfigParameters& b);

// The fields a write with `scope` (1 network settings, 2 all but those, 3 everything) hands to the
// module and that the module then holds as written. The check byte is not among them: the module
// computes its own.
std::vector<const tRecordField*> FieldsWrittenByScope(int scope);

} // namespace kx7l
