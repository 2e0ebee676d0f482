#pragma once
// A record field set by name from text, through the same rules the parameter editor's controls
// use, for callers without a dialog (the command line, inventory files, plans). Which fields can be
// set and how each reads its text is the field table's (model/record_fields.h); a port's fields are
// written "sPort[0].ulBaudRate" (port 1) or "sPort[1]...." (port 2).
#include "common/result.h"
#include "model/config_parameters.h"

#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

// Sets `name` to `value`: addresses dotted (A.B.C.D), numbers in decimal, list fields as one of
// their entry texts or the number an entry stands for, flags 0 or 1, texts as typed. A text must
// fit whole: ucModName at most 39 bytes, a host name at most 63, counted in the ANSI code page,
// every character one the code page has; nothing is ever cut.
// Done, or UnknownName for a name that is no settable field, or BadValue with why nothing was set
// (naming the field and its limit). ucCRC is left as it is; on any failure the record is untouched.
tResult ApplyFieldSetting(tConfigParameters& record, std::string_view name, std::string_view value);

struct tRecordField;

// The same for one row of the field table, read the way its eInput says; what ApplyFieldSetting
// does once it has found the row. Only the row's own bytes are ever written.
tResult SetFieldFromText(tConfigParameters& record, const tRecordField& field, std::string_view value);

// The names ApplyFieldSetting knows, for help texts: the record's own, then a port's as
// "sPort[n].ulBaudRate".
std::vector<std::string> SettableFieldNames();

} // namespace kx7l
