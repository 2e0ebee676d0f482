/*
 * Checks the display texts made from coded parameter bytes: the IP method in the list and in the
 * editor, the port mode, parity, stop bit and flow control names, and the dotted form of a 32-bit
 * address. Each test walks a table of values and expected texts. A code outside the known set must
 * give an empty text, or the error text in the editor's IP method.
 */
#include "common/dotted_address.h"
#include "model/parameter_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kx7l {
namespace {

TEST(ParameterTexts, IpMethodInListsAndInTheEditor)
{
    struct tCase
    {
        std::uint8_t flags;
        const char* list;
        const char* editor;
    };
    // 0x81 and 0xFF show that bits outside the method bits make the value invalid rather than
    // being masked off.
    const tCase cases[] = {
        {0x80, "STATIC", "静态IP"}, {0x00, "DHCP", "DHCP IP"}, {0x40, "AUTO", "Auto IP"}, {0x01, "", "参数错误"},
        {0xC0, "", "参数错误"},     {0x81, "", "参数错误"},    {0xFF, "", "参数错误"},
    };
    for (const tCase& c : cases)
    {
        // int{} prints the flag as a number instead of a raw character.
        EXPECT_EQ(IpMethodListText(c.flags), c.list) << int{c.flags};
        EXPECT_EQ(IpMethodEditorText(c.flags), c.editor) << int{c.flags};
    }
}

TEST(ParameterTexts, PortCodes)
{
    using tFn = std::string (*)(std::uint8_t);
    struct tCase
    {
        const char* what;
        tFn fn;
        std::uint8_t value;
        const char* text;
    };
    // Zero and codes past the known range give an empty text; flow control knows only 1 and 3, so
    // 2 is empty too.
    const tCase cases[] = {
        {"mode", PortModeText, 0, "TCP-服务器"}, {"mode", PortModeText, 1, "TCP-客户端"},
        {"mode", PortModeText, 2, "UDP-单播"},   {"mode", PortModeText, 3, "UDP-广播"},
        {"mode", PortModeText, 4, "UDP-组播"},   {"mode", PortModeText, 5, ""},
        {"mode", PortModeText, 0xFF, ""},        {"parity", ParityText, 1, "None"},
        {"parity", ParityText, 2, "Odd"},        {"parity", ParityText, 3, "Even"},
        {"parity", ParityText, 0, ""},           {"parity", ParityText, 4, ""},
        {"stop", StopBitsText, 1, "1"},          {"stop", StopBitsText, 2, "2"},
        {"stop", StopBitsText, 0, ""},           {"stop", StopBitsText, 3, ""},
        {"flow", FlowControlText, 1, "None"},    {"flow", FlowControlText, 3, "Hardware"},
        {"flow", FlowControlText, 2, ""},        {"flow", FlowControlText, 0, ""},
        {"flow", FlowControlText, 4, ""},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.fn(c.value), c.text) << c.what << " " << int{c.value};
}

TEST(ParameterTexts, DottedAddressPutsTheMostSignificantByteFirst)
{
    // The first octet is the top byte: 0xC0A80301 splits into C0, A8, 03, 01, which is
    // 192.168.3.1.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xC0A80301U, "192.168.3.1"},    {0xC0A803C8U, "192.168.3.200"}, {0xFFFFFF00U, "255.255.255.0"},
        {0xD043DEDEU, "208.67.222.222"}, {0x00000000U, "0.0.0.0"},       {0xFFFFFFFFU, "255.255.255.255"},
        {0x0A000001U, "10.0.0.1"},       {0x7F000102U, "127.0.1.2"}, // test-net: allowed (a text made)
    };
    for (auto [address, text] : cases)
        EXPECT_EQ(DottedAddress(address), text) << std::hex << address;
}

} // namespace
} // namespace kx7l
