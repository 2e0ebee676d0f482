#pragma once
// A network namespace of the test's own, for sending a real 255.255.255.255 broadcast: only a
// loopback link and a veth pair with an address and a default route, so nothing can leave the
// machine. The script runs inside it with /bin/sh.
#include "support/child_process.h"

#include <chrono>
#include <string>
#include <vector>

namespace kx7l::test {

struct tNamespaceRun
{
    bool bSkipped = false; // no namespace could be made or set up here; sWhy says why
    std::string sWhy;
    tProcessResult result;
};

// Runs `script` in a new network namespace (`unshare -n` as root, `unshare -rn` otherwise). Before
// it runs, the namespace is set up and these are defined:
//   $SIM, $CLI        paths of kx7l-sim and kx7l-cli;
//   start_sim ARGS    starts kx7l-sim with ARGS in the background and waits until it is ready;
//                     its event lines go to the file $SIM_OUT;
//   stop_sim          stops it again.
// `args` are the script's "$1", "$2", ...
tNamespaceRun RunInNetworkNamespace(const std::string& script, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout);

} // namespace kx7l::test
