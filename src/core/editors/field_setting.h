#pragma once
// A record field set by name from text, through the same rules the parameter editor's controls
// use, for callers without a dialog (the command line). Names are the record's own field names;
// a port's fields are written "sPort[0].ulBaudRate" (port 1) or "sPort[1]...." (port 2).
#include "model/config_parameters.h"

#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

// Sets `name` to `value`: addresses dotted (A.B.C.D), 16-bit numbers in decimal, list fields as
// one of their entry texts or the number an entry stands for, ucDNS_Flag 0 or 1, texts as typed.
// A text must fit whole: ucModName at most 39 bytes, a host name at most 63, counted in the ANSI
// code page, every character one the code page has; nothing is ever cut.
// Returns an empty string on success, else why nothing was set (naming the field and its limit).
// ucCRC is left as it is.
std::string ApplyFieldSetting(tConfigParameters& record, std::string_view name, std::string_view value);

// The names ApplyFieldSetting knows, for help texts.
std::vector<std::string> SettableFieldNames();

} // namespace kx7l
