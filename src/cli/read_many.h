#pragma once
// `read` over many modules (--ip repeated, --ip-file) with up to --jobs of them at once: each read
// is the one-module read exactly, the modules come out in the order given (with --json each as the
// one-module form prints it, its credential field zeroed unless `includeSecrets`), and every
// module that could not be read is named on stderr with the reason (exit 1); --json lists it in
// its place with its "error".
#include "tcp_options.h"

#include <string>
#include <vector>

namespace kx7l::cli {

int RunReadMany(std::vector<std::string> ips, const std::string& ipFile, int jobs, tTcpOptions& tcp, bool json,
                bool includeSecrets);

} // namespace kx7l::cli
