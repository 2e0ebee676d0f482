#include "exit_status.h"

namespace kx7l::cli {
namespace {

int g_iExitStatus = 0; // one command runs per process

} // namespace

void SetExitStatus(int status) { g_iExitStatus = status; }

int ExitStatus() { return g_iExitStatus; }

} // namespace kx7l::cli
