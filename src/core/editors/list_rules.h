#pragma once
// The record side of the editor's list boxes and check boxes. Each list stands for a fixed set
// of values; entry k of the list stores value k. A stored value that no entry stands for shows as
// "参数错误" and stays in the record until the user picks an entry.
#include "model/config_parameters.h"
#include "model/record_fields.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

// The lists themselves belong to the field table: each list field names its list there.
using tEditorList = tValueList;

// Shown in a list box whose stored value is none of its entries.
inline constexpr const char kBadValueText[] = "参数错误";

// The values the entries stand for, in entry order.
std::span<const std::uint32_t> ListValues(tEditorList list);
// The entry texts, in entry order (UTF-8).
std::vector<std::string> ListTexts(tEditorList list);

// The field that holds `list`'s value: the record's ucFlags for IpMethod, else port `port`'s (0 or 1)
// field of that list.
const tRecordField& ListField(tEditorList list, int port);

// The entry standing for the record's value, or -1 when none does. `port` is 0 or 1 and is
// ignored for IpMethod.
int ListEntryOf(const tConfigParameters& record, tEditorList list, int port);

// Stores the value of entry `entry`; an entry outside the list (typed text, "参数错误") stores
// nothing and returns false.
bool ApplyListEntry(tConfigParameters& record, tEditorList list, int port, int entry);

// The baud-rate warning: entries before "1200" and after "512000" are rates the module does
// not support, and so is a typed rate that is no entry at all (-1).
bool BaudRateNeedsWarning(int entry);
inline constexpr const char kBaudRateWarning[] = "KX7L-520模块不支持该波特率，设置后通信将可能出现错误。";

// The DNS check box of a port: 1 when checked, 0 when not.
void SetDnsFlag(tConfigParameters& record, int port, bool checked);

// Bit 0 of ucEnableFlag: UDP configuration of the module disabled. Other bits are kept.
bool UdpSettingDisabled(const tConfigParameters& record);
void SetUdpSettingDisabled(tConfigParameters& record, bool disabled);
inline constexpr const char kUdpDisableWarning[] = "UDP参数设置禁止用选项已选中，保存设置后，本工具中UDP搜索模块功能将"
                                                   "失效，需通过Web页开启或通过TCP方式修改参数来开启。";

} // namespace kx7l
