#pragma once
// The tool is ending: closing the main window asks every running operation to stop at once, not
// after the address, module or block it is on. It is one flag for the whole process, because once
// it is set nothing in the process has a future: WaitMs stops waiting, the socket waits give up,
// and the long operations (the TCP search, the parameter writes, the uploads) leave their loops at
// their next check without showing the boxes they end with.
//
// A search's stop button is something else: it lets the search finish the address it is probing
// and show its summary (g_bSearching).
namespace kx7l {

// Sets the flag. Safe from a signal handler and from any thread.
void RequestStop() noexcept;

bool StopRequested() noexcept;

// Clears the flag. Only tests need it: they close a window and go on in the same process.
void ClearStopRequest() noexcept;

} // namespace kx7l
