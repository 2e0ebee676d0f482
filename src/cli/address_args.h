#pragma once
// Dotted addresses and segments on the command line. Every number is read as decimal, leading
// zeros included ("192.168.003.010" is 192.168.3.10), as the tool's own address boxes read them;
// the option's text is then rewritten in its plain form, so whatever uses it later (the system's
// parser refuses leading zeros, others would take them as octal) sees the address that was meant.
#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace kx7l::cli {

// `count` numbers 0-255 of 1 to 3 decimal digits joined by "."; rewrites `text` to the plain form
// and returns true, or leaves it and returns false.
bool NormaliseDotted(std::string& text, std::size_t count);

// A validator doing that; `what` names the form in the refusal ("an address A.B.C.D"). Give it
// to Option::transform: a check only sees a copy, so the plain form would not reach the option.
CLI::Validator DottedDecimal(std::size_t count, const std::string& what);

} // namespace kx7l::cli
