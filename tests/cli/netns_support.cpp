#include "netns_support.h"

namespace kx7l::test {
namespace {

// Exit status of the set-up when the namespace lacks what it needs: the test skips.
constexpr int kCannotSetUp = 77;

// It first makes sure it is in a fresh namespace (only a loopback link), then builds the veth
// pair. The peer end gets no address, so each broadcast is delivered here once.
constexpr const char* kSetUp = R"SH(
SIM="$1"; CLI="$2"; shift 2
links=$(ip -o link show | wc -l)
if [ "$links" != "1" ]; then echo "not in a fresh network namespace ($links links)" >&2; exit 77; fi
{ ip link set lo up &&
  ip link add kx7l0 type veth peer name kx7l1 &&
  ip addr add 10.231.0.1/24 dev kx7l0 &&
  ip link set kx7l0 up && ip link set kx7l1 up &&
  ip route add default via 10.231.0.2 dev kx7l0; } ||
  { echo "cannot make a veth pair with an address and a default route here" >&2; exit 77; }
SIM_OUT=$(mktemp)
trap 'rm -f "$SIM_OUT"' EXIT
start_sim() {
  "$SIM" "$@" > "$SIM_OUT" &
  SIM_PID=$!
  i=0
  while ! grep -q '"event":"ready"' "$SIM_OUT"; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then echo "kx7l-sim did not come up" >&2; cat "$SIM_OUT" >&2; kill $SIM_PID; exit 1; fi
    sleep 0.05
  done
}
stop_sim() { kill $SIM_PID; wait $SIM_PID; }
)SH";

// The way in: `unshare -n` as root, `unshare -rn` (a user namespace of our own) otherwise.
std::vector<std::string> NamespacePrefix(std::string& why)
{
    for (const auto& prefix : {std::vector<std::string>{"unshare", "-n"}, std::vector<std::string>{"unshare", "-rn"}})
    {
        std::vector<std::string> probe = {"/usr/bin/env"};
        probe.insert(probe.end(), prefix.begin(), prefix.end());
        probe.insert(probe.end(), {"ip", "-o", "link", "show"});
        const auto r = RunProcess(probe, std::chrono::seconds(10));
        if (r.iExitCode == 0)
            return prefix;
        why += "`" + prefix[0] + " " + prefix[1] + " ip link`: exit " + std::to_string(r.iExitCode) + " " + r.sErr;
    }
    return {};
}

} // namespace

tNamespaceRun RunInNetworkNamespace(const std::string& script, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout)
{
    tNamespaceRun run;
    const auto prefix = NamespacePrefix(run.sWhy);
    if (prefix.empty())
    {
        run.bSkipped = true;
        run.sWhy = "network namespaces cannot be made here (needs unshare and iproute2's ip, and the right to make "
                   "a namespace): " +
                   run.sWhy;
        return run;
    }
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.insert(argv.end(),
                {"/bin/sh", "-c", std::string(kSetUp) + script, "sh", BinaryPath("kx7l-sim"), BinaryPath("kx7l-cli")});
    argv.insert(argv.end(), args.begin(), args.end());
    run.result = RunProcess(argv, timeout);
    if (run.result.iExitCode == kCannotSetUp)
    {
        run.bSkipped = true;
        run.sWhy = "the namespace cannot be set up here: " + run.result.sErr;
    }
    return run;
}

} // namespace kx7l::test
