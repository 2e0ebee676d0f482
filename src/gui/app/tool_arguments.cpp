/*
 * Answers --help and --version before any window or display is needed, printing the text to stdout
 * and giving exit status 0. When neither is present it returns nothing, and every argument, Qt's
 * included, is left for the caller to pass on.
 */
#include "tool_arguments.h"

#include "version.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Also the source of the manual page (help2man reads it), hence the sections; plain ASCII, which
// help2man keeps as it is.
constexpr const char kHelp[] =
    "Usage: kx7l-tools [QT-OPTION]...\n"
    "The desktop tool for KX7L-520 serial-to-Ethernet modules: finds modules by UDP broadcast or by\n"
    "walking address ranges over TCP, edits their parameter records and writes them to one module\n"
    "or to many, updates firmware and web pages, restores factory settings and restarts modules,\n"
    "talks to a module over a serial line, and turns a folder of web pages into a flash image.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Other arguments go to Qt, for example -platform offscreen.\n"
    "\n"
    "Files:\n"
    "  KX7L-520.bmp   the module's wiring picture, looked for in the working directory, then in\n"
    "                 the data folder share/kx7l-tools beside the program's folder\n"
    "                 (/usr/share/kx7l-tools when installed), then next to the program\n"
    "\n"
    "Environment:\n"
    "  KX7L_SETTINGS_FILE  an INI file that holds the settings instead of the per-user store\n"
    "                      (~/.config/TANDEX/KX7L-520 Tools.conf)\n";

} // namespace

std::optional<int> AnswerToolArguments(int argc, const char* const* argv)
{
    // Starts at 1 to skip the program name. The first matching argument wins, so "-h --version"
    // prints only the help.
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--version") == 0)
        {
            // puts adds the newline after the version line.
            std::puts(kx7l::VersionLine("kx7l-tools").c_str());
            return 0;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
        {
            // fputs adds no newline; kHelp already ends with one.
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // Also reached when argc is 1 or less.
    return std::nullopt;
}
