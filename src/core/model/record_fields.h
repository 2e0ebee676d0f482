#pragma once
// The one table of the parameter record's fields. Each row says where a field lies (offset and
// size), how it is shown (kind), what the parameter editor calls it (caption), which line of the
// annotated layout listing shows its value, and how a text given for it is read (--set, the
// inventory files, the plans). Showing a record as text or JSON, comparing records, telling which
// fields a write left as they were, setting a field by name and pointing the listing at a changed
// field all read this table, so a new field is one row here (and its editor control).
//
// Names are the record's own; a port's fields are written "sPort[0].ulBaudRate" (port 1) or
// "sPort[1]...." (port 2). Together the fields cover all 512 bytes, each byte once.
#include "config_parameters.h"

#include <cstddef>
#include <cstdint>
#include <span>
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

// How a text given for a field is read when it is set by name.
enum class tFieldInput
{
    None,     // not set by name
    Address,  // dotted A.B.C.D
    Number,   // a decimal number that fits the field
    List,     // one of the entries of the field's list, by text or by the number it stands for
    Flag,     // 0 or 1
    Text,     // ANSI text of at most uiTextLimit bytes
    HostName, // the same, less a leading "http://"
};

// The fixed value lists of the record's list fields (the parameter editor's list boxes). Entry k
// of a list stands for value k of editors/list_rules.h's ListValues.
enum class tValueList
{
    None,
    IpMethod,    // the record's ucFlags
    BaudRate,    // the port's ulBaudRate
    DataSize,    // ucDataSize
    Parity,      // ucParity
    StopBits,    // ucStopBits
    FlowControl, // ucFlowControl
    PortMode,    // the port's ucFlags
};

struct tRecordField
{
    std::string sName;
    std::size_t uiOffset = 0;
    std::size_t uiLength = 0;
    tFieldKind eKind = tFieldKind::Number;
    std::string sCaption; // what the parameter editor calls it: "模块名称", "端口1 波特率"
    // The line of the layout listing (counted from 1, as ParameterLayoutText() and g_asFieldMap
    // count) that shows the field's value.
    int iListingLine = 0;
    tFieldInput eInput = tFieldInput::None;
    tValueList eList = tValueList::None;
    std::size_t uiTextLimit = 0; // Text and HostName: the most ANSI bytes taken
    int iPort = -1;              // 0 or 1 for a port's field, -1 for the record's own
};

// The fields in record order.
const std::vector<tRecordField>& RecordFields();

// The field called `name`; nullptr when there is none. This is the one place a name is resolved:
// every caller that takes a field by name (the command line, inventory files, plans, the journal,
// the virtual module's faults) comes here, and an unknown name is refused, never guessed.
const tRecordField* FindRecordField(std::string_view name);

// The field called `name`, for names written in the program itself (the editor's control table);
// an unknown one is a programming error and throws std::logic_error.
const tRecordField& RecordField(std::string_view name);

// "ucModName（模块名称）": a field's name as messages to the user give it, with its caption; a
// name that is no field of the record comes back as it is.
std::string FieldNameWithCaption(std::string_view name);

// The shown text of one field: decimal numbers, dotted addresses, UTF-8 texts, lower-case hex for
// raw bytes and "(hidden)" for the credentials.
std::string RecordFieldText(const tConfigParameters& record, const tRecordField& field);

// The value of a Number or Address field (its little-endian bytes).
std::uint32_t RecordFieldNumber(const tConfigParameters& record, const tRecordField& field);
// Stores `value` in a Number or Address field, as many low bytes as the field has.
void SetRecordFieldNumber(tConfigParameters& record, const tRecordField& field, std::uint32_t value);
// Zero-fills a Text field, then stores at most its size less one byte of `ansi`, so it always
// ends in a NUL.
void SetRecordFieldText(tConfigParameters& record, const tRecordField& field, std::span<const std::uint8_t> ansi);

// Whether the field's bytes are the same in both records.
bool SameField(const tConfigParameters& a, const tConfigParameters& b, const tRecordField& field);

// The names of the fields whose bytes differ, in record order. The check byte is not among them:
// it follows the other bytes, so it differs exactly when another field does.
std::vector<std::string> DifferingFields(const tConfigParameters& a, const tConfigParameters& b);

// The field of the first byte where `a` and `b` differ, the check byte aside; nullptr when no
// other byte differs.
const tRecordField* FirstDifferingField(const tConfigParameters& a, const tConfigParameters& b);

// The fields a write with `scope` (1 network settings, 2 all but those, 3 everything) hands to the
// module and that the module then holds as written. The check byte is not among them: the module
// computes its own.
std::vector<const tRecordField*> FieldsWrittenByScope(int scope);

// The fields that can be set by name, in record order.
std::vector<const tRecordField*> SettableFields();

} // namespace kx7l
