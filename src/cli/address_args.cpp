/*
 * Checks that an option holds `count` decimal numbers and rewrites it in place to the plain dotted
 * form, as a CLI11 transform.
 */
#include "address_args.h"

#include "common/dotted_address.h"

namespace kx7l::cli {

bool NormaliseDotted(std::string& text, std::size_t count)
{
    const auto value = ParseDottedNumbers(text, count);
    if (!value)
        return false;
    text = DottedNumbers(*value, count);
    return true;
}

CLI::Validator DottedDecimal(std::size_t count, const std::string& what)
{
    // An empty string tells CLI11 the text passed; the lambda has already rewritten `s`.
    return CLI::Validator(
        [count, what](std::string& s) { return NormaliseDotted(s, count) ? std::string() : "expected " + what; },
        count == 3 ? "A.B.C" : "A.B.C.D", what);
}

} // namespace kx7l::cli
