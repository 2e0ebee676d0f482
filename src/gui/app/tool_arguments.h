#pragma once
// The few arguments kx7l-tools answers itself, before any window or display is needed: --help and
// --version. Everything else is left to Qt (-platform, -style, ...).
#include <optional>

// The exit status when an argument was answered (the text is on stdout), nothing otherwise.
std::optional<int> AnswerToolArguments(int argc, const char* const* argv);
