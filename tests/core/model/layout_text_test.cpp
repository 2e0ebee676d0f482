/*
 * Checks the parameter layout text that the editor shows beside the record. It verifies the line
 * count and CR LF endings, the exact content of chosen lines, the quoted product strings against
 * the factory record, and that each field map row's column and width land on the value text of its
 * line. Lines splits the text into lines, and CodePoints and Utf8 convert between UTF-8 and code
 * points so columns are compared in characters. The three tests that index into the lines first
 * assert kLayoutLineCount lines, so a short text stops the test instead of reading past the
 * vector.
 */
#include "common/ansi_text.h"
#include "model/factory_parameters.h"
#include "model/field_map.h"
#include "model/layout_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// Lines without their CR LF; index 0 is line 1. Fails the test when the text does not end in CR LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A text ending in CR LF ends the loop with start equal to size, so no empty last line is
    // added; an empty text gives no lines.
    while (start < text.size())
    {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
        {
            // The lines already split before the unterminated tail are kept and returned.
            ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Skips both bytes of the CR LF; a lone LF inside a line stays part of that line.
        start = end + 2;
    }
    return lines;
}

// The GUI places highlights by characters, so columns are counted in code points.
std::u32string CodePoints(const std::string& utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();)
    {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte alone: below 0x80 one byte, 0xF0 and up
        // four, 0xE0 and up three, anything else two.
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Masks off the lead byte's marker bits: for n = 3, 0x3F >> 2 = 0x0F keeps the low four
        // bits, so 0xE4 gives 0x4.
        char32_t cp = n == 1 ? lead : lead & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Encodes code points back to UTF-8 in one, two or three bytes. The first test relies on
// CodePoints followed by Utf8 giving back the same bytes, and the field map test uses it to print
// a highlighted span.
std::string Utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text)
    {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            // Example: 0x4E2D gives 0xE4, then 0x80 | 0x38 = 0xB8, then 0x80 | 0x2D = 0xAD.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(LayoutText, NinetyNineLinesEachEndingInCrLf)
{
    const std::string& text = ParameterLayoutText();
    // Asserted, so substr(size - 2) below never sees a text shorter than two bytes.
    ASSERT_GE(text.size(), 2U);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Counting CR and LF separately, besides splitting, catches a stray lone CR or LF that the
    // split alone would keep inside a line.
    EXPECT_EQ(std::ranges::count(text, '\r'), kLayoutLineCount);
    EXPECT_EQ(std::ranges::count(text, '\n'), kLayoutLineCount);
    const auto lines = Lines(text);
    EXPECT_EQ(static_cast<int>(lines.size()), kLayoutLineCount);
    EXPECT_EQ(Utf8(CodePoints(text)), text) << "the text is well-formed UTF-8";
}

TEST(LayoutText, LinesReadExactly)
{
    struct tCase
    {
        // Line numbers are 1-based like an editor's. The indent is the number of blanks put in
        // front of text before comparing, so tabs and trailing blanks inside text must match
        // exactly.
        int line;
        int indent;
        const char* text;
    };
    // Trailing blanks, tabs and the full-width punctuation are part of the lines.
    const tCase cases[] = {
        {1, 0, "// 参数结构, 数值仅供参考, 非内存真实数据 "},
        {2, 0, "tConfigParameters g_sParametersFactory[] ="},
        {3, 0, "{"},
        {4, 4, "0,          // 1Byte, ucSequenceNum,      暂未使用"},
        {5, 4, "0,          // 1Byte, ucCRC,              The CRC (ucCRC); 模块自动计算"},
        {7, 4,
         "0x80,       // 1Byte, ucFlags,            IP获取方式, STATIC_IP-0x80 : 静态; DHCP_IP-0x00 : "
         "路由分配; AUTO_IP-0x40(默认)"},
        {9, 4, "0xC0A80301, // 4Byte, ulGatewayIP         ucFlags == STATIC_IP时有效, 默认网关."},
        {13, 4, "0,          // 1Byte, ucEnableFlag;       |0x01: 禁止UDP广播方式设置参数, |0x02：禁止TFTP功能"},
        {14, 0, ""},
        {16, 4, "{"},
        {18, 8, "{"},
        {19, 12, "115200,     // 4Byte, ulBaudRate,         串口波特率. 110 - 512000BPS "},
        {20, 12, "8,          // 1Byte, ucDataSize,         串口数据位长，8 "},
        {23, 12, "1,          // 1Byte, ucFlowControl,      硬件流控制, None: 1（默认）,\tHardware: 3 "},
        {29, 12,
         "1,          // 1Byte, ucFlags             端口模式：TCP_SERVER-0x00, TCP_CLIENT-0x01（默认）, "
         "UDP_UNICAST-0x02, UDP_BROADCAST-0x03, UDP_MULTICAST-0x04"},
        {32, 16, "0, 0    // 2Byte, ucReserved1,        保留2字节"},
        {33, 12, "},"},
        {38, 16,
         "\"www.debian.org\"     // 80Byte, ucDNS_Domain       待解析域名, 最长为63字节 + 17Byte,  注意: "
         "不能以 http:// 开头"},
        {42, 16,
         "0x00, 0x00, 0x00       // 60Byte, ucUserHeartbeat    用户自定义心跳包, 第1字节为0, 系统发5Byte "
         "MAC地址作为心跳包; 不为零则为客户自定义心跳包 "},
        {44, 12, ""},
        {46, 16, "0x00,                  // 12Byte, ucReserved2        保留12字节"},
        {47, 12, "},"},
        {48, 8, "},"},
        {56, 12, "1,          // 1Byte, ucFlowControl,      硬件流控制, None: 1（默认）,\tHardware: 3 "},
        {62, 12,
         "1,          // 1Byte, ucFlags             端口模式：TCP_SERVER-0x00, TCP_CLIENT-0x01（默认）, "
         "UDP_UNICAST-0x02, UDP_BROADCAST-0x03, UDP_MULTICAST-0x04"},
        {65, 16, "0, 0    // 2Byte, ucReserved1,"},
        {71, 16,
         "\"www.debian.org\"     // 80Byte, ucDNS_Domain       待解析域名, 最长为63字节 + 17Byte,  注意: "
         "不能以 http:// 开头"},
        {77, 12, ""},
        {81, 8, "},"},
        {82, 4, "},"},
        {85, 8, "0x00, 0x00, 0x00, 0x0C, 0xD3, 0x23, 0x00, 0x01            // 保留8字节, 暂不使用"},
        {89, 8, "\"KX7L-520网络模块\"           // 40字节, ucModName          模块名"},
        {93, 8, "\"YWRtaW46YWRtaW4=\"           // 52字节, ucUserPassword 用户名与密码, 保存为加密后的数据"},
        {97, 8, "0x55, 0xAA, 0x00               // 32字节, ucReserved2        保留32字节"},
        {98, 4, "}"},
        {99, 0, "};"},
    };
    const auto lines = Lines(ParameterLayoutText());
    ASSERT_EQ(static_cast<int>(lines.size()), kLayoutLineCount);
    for (const tCase& c : cases)
        EXPECT_EQ(lines[c.line - 1], std::string(c.indent, ' ') + c.text) << "line " << c.line;
}

TEST(LayoutText, ProductSettingsOnTheirLinesMatchTheFactoryRecord)
{
    const auto lines = Lines(ParameterLayoutText());
    ASSERT_EQ(static_cast<int>(lines.size()), kLayoutLineCount);
    // Returns the text between the first two double quotes of a line; each of the four chosen
    // lines holds one quoted string.
    auto quoted = [](const std::string& line) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.find('"', open + 1);
        return line.substr(open + 1, close - open - 1);
    };
    EXPECT_EQ(quoted(lines[37]), AnsiToUtf8(g_sParametersFactory.sPort[0].ucDNS_Domain));
    EXPECT_EQ(quoted(lines[70]), AnsiToUtf8(g_sParametersFactory.sPort[1].ucDNS_Domain));
    EXPECT_EQ(quoted(lines[88]), AnsiToUtf8(g_sParametersFactory.ucModName));
    EXPECT_EQ(quoted(lines[92]), AnsiToUtf8(g_sParametersFactory.ucUserPassword));
}

TEST(LayoutText, EveryFieldMapRowPointsAtItsTextOnTheLine)
{
    const auto lines = Lines(ParameterLayoutText());
    ASSERT_EQ(static_cast<int>(lines.size()), kLayoutLineCount);
    // Line 89 highlights one blank past the quoted module name.
    const std::set<int> widerByOneBlank = {89};
    // Line 18 (sPort[0]) carries column 4 while its brace stands at 8; as a brace line it highlights
    // only bytes, so the column is never used.
    const std::set<int> braceOffColumn = {18};
    int valueRows = 0;
    // Row 0 is skipped, so row n describes line n (lines[n - 1]). A row of zero length has no
    // highlight and must also have zero width.
    for (int n = 1; n < kFieldMapRows; ++n)
    {
        const tFieldMap& row = g_asFieldMap[n];
        if (row.iLength == 0)
        {
            EXPECT_EQ(row.iWidth, 0) << "line " << n;
            continue;
        }
        const std::u32string line = CodePoints(lines[n - 1]);
        const auto column = static_cast<std::size_t>(row.iColumn);
        const std::size_t firstText = line.find_first_not_of(U' ');
        ASSERT_NE(firstText, std::u32string::npos) << "line " << n << " is blank";
        // Width zero with a nonzero length marks a brace line. That line highlights bytes only,
        // yet its column must still sit on the brace unless the line is listed above.
        if (row.iWidth == 0)
        {
            const std::u32string brace = line.substr(firstText);
            EXPECT_TRUE(brace == U"{" || brace == U"}," || brace == U"}") << "line " << n;
            if (!braceOffColumn.contains(n))
            {
                EXPECT_EQ(column, firstText) << "line " << n;
            }
            continue;
        }
        ++valueRows;
        const auto width = static_cast<std::size_t>(row.iWidth);
        // Asserted, so the find below and the substr in the failure message stay within the line.
        ASSERT_LE(column + width, line.size()) << "line " << n;
        EXPECT_EQ(column, firstText) << "line " << n << ": the value starts at the indentation";
        // The value runs up to the blanks before the comment.
        const std::size_t comment = line.find(U"//", column);
        ASSERT_NE(comment, std::u32string::npos) << "line " << n;
        const std::size_t valueEnd = line.find_last_not_of(U' ', comment - 1) + 1;
        const std::size_t expectedWidth = valueEnd - column + (widerByOneBlank.contains(n) ? 1 : 0);
        EXPECT_EQ(width, expectedWidth) << "line " << n << ": " << Utf8(line.substr(column, width));
    }
    // Brace rows and zero-length rows are not counted, which leaves 10 + 34 + 4 = 48 value rows.
    EXPECT_EQ(valueRows, 10 + 2 * 17 + 4) << "value lines: 10 before the ports, 17 per port, 4 after";
}

} // namespace
} // namespace kx7l
