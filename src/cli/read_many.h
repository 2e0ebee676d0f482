#pragma once
// `read` over many modules (--ip repeated, --ip-file) with up to --jobs of them at once: each read
// is the one-module read exactly, the modules come out in the order given, and every module that
// could not be read is named on stderr (exit 1).
#include "tcp_options.h"

#include <string>
#include <vector>

namespace kx7l::cli {

int RunReadMany(std::vector<std::string> ips, const std::string& ipFile, int jobs, tTcpOptions& tcp, bool json);

} // namespace kx7l::cli
