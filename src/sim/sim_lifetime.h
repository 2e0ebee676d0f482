#pragma once
// The virtual modules belong to the process that started them (a test, a script, a shell): when
// that process ends, however it ends, the modules end with it and free their addresses.

namespace kx7l::sim {

// Asks the kernel to send SIGTERM to this process when its parent ends. False when the parent
// has already gone (this process was handed to another one before the request took hold): the
// caller then stops at once.
bool EndWithParent();

} // namespace kx7l::sim
