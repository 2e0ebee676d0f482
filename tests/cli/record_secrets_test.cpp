// Every command that prints a module's record, or anything read from one, keeps the credential
// field (ucUserPassword: base64 of "user:password", no secrecy) out of what it prints unless
// --include-secrets is given: the hex record shows it zeroed, "fields" leaves it out, and neither the
// token nor the password appears anywhere on stdout or stderr.
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"

#include "tcp/tcp_frames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

// The simulated modules hold these credentials. Every output below is searched for the password
// and for the token built from it.
constexpr const char kUser[] = "fieldtech";
constexpr const char kPassword[] = "Kx7l-Secret9";
// Bytes 428 to 479 of the 512-byte record. In the 1024-character hex form that is characters 856
// to 959, which is why the offsets and sizes are doubled below.
constexpr std::size_t kCredentialOffset = 428;
constexpr std::size_t kCredentialSize = 52;

// Lowercase two-digit hex per byte, the form the outputs are searched for; "ab" gives "6162". The
// cast to unsigned char keeps bytes above 0x7f from printing as negative values.
std::string HexOf(const std::string& text)
{
    std::string hex;
    char cell[3];
    for (const char c : text)
    {
        std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(c));
        hex += cell;
    }
    return hex;
}

// Looks through everything a command printed as JSON: each "record" (hex) must hold a zero
// credential field, and each "fields" object must leave the field out. Returns how many records
// were looked at.
int CheckJson(const nlohmann::json& value, const std::string& what)
{
    // Arrays add up their items' counts. An object counts its own "record", then adds the counts
    // of its other members, so each module in a list is counted once.
    int records = 0;
    if (value.is_array())
        for (const auto& item : value)
            records += CheckJson(item, what);
    if (!value.is_object())
        return records;
    if (value.contains("record"))
    {
        const std::string hex = value["record"];
        // A 512-byte record printed as hex is 1024 characters long.
        EXPECT_EQ(hex.size(), 1024u) << what;
        EXPECT_EQ(hex.substr(2 * kCredentialOffset, 2 * kCredentialSize), std::string(2 * kCredentialSize, '0'))
            << what;
        ++records;
    }
    if (value.contains("fields"))
    {
        EXPECT_FALSE(value["fields"].contains("ucUserPassword")) << what;
    }
    for (const auto& [key, item] : value.items())
        if (key != "record")
            records += CheckJson(item, what);
    return records;
}

// One command line to run. sWhat labels every failure message for it.
struct tRecordPrinter
{
    std::string sWhat;
    std::vector<std::string> args;
    int iRecords = 0; // JSON records the output must hold (0: no JSON check)
};

TEST(CliRecordSecrets, NoCommandPrintsTheCredentialFieldUnlessAskedTo)
{
    test::tTestNet net;
    test::tTempFolder files("kx7l-record-secrets");
    const std::string passwordFile = files.File("pw", std::string(kPassword) + "\n");
    const std::string a = net.Address(1), b = net.Address(2);
    // Two modules on two addresses, with UDP answering on the second test port. The password
    // reaches the simulator through a file rather than as an argument.
    test::tSimProcess sim({"--port", net.PortText(0), "--tcp", a, "--tcp", b, "--user", kUser, "--password-file",
                           passwordFile, "--udp", "--udp-port", net.PortText(1)});
    ASSERT_TRUE(sim.IsReady());
    // The token as the credential field holds it. The loop looks for it both as text and as hex.
    const std::string token = AuthTokenText(kUser, kPassword);
    const std::vector<std::string> tcp = {"--port", net.PortText(0), "--user", kUser, "--password-file", passwordFile};
    const std::string ipFile = files.File("ips.txt", a + "\n" + b + "\n");
    const std::string fileA = files.Path("a.dat");
    const std::string fileB = files.Path("b.dat");
    const std::vector<std::string> udp = {"--broadcast",   "127.0.0.1",     "--port",
                                          net.PortText(1), "--listen-port", net.PortText(2)};

    // Takes args by value, so each entry gets its own copy with the shared options appended.
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Order matters here. "read one, saved" writes fileA before "show" reads it, b is written
    // before it is saved to fileB, and diff runs last on the two files. The /30 range covers .0 to
    // .3, so it includes a and b.
    const std::vector<tRecordPrinter> printers = {
        {"read one, JSON", with({"read", "--ip", a, "--json"}, tcp), 1},
        {"read one, table", with({"read", "--ip", a}, tcp)},
        {"read one, saved", with({"read", "--ip", a, "--json", "--save", fileA}, tcp), 1},
        {"read many, JSON", with({"read", "--ip", a, "--ip", b, "--json"}, tcp), 2},
        {"read many, side by side", with({"read", "--ip", a, "--ip", b, "--json", "--jobs", "2"}, tcp), 2},
        {"read many, from a file", with({"read", "--ip-file", ipFile, "--json"}, tcp), 2},
        {"read many, table", with({"read", "--ip", a, "--ip", b}, tcp)},
        {"show", {"show", fileA}},
        {"show, JSON", {"show", fileA, "--json"}},
        {"search, JSON", with({"search", "--range", net.Segment() + ".0/30", "--json"}, tcp)},
        {"search, CSV", with({"search", "--range", net.Segment() + ".0/30", "--csv"}, tcp)},
        {"search, fast", with({"search", "--range", net.Segment() + ".0/30", "--parallel", "4"}, tcp)},
        {"udp-search, JSON", with({"udp-search", "--json"}, udp)},
        {"udp-search, CSV", with({"udp-search", "--csv"}, udp)},
        {"write --verify", with({"write", "--ip", b, "--set", "ucModName=Line-B", "--verify"}, tcp)},
        {"write --from-first", with({"write", "--ip", a, "--ip", b, "--from-first", "--verify"}, tcp)},
        {"read the written one, saved", with({"read", "--ip", b, "--save", fileB}, tcp)},
        {"diff", {"diff", fileA, fileB}},
    };
    for (const tRecordPrinter& p : printers)
    {
        std::vector<std::string> args = p.args;
        args.insert(args.begin(), test::BinaryPath("kx7l-cli"));
        const auto r = test::RunProcess(args, 30s);
        // diff exits 1 because the files differ after the write to b. Every other command must
        // exit 0. ASSERT stops the loop, so later entries never run on files that were never
        // written.
        ASSERT_TRUE(r.iExitCode == 0 || (p.args[0] == "diff" && r.iExitCode == 1)) << p.sWhat << "\n" << r.sErr;
        for (const std::string& output : {r.sOut, r.sErr})
        {
            EXPECT_EQ(output.find(token), std::string::npos) << p.sWhat << " printed the token:\n" << output;
            EXPECT_EQ(output.find(HexOf(token)), std::string::npos) << p.sWhat << " printed the token:\n" << output;
            EXPECT_EQ(output.find(kPassword), std::string::npos) << p.sWhat << " printed the password:\n" << output;
        }
        if (p.iRecords > 0)
        {
            // With exceptions off, output that is not JSON parses to a discarded value. It is
            // reported along with the output instead of throwing.
            const auto json = nlohmann::json::parse(r.sOut, nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << p.sWhat << "\n" << r.sOut;
            // The count must match exactly. A command that prints fewer records than expected
            // fails, even if each record it did print is zeroed.
            EXPECT_EQ(CheckJson(json, p.sWhat), p.iRecords) << p.sWhat;
        }
    }

    // Asked for, the field comes as the module holds it, alone and among many: the check above
    // would see it.
    for (const auto& args : {with({"read", "--ip", a, "--json", "--include-secrets"}, tcp),
                             with({"read", "--ip", a, "--ip", b, "--json", "--include-secrets"}, tcp)})
    {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), test::BinaryPath("kx7l-cli"));
        const auto r = test::RunProcess(argv, 30s);
        ASSERT_EQ(r.iExitCode, 0) << r.sErr;
        // Finding the token's hex here shows the same search above would have caught a leak.
        EXPECT_NE(r.sOut.find(HexOf(token)), std::string::npos) << r.sOut;
    }
}

// The second module read alone must give the same JSON object as its entry in a two-module read.
TEST(CliRecordSecrets, ManyModulesCarryTheSameFieldsAsOne)
{
    test::tTestNet net;
    test::tSimProcess sim({"--port", net.PortText(), "--count", "2", "--first", net.Address(1)});
    ASSERT_TRUE(sim.IsReady());
    const std::vector<std::string> tcp = {"--port", net.PortText(), "--user", "admin", "--password", "admin"};
    std::vector<std::string> one = {test::BinaryPath("kx7l-cli"), "read", "--ip", net.Address(2), "--json"};
    one.insert(one.end(), tcp.begin(), tcp.end());
    std::vector<std::string> many = {
        test::BinaryPath("kx7l-cli"), "read", "--ip", net.Address(1), "--ip", net.Address(2), "--json"};
    many.insert(many.end(), tcp.begin(), tcp.end());

    const auto alone = test::RunProcess(one, 30s);
    const auto together = test::RunProcess(many, 30s);
    ASSERT_EQ(alone.iExitCode, 0) << alone.sErr;
    ASSERT_EQ(together.iExitCode, 0) << together.sErr;
    auto single = nlohmann::json::parse(alone.sOut);
    const auto list = nlohmann::json::parse(together.sOut);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(single.contains("fields"));
    // The list is expected in the order of the --ip options, so entry 1 is the second address.
    EXPECT_EQ(list[1]["fields"], single["fields"]);
    EXPECT_EQ(list[1]["record"], single["record"]);
    // The same keys in the same order; only the item number tells them apart.
    single["item"] = "2";
    // "item" is the one value expected to differ. Once it is set to the list's "2", the whole
    // serialized objects must be equal.
    EXPECT_EQ(list[1].dump(), single.dump());
}

} // namespace
} // namespace kx7l
