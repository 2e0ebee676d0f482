#pragma once
// Text that came from outside (a module's name, a file name) shown where one line is expected: a
// terminal, a list cell, a log line. Control characters would act instead of showing: ESC starts
// terminal sequences that clear the screen or retitle the window, CR and LF forge lines, BEL rings.
// They are shown as visible escapes instead; everything else stays as it is.
#include <string>
#include <string_view>

namespace kx7l {

// `text` with every control character as a visible escape:
//   C0 controls and DEL    "\x1B", "\x07", "\x0D", "\x0A", ...
//   C1 controls            "\u009B", ... (U+0080 to U+009F)
//   line and paragraph separators "\u2028", "\u2029" (they break lines as LF does)
//   a byte that is not part of valid UTF-8 "\xFF", ... so the result is always valid UTF-8.
// Backslashes are left alone.
std::string EscapeControls(std::string_view text);

// The same for a text of several lines that we made ourselves (a message): line ends ("\r\n" or
// "\n") stay line ends ("\n"); every other control character is escaped.
std::string EscapeControlsKeepingLines(std::string_view text);

} // namespace kx7l
