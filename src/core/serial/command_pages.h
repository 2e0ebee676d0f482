#pragma once
// How the serial command pages show the values of the commands and read them back: the items of
// their combo boxes, which item a decoded value selects, what a selected item is sent as, the
// texts of the connection state, the number limits of the boxes and the checks of the texts.
// Plain functions, so the desktop tool, the CLI and the tests agree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx7l {

// The text a combo box shows when a decoded value has no item.
inline constexpr const char kNoSuchItemText[] = "参数错误";
// The box of a write whose input does not pass.
inline constexpr const char kBadInputText[] = "参数错误！";

inline constexpr std::array<const char*, 1> kDataBitsItems = {"8"};
inline constexpr std::array<const char*, 3> kParityItems = {"None", "Odd", "Even"};
inline constexpr std::array<const char*, 2> kStopBitsItems = {"1", "2"};
inline constexpr std::array<const char*, 2> kFlowItems = {"None", "Hardware"};

// ComboBox8 before the first read, and the items each read puts in.
inline constexpr std::array<const char*, 5> kPortModeDesignItems = {"TCP-Server", "TCP-Client", "UDP-Unicast",
                                                                    "UDP-Broadcast", "UDP-Multicast"};
inline constexpr std::array<const char*, 5> kPortModeItems = {"TCP-服务器", "TCP-客户端", "UDP-单播", "UDP-广播",
                                                              "UDP-组播"};
// ComboBox15 before the first read, and the items each read puts in.
inline constexpr std::array<const char*, 3> kAddressModeDesignItems = {"静态IP", "DHCP", "AUTO"};
inline constexpr std::array<const char*, 3> kAddressModeItems = {"静态IP", "DHCP IP", "Auto IP"};

// The rate list is model/baud_rates.h's kBaudRates, item k showing rate k in decimal.

// The item a decoded value selects, or nothing (the box then shows kNoSuchItemText).
std::optional<std::size_t> BaudRateItem(std::uint32_t baudRate);
std::optional<std::size_t> DataBitsItem(std::uint8_t dataBits);
std::optional<std::size_t> ParityItem(std::uint8_t parity);        // 1, 2, 3
std::optional<std::size_t> StopBitsItem(std::uint8_t stopBits);    // 1, 2
std::optional<std::size_t> FlowItem(std::uint8_t flow);            // 1, 3
std::optional<std::size_t> PortModeItem(std::uint8_t mode);        // 0 … 4
std::optional<std::size_t> AddressModeItem(std::uint8_t readMode); // 1 static, 0 DHCP, 2 automatic

// What a selected item is sent as.
std::uint8_t ParityCode(std::size_t item);      // 1, 2, 3
std::uint8_t StopBitsCode(std::size_t item);    // 1, 2
std::uint8_t FlowCode(std::size_t item);        // 1, 3
std::uint8_t AddressModeCode(std::size_t item); // 0x80, 0x00, 0x40

// The text of a connection state, or nothing for a state without one (the box keeps its text).
std::optional<std::string> ConnectionStateText(std::uint8_t state);

// The number boxes: when a text is not empty and its value reaches `limit`, the text becomes
// limit - 1 in decimal; otherwise nothing changes.
inline constexpr unsigned kPortNumberLimit = 65536;
inline constexpr unsigned kAddressNumberLimit = 256;
std::optional<std::string> ClampedNumberText(std::string_view text, unsigned limit);

// A domain may not begin with "http:" (its first five characters).
bool DomainStartsWithHttp(std::string_view text);
inline constexpr const char kDomainHttpText[] = "参数错误！DNS域名中不可包含：http://";

// Four address boxes and the 32-bit value (first box = most significant byte).
std::uint32_t AddressFromParts(const std::array<unsigned, 4>& parts);
std::array<unsigned, 4> AddressParts(std::uint32_t address);

// Six bytes as the module-information page shows them: two upper-case digits and a space each.
std::string SixBytesText(std::span<const std::uint8_t, 6> bytes);

} // namespace kx7l
