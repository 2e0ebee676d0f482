// Writes the seed corpora of the fuzz harnesses (corpus/<harness>/) from real frames: the same
// builders the tool and the virtual module use make them, so each seed starts the fuzzer inside
// the accepted input. Run it again after a frame layout changes:
//   cmake --build build --target fuzz_make_seeds && build/bin/fuzz_make_seeds tests/fuzz/corpus
#include "common/ansi_text.h"
#include "common/base64.h"
#include "model/factory_parameters.h"
#include "model/record_fields.h"
#include "serial/dle_frame.h"
#include "serial/isp_frame.h"
#include "serial/serial_commands.h"
#include "sim_module.h"
#include "tcp/tcp_frames.h"
#include "udp/codec.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kx7l;
namespace fs = std::filesystem;
using tBytes = std::vector<std::uint8_t>;

namespace {

// Set once by main from its single argument before any seeder runs; every path Seed writes is
// joined under it, so calling a seeder earlier would write relative to an empty root.
fs::path g_root;

// Writes one corpus file at <root>/<harness>/<name>, creating the folder first, so a harness
// folder exists as soon as its first seed is written; a file of the same name is replaced, because
// the stream opens it for writing with truncation.
void Seed(const std::string& harness, const std::string& name, const tBytes& bytes)
{
    fs::create_directories(g_root / harness);
    std::ofstream(g_root / harness / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters as bytes with no terminating NUL, so Text("abc") is three bytes.
tBytes Text(std::string_view text) { return {text.begin(), text.end()}; }

// Concatenates the parts in order, and empty parts add nothing: Join({{1}, Text("ab")}) gives 1,
// 'a', 'b'.
tBytes Join(std::initializer_list<tBytes> parts)
{
    tBytes out;
    for (const tBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes the leading `length` bytes of the object as it lies in memory; callers pass a wire length
// such as kTcpReadReplyLength to keep only that many, which must not exceed sizeof(T).
template <typename T>
tBytes BytesOf(const T& value, std::size_t length = sizeof(T))
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    return {p, p + length};
}

// A length byte, then the text, matching how tFuzzInput::ShortPiece reads a piece: Piece("200")
// gives 3, '2', '0', '0'. The length is cast to one byte, so a text here must stay within 255
// bytes for its length byte to match.
tBytes Piece(std::string_view text) { return Join({{static_cast<std::uint8_t>(text.size())}, Text(text)}); }

// Built on the first call as a function-local static and shared after that; its sInfo supplies
// both the read reply and the parameter record copied into the write command.
const sim::tSimModule& Module()
{
    constexpr std::uint32_t kAddress = 0x7F00000A; // test-net: allowed (a module in memory)
    static const sim::tSimModule module = sim::MakeSimModule(kAddress, 0, kFactoryUserName, kFactoryPassword);
    return module;
}

void TcpSeeds()
{
    // Each tcp_reply seed is two leading bytes followed by a reply cut to its wire length.
    const tBytes read = BytesOf(MakeReadReply(Module().sInfo), kTcpReadReplyLength);
    Seed("tcp_reply", "read_reply", Join({{0, 7}, read}));
    Seed("tcp_reply", "read_reply_bytewise", Join({{0, 0}, read}));
    Seed("tcp_reply", "status_ok", Join({{1, 3}, BytesOf(MakeStatusReply(TCP_STATUS_OK), kTcpStatusReplyLength)}));
    Seed("tcp_reply", "status_auth", Join({{4, 9}, BytesOf(MakeStatusReply(TCP_STATUS_AUTH), kTcpStatusReplyLength)}));
    Seed("tcp_reply", "short_read", Join({{0, 5}, BytesOf(MakeStatusReply(TCP_STATUS_OK), kTcpStatusReplyLength)}));

    // A command carrying the given credentials, cut to the plain command length.
    const auto plain = [](std::uint16_t command, const char* user, const char* password) {
        return BytesOf(MakePlainCommand(command, user, password), kTcpPlainCommandLength);
    };
    // The length field is raised to the full command length so that the kRecordSize bytes copied
    // into ucData are part of what is sent.
    tTcpCommand write = MakePlainCommand(CMD_WRITE_PARAMETERS, kFactoryUserName, kFactoryPassword);
    write.usLength.Set(kTcpFullCommandLength);
    write.ucParamSelect = 3;
    write.ucSaveFactory = 1;
    std::memcpy(write.ucData, &Module().sInfo.sParameters, kRecordSize);
    // The begin command announces a 3-byte file and its check value; the data block that follows
    // in the upload seed carries exactly those 3 bytes.
    tTcpCommand begin = MakePlainCommand(CMD_WEBFILE_BEGIN, kFactoryUserName, kFactoryPassword);
    begin.usLength.Set(kTcpBeginCommandLength);
    begin.ulFileLength.Set(3);
    begin.ulFileCrc.Set(0x352441C2); // CRC-32 of "abc"
    tTcpCommand block = MakePlainCommand(CMD_DATA_BLOCK, kFactoryUserName, kFactoryPassword);
    block.usLength.Set(kTcpFullCommandLength);
    std::memcpy(block.ucData, "abc", 3);
    Seed("sim_request", "read", plain(CMD_READ_PARAMETERS, kFactoryUserName, kFactoryPassword));
    // Credentials other than the factory ones, so the refused request is also seeded.
    Seed("sim_request", "read_wrong_token", plain(CMD_READ_PARAMETERS, "admin", "nimda"));
    Seed("sim_request", "write_then_read",
         Join({BytesOf(write, kTcpFullCommandLength), plain(CMD_READ_PARAMETERS, kFactoryUserName, kFactoryPassword)}));
    Seed("sim_request", "upload",
         Join({BytesOf(begin, kTcpBeginCommandLength), BytesOf(block, kTcpFullCommandLength)}));
    Seed("sim_request", "reset_and_factory",
         Join({plain(CMD_FACTORY_RESET, kFactoryUserName, kFactoryPassword),
               plain(CMD_RESET, kFactoryUserName, kFactoryPassword)}));
    Seed("sim_request", "bad_length", {0x02, 0x00, 0x10, 0x00});
}

void UdpSeeds()
{
    std::array<std::uint8_t, kUdpPacketBufferSize> out{};
    const std::array<std::uint8_t, 6> none{};
    const std::array<std::uint8_t, 6> mac{0x02, 0x4B, 0x37, 0x4C, 0x00, 0x0A};
    const std::array<std::uint8_t, kUdpKeySize> key{};
    const auto record = std::span<const std::uint8_t, kRecordSize>(
        reinterpret_cast<const std::uint8_t*>(&g_sParametersFactory), kRecordSize);
    // The maker call in the argument runs before the lambda body, so `out` already holds the fresh
    // packet when its first `length` bytes are copied.
    const auto packet = [&](int length) { return tBytes(out.begin(), out.begin() + length); };
    Seed("udp_codec", "search_all", packet(CmdMake_ReadParameters_1(UDP_MODE_ALL, 1, none, key, out)));
    Seed("udp_codec", "search_one", packet(CmdMake_ReadParameters_1(UDP_MODE_ONE, 1, mac, key, out)));
    Seed("udp_codec", "write_all", packet(CmdMake_WriteParameters_1(UDP_MODE_ALL, 3, 1, none, record, out)));
    Seed("udp_codec", "write_one", packet(CmdMake_WriteParameters_1(UDP_MODE_ONE, 1, 2, mac, record, out)));
    const std::array<std::uint8_t, 12> serial{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Seed("udp_codec", "reply", packet(UdpMakeSearchReply(mac, serial, 102, record, out)));
    // Copies the first 100 bytes of whatever `out` last held, which is the search reply built just
    // above, so this line must stay after that one.
    Seed("udp_codec", "reply_cut", packet(100));
}

void TextSeeds()
{
    // The base64 seeds cover encoder output, a padded text, raw binary bytes and a text containing
    // a character outside the alphabet.
    Seed("base64", "credentials", Text(Base64Encode(Text("admin:admin"))));
    Seed("base64", "padded", Text("YWRtaW46YQ=="));
    Seed("base64", "binary", {0x00, 0x10, 0xFF, 0x80, 0x7F});
    Seed("base64", "foreign", Text("YW*t"));

    const std::vector<std::uint8_t> name = Utf8ToAnsi(kFactoryModuleName);
    Seed("ansi_text", "module_name_gbk", Join({{40}, name}));
    Seed("ansi_text", "utf8_name", Join({{12}, Text("模块-一号")}));
    // Drops the last byte of the converted module name.
    Seed("ansi_text", "cut_lead_byte", Join({{8}, tBytes(name.begin(), name.end() - 1)}));
    Seed("ansi_text", "not_gbk", {20, 0x81, 0x20, 0xFF, 0xFE, 0x1B, 0x5B, 0x32, 0x4A});
    Seed("ansi_text", "nul_inside", Join({{16}, Text("X7L-"), {0, 0xA3, 0xBF}}));
}

void SettingsSeeds()
{
    // A leading 0 is followed by eleven length-prefixed values, and a leading 1 by one
    // settings-file text; the eleven values line up position by position across values, odd_values
    // and comma_password.
    Seed("settings_values", "values",
         Join({{0},
               Piece("127.0.0"), // test-net: allowed (a value to parse)
               Piece("true"),
               Piece("127.0.0.1"),
               Piece("200"),
               Piece("32768"),
               Piece("1048576"),
               Piece("8"),
               Piece("0x80000000"),
               Piece("1"),
               Piece("admin"),
               Piece("admin")}));
    Seed("settings_values", "odd_values",
         Join({{0},
               Piece("256.1"),
               Piece("yes"),
               Piece("1.2.3"),
               Piece("-1"),
               Piece("0x"),
               Piece("99999999999"),
               Piece("0"),
               Piece("0xFFFFFFFF"),
               Piece("7"),
               Piece("用户"),
               Piece("p a=ss")}));
    Seed("settings_values", "ini_file",
         Join({{1},
               Text("[TcpSearch]\nSegment=127.0.0\nSearchSegment=true\n[Udp]\nRemoteIP=127.0.0.1\n" // test-net: allowed
                    "[KX7L-520%20FS%20Maker]\nParameter\\MaxFiles=50\nParameter\\FlashAddress=0x8017000\n"
                    "[Module]\nUserName=admin\nPassword=\"a b\"\n")}));
    Seed("settings_values", "ini_odd",
         Join({{1}, Text("[General]\nx=@ByteArray(\\0)\n[TcpSearch]\nSegment=1,2,3\n[Udp]\nRemoteIP=\"\\x1b\"\n")}));
    // A comma makes the settings file's reader see a list; the password must still read back whole,
    // from a file written by hand and through a write and a fresh read.
    Seed("settings_values", "comma_password_file", Join({{1}, Text("[Module]\nUserName=ad,min\nPassword=a,b,,c\n")}));
    Seed("settings_values", "comma_password",
         Join({{0},
               Piece("127,0,0"),
               Piece("true"),
               Piece("127.0.0.1"),
               Piece("200"),
               Piece("32768"),
               Piece("1048576"),
               Piece("8"),
               Piece("0x80000000"),
               Piece("1"),
               Piece("ad,min"),
               Piece("a,b,,c")}));
}

// The selector byte of a field: its index among the field table's settable fields.
std::uint8_t FieldSelector(std::string_view name)
{
    // The same settable-field list that the field-setting harness indexes; that harness takes its
    // first byte modulo this list's size, so returning the index itself picks the same field again
    // as long as there are at most 256 fields.
    const std::vector<const tRecordField*> fields = SettableFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->sName == name)
            return static_cast<std::uint8_t>(i);
    // A name that is not settable stops the seed run, rather than writing a seed that would pick
    // some other field.
    throw std::logic_error("no settable field " + std::string(name));
}

void FieldSeeds()
{
    const auto seed = [](const char* seedName, const char* field, std::string_view value) {
        // The selector byte, then the value with no length byte, because the harness takes every
        // remaining byte as the value.
        Seed("field_setting", seedName, Join({{FieldSelector(field)}, Text(value)}));
    };
    seed("static_ip", "ulStaticIP", "192.168.1.20");
    seed("module_name", "ucModName", "KX7L-520网络模块-7");
    seed("ip_method", "ucFlags", "STATIC");
    seed("baud", "sPort[1].ulBaudRate", "115200");
    seed("local_port", "sPort[0].usTelnetLocalPort", "23");
    seed("dns_domain", "sPort[1].ucDNS_Domain", "http://example.org");
    seed("bad_number", "sPort[0].usHeartbeatPeriod", "70000");
    seed("dns_flag", "sPort[0].ucDNS_Flag", "1");
    // The field-setting check reads each octet by its decimal value, so "045" must stand for 45.
    seed("leading_zeros", "sPort[0].ulRemoteIPAddr", "127.000.000.045"); // test-net: allowed, a record value
}

// A kind byte, a count of name pieces, then the piece numbers; only kind 0 adds contents, as a
// two-byte little-endian length and then the bytes. "<html>home</html>" is 17 bytes, giving 17, 0.
tBytes WebEntry(std::uint8_t kind, tBytes name, tBytes contents = {})
{
    tBytes out{kind, static_cast<std::uint8_t>(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    if (kind == 0)
    {
        out.push_back(static_cast<std::uint8_t>(contents.size()));
        out.push_back(static_cast<std::uint8_t>(contents.size() >> 8));
        out.insert(out.end(), contents.begin(), contents.end());
    }
    return out;
}

void WebSeeds()
{
    // Name pieces: 11 "index", 12 "404", 13 ".html", 0 "a", 1 "b", 9 "页".
    const tBytes index = WebEntry(0, {11, 13}, Text("<html>home</html>"));
    const tBytes notFound = WebEntry(0, {12, 13}, Text("<html>404</html>"));
    Seed("webimage", "two_pages", Join({{0x08}, index, notFound}));
    Seed("webimage", "sub_folder",
         Join({{0x88},
               index,
               notFound,
               WebEntry(1, {0}),
               WebEntry(0, {1, 13}, Text("b")),
               WebEntry(2, {}),
               WebEntry(0, {9}, Text("页"))}));
    // Links are listed and never followed: one to the folder above, one to a file outside.
    Seed("webimage", "folder_link", Join({{0x10}, index, notFound, WebEntry(4, {1, 1})}));
    Seed("webimage", "file_link", Join({{0x08}, index, notFound, WebEntry(3, {0, 13})}));
    Seed("webimage", "missing_404", Join({{0x08}, index, WebEntry(5, {0})}));
}

void SerialSeeds()
{
    // The command byte and a zero byte go ahead of the data, and then BuildDleFrame wraps the
    // whole reply.
    const auto reply = [](std::uint8_t command, const tBytes& data) {
        return BuildDleFrame(Join({{command, 0x00}, data}));
    };
    Seed("dle_frame", "read_serial", Join({{3}, reply(SERIAL_CMD_READ_SERIAL, {0x00, 0xC2, 0x01, 0x00, 8, 1, 1, 1})}));
    Seed("dle_frame", "doubled", Join({{9}, reply(SERIAL_CMD_READ_STATE, {0x10, 0x10, 0x03})}));
    Seed("dle_frame", "request", Join({{1}, BuildDleFrame(SerialRequest(SERIAL_CMD_READ_INFO, SERIAL_INFO_NAME))}));
    Seed("dle_frame", "noise_then_frame", Join({{0}, {0x10, 0x03, 0x55}, reply(SERIAL_CMD_RESET, {})}));

    // Five leading bytes, the domain, then zeros up to kDnsSize, so this name ends in a NUL,
    // unlike the all-'w' field further down.
    tBytes dns = {1, 8, 8, 8, 8};
    const tBytes domain = Text("www.example.org");
    dns.insert(dns.end(), domain.begin(), domain.end());
    dns.resize(serial_reply::kDnsSize, 0);
    // The first byte picks the command by its index in the serial_replies harness's kReads list (0
    // serial, 1 port, 2 network, 3 DNS, 6 info, 7 state). The second byte gives the item as 1 plus
    // the byte modulo 5, so {6, 1} asks for item 2 and {6, 4} for item 5.
    Seed("serial_replies", "serial", Join({{0, 0}, reply(SERIAL_CMD_READ_SERIAL, {0x80, 0x25, 0, 0, 8, 1, 1, 1})}));
    Seed("serial_replies", "port",
         Join({{1, 0}, reply(SERIAL_CMD_READ_PORT, {1, 0, 23, 0, 0x10, 0x27, 1, 0, 0, 127, 60, 0, 10, 0})}));
    Seed("serial_replies", "network",
         Join({{2, 0},
               reply(SERIAL_CMD_READ_NETWORK, {1, 20, 1, 168, 192, 0, 255, 255, 255, 1, 1, 168, 192, 0, 0, 0, 0})}));
    Seed("serial_replies", "dns", Join({{3, 0}, reply(SERIAL_CMD_READ_DNS, dns)}));
    tBytes fullDomain = {1, 8, 8, 8, 8};
    fullDomain.resize(serial_reply::kDnsSize, 'w'); // no NUL in the whole field
    Seed("serial_replies", "dns_without_nul", Join({{3, 0}, reply(SERIAL_CMD_READ_DNS, fullDomain)}));
    Seed("serial_replies", "info_name",
         Join({{6, 1}, reply(SERIAL_CMD_READ_INFO, Join({Utf8ToAnsi(kFactoryModuleName), {0}}))}));
    Seed("serial_replies", "info_mac", Join({{6, 4}, reply(SERIAL_CMD_READ_INFO, {0x02, 0x4B, 0x37, 0x4C, 0, 10})}));
    Seed("serial_replies", "state_short", Join({{7, 0}, reply(SERIAL_CMD_READ_STATE, {})}));

    const tBytes snMac = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x02, 0x4B, 0x37, 0x4C, 0, 10};
    // The ISP harness reads a command byte and then a seed, with a payload limit of 1 + 4 * seed:
    // 40 allows 161 bytes, enough for the 19-byte reply payload.
    Seed("isp_frame", "sn_mac_request", Join({{ISP_CMD_GET_SN_MAC, 40}, BuildIspFrame(ISP_CMD_GET_SN_MAC, tBytes{})}));
    Seed("isp_frame", "sn_mac_reply",
         Join({{ISP_CMD_GET_SN_MAC | kIspReplyBit, 40}, BuildIspFrame(ISP_CMD_GET_SN_MAC | kIspReplyBit, snMac)}));
    tBytes announce(kIspAnnounceSize, 0);
    announce[4] = 0x00;
    announce[5] = 0x04; // 1024 bytes
    Seed("isp_frame", "noise_announce_ack",
         Join({{ISP_CMD_ANNOUNCE_FIRMWARE, 200},
               {0xA5, 0x01, 0xFF},
               BuildIspFrame(ISP_CMD_ANNOUNCE_FIRMWARE, announce),
               BuildIspFrame(ISP_CMD_DATA | kIspReplyBit, tBytes{ISP_ACK})}));
    // Seed 255 allows 1021 bytes, so the 600-byte chunk fits within the reader's limit.
    Seed("isp_frame", "data_chunk", Join({{ISP_CMD_DATA, 255}, BuildIspFrame(ISP_CMD_DATA, tBytes(600, 0xA5))}));
}

} // namespace

int main(int argc, char** argv)
{
    // The program needs exactly one argument, the corpus folder; anything else prints usage and
    // exits with 2 before any file is written.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // The seeders run only after g_root is set; each one writes only its own harness folders.
    TcpSeeds();
    UdpSeeds();
    TextSeeds();
    SettingsSeeds();
    FieldSeeds();
    WebSeeds();
    SerialSeeds();
    std::printf("seeds written under %s\n", g_root.c_str());
    return 0;
}
