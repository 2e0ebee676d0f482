#pragma once
// The system's reason for a failure (an errno value) as the tool shows it to its users: Chinese
// for the common ones, with the system's own English words after it in brackets, so a message can
// still be looked up or reported as the system put it: "网络不可达 (Network is unreachable)". Any
// other reason is given in the system's words alone. The English does not follow the user's
// locale, so the bracketed words are always the same.
#include <string>

namespace kx7l {

std::string SystemErrorText(int error);

// The system's own English words for `error`.
std::string SystemErrorEnglish(int error);

} // namespace kx7l
