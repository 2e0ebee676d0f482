// Upload benchmark: an 86,016-byte firmware to 10 virtual modules on loopback, as the firmware
// update runs it (no window: WaitMs pumps nothing). It prints ratios against floors measured in
// the same run, never bare times to compare across machines:
//
//   floor     43 exchanges (the begin frame and 42 blocks) x the loopback round trip of one
//             2124-byte frame answered by 8 bytes, between two plain blocking sockets
//   per poll  what one WaitMs(1) takes here: every receive poll of the channel starts with one
//
// Run: build/bin/kx7l-upload-bench [--port P]   (inside a loopback-only namespace, as every trial)
#include "sim/sim_process.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_upload.h"

#include "common/dialog_seam.h"
#include "common/wait_ms.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tClock = std::chrono::steady_clock;
using tMs = std::chrono::duration<double, std::milli>;

constexpr int kModules = 10;
// The exchange count is not derived from this constant: it comes from image.BlockCount() once the
// image is made.
constexpr std::size_t kFirmwareLength = 86016;

// Sorts its own copy and picks the upper middle for an even count, e.g. four samples give index 2,
// the third smallest; no samples give 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A stream recv may return fewer bytes than asked, so it loops until `count` bytes have arrived; 0
// (peer closed) or an error returns false with the bytes read so far left in `out`.
bool ReadAll(int fd, std::uint8_t* out, std::size_t count)
{
    std::size_t got = 0;
    while (got < count)
    {
        const ssize_t n = ::recv(fd, out + got, count - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The loopback round trip of one 2124-byte frame answered by an 8-byte reply, in ms (median).
double FrameRoundTripMs(int rounds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // `at` has port 0, so bind takes any free loopback port; getsockname then writes that port
    // back into `at`, which connect uses below.
    socklen_t size = sizeof at;
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    // The peer answers each complete 2124-byte frame with 8 bytes, for `rounds` frames or until
    // the client closes and ReadAll fails.
    std::thread peer([listener, rounds] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<std::uint8_t> frame(2124);
        // Only the first byte is 8, the rest are zero; the client never looks at the reply's
        // content.
        const std::uint8_t reply[8] = {8};
        for (int i = 0; i < rounds && ReadAll(fd, frame.data(), frame.size()); ++i)
            ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    // Without TCP_NODELAY, Nagle's algorithm could hold the tail of the 2124-byte frame until an
    // ACK arrives, adding that wait to every measured round.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<std::uint8_t> frame(2124, 0x5A);
    std::uint8_t reply[8];
    std::vector<double> times;
    // A failed reply read ends the loop early, so `times` can hold fewer than `rounds` samples;
    // the median uses whatever was gathered.
    for (int i = 0; i < rounds; ++i)
    {
        const auto start = tClock::now();
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (!ReadAll(fd, reply, sizeof reply))
            break;
        times.push_back(tMs(tClock::now() - start).count());
    }
    ::close(fd);
    // The client socket is closed first: if the peer still waits for a frame, its ReadAll then
    // sees end-of-stream and returns, so the join cannot hang.
    peer.join();
    ::close(listener);
    return Median(times);
}

// What one WaitMs(1) takes on this machine, in ms (median).
double WaitMsOneMs()
{
    std::vector<double> times;
    // 200 samples; the median keeps a few long scheduler delays from setting the per-poll figure.
    for (int i = 0; i < 200; ++i)
    {
        const auto start = tClock::now();
        kx7l::WaitMs(1);
        times.push_back(tMs(tClock::now() - start).count());
    }
    return Median(times);
}

// Quiet dialogs: the benchmark answers the factory-settings question with yes.
class tYesDialogs final : public kx7l::tDialogSeam
{
public:
    void ShowMessage(const std::string&, const std::string& text, kx7l::tMessageIcon) override
    {
        // Messages go to stderr so the report on stdout stays as printed below.
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    // Every yes/no question is answered yes, the factory-settings one included, so the upload
    // never stops to ask.
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    int port = 23691;
    // Only the exact form `--port P` as the sole arguments is read; anything else keeps 23691.
    if (argc == 3 && std::string(argv[1]) == "--port")
        port = std::stoi(argv[2]);
    kx7l::test::tSimProcess sim(
        {"--port", std::to_string(port), "--count", std::to_string(kModules), "--first", "127.0.0.110"});
    if (!sim.IsReady())
    {
        std::fprintf(stderr, "kx7l-upload-bench: kx7l-sim did not start\n");
        return 1;
    }
    tYesDialogs dialogs;
    // Stays installed for the whole upload and is removed with InstallDialogs(nullptr) once it
    // returns.
    kx7l::InstallDialogs(&dialogs);

    kx7l::tPlainBulkPage page;
    page.channel.usPort = static_cast<std::uint16_t>(port);
    page.channel.boxes[kx7l::tTcpBox::Edit56] = "50";
    page.channel.boxes[kx7l::tTcpBox::Edit57] = "50";
    kx7l::tBulkSettings settings;
    settings.sUserName = settings.sPassword = "admin";
    for (int i = 0; i < kModules; ++i)
        settings.rows.push_back({"127.0.0." + std::to_string(110 + i), true});
    std::vector<std::uint8_t> bytes(kFirmwareLength);
    // The byte value wraps at 256, e.g. i = 37 gives 259, stored as 3: deterministic content that
    // is not one repeated byte.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    const kx7l::tUploadImage image = kx7l::MakeUploadImage(bytes);

    std::vector<double> moduleMs;
    tClock::time_point moduleStart;
    // One start time is shared by all modules, so each measured time is right only when a module's
    // ModuleDone follows its own ModuleStarted.
    page.onProgress = [&](const kx7l::tBulkEvent& e) {
        if (e.eKind == kx7l::tBulkEventKind::ModuleStarted)
            moduleStart = tClock::now();
        if (e.eKind == kx7l::tBulkEventKind::ModuleDone)
            moduleMs.push_back(tMs(tClock::now() - moduleStart).count());
    };

    // Both floors are measured in this process just before the upload, so the ratios compare
    // figures from the same machine and moment.
    const double roundTrip = FrameRoundTripMs(500);
    const double onePoll = WaitMsOneMs();
    const auto start = tClock::now();
    const kx7l::tBulkCounts counts = kx7l::UploadToSelectedRows(page, kx7l::tUploadKind::Firmware, image, settings);
    const double totalMs = tMs(tClock::now() - start).count();
    kx7l::InstallDialogs(nullptr);

    // The begin frame plus one exchange per block: 42 blocks give 43.
    const int exchanges = 1 + static_cast<int>(image.BlockCount());
    const double module = Median(moduleMs);
    // For example, 43 exchanges at a 0.05 ms round trip give a 2.15 ms floor; a 21.5 ms module
    // would print ratio 10.0.
    const double floor = exchanges * roundTrip;
    std::printf("upload of %zu bytes (%d exchanges per module) to %d virtual modules: %u done, %u failed\n",
                kFirmwareLength, exchanges, kModules, counts.uiSuccesses, counts.uiFailures);
    std::printf("  whole run                      %8.1f ms (%.1f ms per module)\n", totalMs, totalMs / kModules);
    std::printf("  one module (median)            %8.2f ms\n", module);
    std::printf("  floor: %d x %.4f ms round trip %8.2f ms   ratio %.1f\n", exchanges, roundTrip, floor,
                module / floor);
    // The share is exchanges × one poll over the module's median, e.g. 43 × 1.06 ms = 45.6 ms of a
    // 60 ms module prints 76%.
    std::printf("  %d x WaitMs(1) (%.3f ms each)  %8.2f ms   share of a module's time %.0f%%\n", exchanges, onePoll,
                exchanges * onePoll, 100.0 * exchanges * onePoll / module);
    std::printf("  the rest (send, readiness polls, the module's work, connect) %.2f ms per module\n",
                module - exchanges * onePoll);
    // Any failed module makes the benchmark exit 1, whatever the times.
    return counts.uiFailures == 0 ? 0 : 1;
}
