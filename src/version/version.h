#pragma once
// What a build is: the project's version (from the build files) and, for a build from a git
// checkout, the short commit it was built from. Every program prints it for --version.
#include <string>
#include <string_view>

namespace kx7l {

extern const char* const kProjectVersion; // "1.02"
extern const char* const kSourceCommit;   // "1a2b3c4", or "" when built outside git

// The one line of --version: "kx7l-cli 1.02 (git 1a2b3c4)", or "kx7l-cli 1.02" outside git.
std::string VersionLine(std::string_view program);

} // namespace kx7l
