/*
 * Builds the --version line from the program name, the project version and, when the build
 * recorded one, the git commit.
 */
#include "version.h"

namespace kx7l {

std::string VersionLine(std::string_view program)
{
    std::string line(program);
    line.append(" ").append(kProjectVersion);
    if (*kSourceCommit != '\0')
        line.append(" (git ").append(kSourceCommit).append(")");
    return line;
}

} // namespace kx7l
