/*
 * Builds the 99-line annotated listing of the factory record once, as UTF-8 text whose every line
 * ends in CR LF. kLines holds each line as an indent, a value kind and the literal rest.
 * BuildLayoutText writes the indent blanks, then for host-name, module-name and credential lines a
 * quoted value taken from the factory constants or the factory record, then the rest.
 * ParameterLayoutText keeps the result in a function-local static and hands out a reference to it.
 * The row order of kLines is what makes line n match row n of g_asFieldMap, and the static_assert
 * checks only the count, so inserting or dropping a row silently shifts every later mapping.
 */
#include "layout_text.h"

#include "factory_parameters.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace kx7l {
namespace {

// What stands in quotes at the start of a line whose value is a product setting. Those values are
// taken from the factory record or its constants, so the listing can never disagree with them.
enum tLineValue
{
    kPlain,       // the line is all literal text
    kHostName,    // "<host name of ucDNS_Domain>" then the literal rest
    kModuleName,  // "<module name>" then the literal rest
    kCredentials, // "<base64 text of ucUserPassword>" then the literal rest
};

// One line of the listing before assembly. Only the quoted value is produced at run time;
// everything after it is stored verbatim in sText.
struct tLayoutLine
{
    int iIndent; // leading blanks
    // Picks which product setting, if any, is quoted between the indent and sText.
    tLineValue eValue;
    std::string_view sText; // the rest of the line; trailing blanks are part of it
};

// One row per line of the listing, in order. The line structure is fixed: line n is row n of
// g_asFieldMap and the parameter editor counts the same lines.
// clang-format off
constexpr tLayoutLine kLines[] = {
    {0, kPlain, "// 参数结构, 数值仅供参考, 非内存真实数据 "}, // 1
    {0, kPlain, "tConfigParameters g_sParametersFactory[] ="}, // 2
    {0, kPlain, "{"}, // 3
    {4, kPlain, "0,          // 1Byte, ucSequenceNum,      暂未使用"}, // 4
    {4, kPlain, "0,          // 1Byte, ucCRC,              The CRC (ucCRC); 模块自动计算"}, // 5
    {4, kPlain, "0,          // 1Byte, ucVersion,          暂未使用"}, // 6
    {4, kPlain, "0x80,       // 1Byte, ucFlags,            IP获取方式, STATIC_IP-0x80 : 静态; DHCP_IP-0x00 : 路由分配; AUTO_IP-0x40(默认)"}, // 7
    {4, kPlain, "0xC0A803C8, // 4Byte, ulStaticIP,         ucFlags == STATIC_IP时有效, 静态IP地址."}, // 8
    {4, kPlain, "0xC0A80301, // 4Byte, ulGatewayIP         ucFlags == STATIC_IP时有效, 默认网关."}, // 9
    {4, kPlain, "0xFFFFFF00, // 4Byte, ulSubnetMask        ucFlags == STATIC_IP时有效, 子网掩码."}, // 10
    {4, kPlain, "1900,       // 2Byte, usLocationURLPort,  暂未使用, 默认为1900, 不可修改."}, // 11
    {4, kPlain, "0,          // 1Byte, ucPort_8,           暂未使用"}, // 12
    {4, kPlain, "0,          // 1Byte, ucEnableFlag;       |0x01: 禁止UDP广播方式设置参数, |0x02：禁止TFTP功能"}, // 13
    {0, kPlain, ""}, // 14
    {4, kPlain, "// Port Parameter Array. 360字节"}, // 15
    {4, kPlain, "{"}, // 16
    {8, kPlain, "// Parameters for Port 1 (sPort[0]), 180字节."}, // 17
    {8, kPlain, "{"}, // 18
    {12, kPlain, "115200,     // 4Byte, ulBaudRate,         串口波特率. 110 - 512000BPS "}, // 19
    {12, kPlain, "8,          // 1Byte, ucDataSize,         串口数据位长，8 "}, // 20
    {12, kPlain, "1,          // 1Byte, ucParity,           奇偶校验. None: 1, Odd: 2, Even: 3"}, // 21
    {12, kPlain, "1,          // 1Byte, ucStopBits,         停止位. ST1: 1, ST2: 2"}, // 22
    {12, kPlain, "1,          // 1Byte, ucFlowControl,      硬件流控制, None: 1（默认）,\tHardware: 3 "}, // 23
    {12, kPlain, "60,         // 2Byte, usTelnetTimeout,    默认超时时间(这个时间内接收不到服务器数据, 则断开重连)"}, // 24
    {12, kPlain, "0,          // 2Byte, usHeartbeatPeriod,  心跳包间隔时间"}, // 25
    {12, kPlain, "5001,       // 2Byte, usTelnetLocalPort,  本地端口  （端口为Server时，是模块Server端口; 端口为Client时，无关）"}, // 26
    {12, kPlain, "5001,       // 2Byte, usTelnetRemotePort, 远程端口  （端口为Client时，是模块连接远程Server的端口，端口为Server时，无关）."}, // 27
    {12, kPlain, "0xC0A80301, // 4Byte, ulRemoteIPAddr      远程IP地址（端口为Client时，是模块连接远程Server端的IP，端口为Server时，无关）."}, // 28
    {12, kPlain, "1,          // 1Byte, ucFlags             端口模式：TCP_SERVER-0x00, TCP_CLIENT-0x01（默认）, UDP_UNICAST-0x02, UDP_BROADCAST-0x03, UDP_MULTICAST-0x04"}, // 29
    {0, kPlain, ""}, // 30
    {12, kPlain, "{"}, // 31
    {16, kPlain, "0, 0    // 2Byte, ucReserved1,        保留2字节"}, // 32
    {12, kPlain, "},"}, // 33
    {0, kPlain, ""}, // 34
    {12, kPlain, "0,          // 1Byte, ucDNS_Flag,         DNS Flag"}, // 35
    {12, kPlain, "0xD043DEDE, // 4Byte, ulDNS_Server,       DNS解析服务器"}, // 36
    {12, kPlain, "{"}, // 37
    {16, kHostName, "     // 80Byte, ucDNS_Domain       待解析域名, 最长为63字节 + 17Byte,  注意: 不能以 http:// 开头"}, // 38
    {12, kPlain, "},"}, // 39
    {0, kPlain, ""}, // 40
    {12, kPlain, "{"}, // 41
    {16, kPlain, "0x00, 0x00, 0x00       // 60Byte, ucUserHeartbeat    用户自定义心跳包, 第1字节为0, 系统发5Byte MAC地址作为心跳包; 不为零则为客户自定义心跳包 "}, // 42
    {12, kPlain, "},"}, // 43
    {12, kPlain, ""}, // 44
    {12, kPlain, "{"}, // 45
    {16, kPlain, "0x00,                  // 12Byte, ucReserved2        保留12字节"}, // 46
    {12, kPlain, "},"}, // 47
    {8, kPlain, "},"}, // 48
    {0, kPlain, ""}, // 49
    {8, kPlain, "// Parameters for Port 2 (sPort[1]). 以下参数, KX7L-520一个串口的情况, 无须修改"}, // 50
    {8, kPlain, "{"}, // 51
    {12, kPlain, "115200,     // 4Byte, ulBaudRate,         串口波特率. 110 - 512000BPS "}, // 52
    {12, kPlain, "8,          // 1Byte, ucDataSize,         串口数据位长，8 "}, // 53
    {12, kPlain, "1,          // 1Byte, ucParity,           奇偶校验. None: 1, Odd: 2, Even: 3"}, // 54
    {12, kPlain, "1,          // 1Byte, ucStopBits,         停止位. ST1: 1, ST2: 2"}, // 55
    {12, kPlain, "1,          // 1Byte, ucFlowControl,      硬件流控制, None: 1（默认）,\tHardware: 3 "}, // 56
    {12, kPlain, "60,         // 2Byte, usTelnetTimeout,    默认超时时间(这个时间内接收不到服务器数据, 则断开重连)"}, // 57
    {12, kPlain, "0,          // 2Byte, usHeartbeatPeriod,  心跳包间隔时间"}, // 58
    {12, kPlain, "5001,       // 2Byte, usTelnetLocalPort,  本地端口  （端口为Server时，是模块Server端口; 端口为Client时，无关）"}, // 59
    {12, kPlain, "5001,       // 2Byte, usTelnetRemotePort, 远程端口  （端口为Client时，是模块连接远程Server的端口，端口为Server时，无关）."}, // 60
    {12, kPlain, "0xC0A80301, // 4Byte, ulRemoteIPAddr      远程IP地址（端口为Client时，是模块连接远程Server端的IP，端口为Server时，无关）."}, // 61
    {12, kPlain, "1,          // 1Byte, ucFlags             端口模式：TCP_SERVER-0x00, TCP_CLIENT-0x01（默认）, UDP_UNICAST-0x02, UDP_BROADCAST-0x03, UDP_MULTICAST-0x04"}, // 62
    {0, kPlain, ""}, // 63
    {12, kPlain, "{"}, // 64
    {16, kPlain, "0, 0    // 2Byte, ucReserved1,"}, // 65
    {12, kPlain, "},"}, // 66
    {0, kPlain, ""}, // 67
    {12, kPlain, "0,          // 1Byte, ucDNS_Flag,         DNS Flag"}, // 68
    {12, kPlain, "0xD043DEDE, // 4Byte, ulDNS_Server,       DNS解析服务器"}, // 69
    {12, kPlain, "{"}, // 70
    {16, kHostName, "     // 80Byte, ucDNS_Domain       待解析域名, 最长为63字节 + 17Byte,  注意: 不能以 http:// 开头"}, // 71
    {12, kPlain, "},"}, // 72
    {0, kPlain, ""}, // 73
    {12, kPlain, "{"}, // 74
    {16, kPlain, "0x00, 0x00, 0x00       // 60Byte, ucUserHeartbeat    用户自定义心跳包, 第1字节为0, 系统发5Byte MAC地址作为心跳包; 不为零则为客户自定义心跳包 "}, // 75
    {12, kPlain, "},"}, // 76
    {12, kPlain, ""}, // 77
    {12, kPlain, "{"}, // 78
    {16, kPlain, "0x00,                  // 12Byte, ucReserved2        保留12字节"}, // 79
    {12, kPlain, "},"}, // 80
    {8, kPlain, "},"}, // 81
    {4, kPlain, "},"}, // 82
    {0, kPlain, ""}, // 83
    {4, kPlain, "{"}, // 84
    {8, kPlain, "0x00, 0x00, 0x00, 0x0C, 0xD3, 0x23, 0x00, 0x01            // 保留8字节, 暂不使用"}, // 85
    {4, kPlain, "},"}, // 86
    {0, kPlain, ""}, // 87
    {4, kPlain, "{"}, // 88
    {8, kModuleName, "           // 40字节, ucModName          模块名"}, // 89
    {4, kPlain, "},"}, // 90
    {0, kPlain, ""}, // 91
    {4, kPlain, "{"}, // 92
    {8, kCredentials, "           // 52字节, ucUserPassword 用户名与密码, 保存为加密后的数据"}, // 93
    {4, kPlain, "},"}, // 94
    {0, kPlain, ""}, // 95
    {4, kPlain, "{"}, // 96
    {8, kPlain, "0x55, 0xAA, 0x00               // 32字节, ucReserved2        保留32字节"}, // 97
    {4, kPlain, "}"}, // 98
    {0, kPlain, "};"}, // 99
};
// clang-format on

static_assert(std::size(kLines) == kLayoutLineCount);

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The credential text as the factory record holds it (the field is NUL-padded ASCII).
std::string FactoryCredentialText()
{
    const auto& field = g_sParametersFactory.ucUserPassword;
    // If the field holds no zero byte, find returns the field's end and the whole field is taken.
    const auto end = std::find(std::begin(field), std::end(field), std::uint8_t{0});
    return std::string(std::begin(field), end);
}

std::string BuildLayoutText()
{
    std::string text;
    for (const tLayoutLine& line : kLines)
    {
        text.append(static_cast<std::size_t>(line.iIndent), ' ');
        // No default case: kPlain adds nothing, and each other kind inserts exactly one quoted
        // value before sText.
        switch (line.eValue)
        {
        case kPlain:
            break;
        case kHostName:
            // Uses the constant, not the record's ucDNS_Domain, so both port lines (38 and 71)
            // show the same text.
            text += Quoted(kFactoryHostName);
            break;
        case kModuleName:
            // The constant is used because it is UTF-8, while the record stores the name in GBK;
            // copying the record bytes would put non-UTF-8 bytes into the listing.
            text += Quoted(kFactoryModuleName);
            break;
        case kCredentials:
            // The record bytes are appended unconverted, which keeps the text valid UTF-8 only
            // while the field stays ASCII, as its comment describes.
            text += Quoted(FactoryCredentialText());
            break;
        }
        text += line.sText;
        text += "\r\n";
    }
    return text;
}

} // namespace

const std::string& ParameterLayoutText()
{
    // Built on the first call only, and C++ makes that initialisation run once even with
    // concurrent callers. The returned reference stays valid until program exit.
    static const std::string text = BuildLayoutText();
    return text;
}

} // namespace kx7l
