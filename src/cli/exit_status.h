#pragma once
// How a command hands its exit status to main: the command's callback (run by the parser) records
// what its Run function returned, and main returns that once parsing is done. 0 all done, 1 an
// operation failed on some module, 2 bad arguments or a refused input, 130 stopped by SIGINT.
namespace kx7l::cli {

void SetExitStatus(int status);
// 0 until a command sets another.
int ExitStatus();

} // namespace kx7l::cli
