#include "address_args.h"

namespace kx7l::cli {

bool NormaliseDotted(std::string& text, std::size_t count)
{
    std::string plain;
    std::size_t parts = 0;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int value = std::stoi(part);
        if (value > 255)
            return false;
        plain += (parts == 0 ? "" : ".") + std::to_string(value);
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts != count)
        return false;
    text = plain;
    return true;
}

CLI::Validator DottedDecimal(std::size_t count, const std::string& what)
{
    return CLI::Validator(
        [count, what](std::string& s) { return NormaliseDotted(s, count) ? std::string() : "expected " + what; },
        count == 3 ? "A.B.C" : "A.B.C.D", what);
}

} // namespace kx7l::cli
