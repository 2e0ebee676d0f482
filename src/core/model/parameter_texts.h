#pragma once
// The text forms in which the tool shows the coded fields of a record.
#include <cstdint>
#include <string>

namespace kx7l {

// Record ucFlags in the module lists: "STATIC", "DHCP", "AUTO", or empty for any other value.
std::string IpMethodListText(std::uint8_t flags);
// Record ucFlags in the editor and serial pages: "静态IP", "DHCP IP", "Auto IP", else "参数错误".
std::string IpMethodEditorText(std::uint8_t flags);
// Port ucFlags 0..4: "TCP-服务器" ... "UDP-组播"; empty for any other value.
std::string PortModeText(std::uint8_t flags);
std::string ParityText(std::uint8_t parity);           // 1..3: "None", "Odd", "Even"
std::string StopBitsText(std::uint8_t stopBits);       // 1, 2: "1", "2"
std::string FlowControlText(std::uint8_t flowControl); // 1: "None", 3: "Hardware"

} // namespace kx7l
