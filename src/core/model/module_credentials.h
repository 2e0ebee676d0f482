#pragma once
// The module user name and password that the TCP page offers as start texts. They come from the
// settings store; a store without them gives the module's factory credentials.
#include "settings/settings_store.h"

#include <string>
#include <string_view>

namespace kx7l {

inline constexpr const char kCredentialsUserKey[] = "Module/UserName";
inline constexpr const char kCredentialsPasswordKey[] = "Module/Password";

// The boxes and the CLI take at most this many characters each, so "user:password" in base64
// always fits the 52-byte token field with its NUL. The module stores them in the ANSI code page
// (GBK), so it is bytes of that form that count: 7 Chinese characters fill a password.
inline constexpr int kMaxCredentialChars = 14;

// Why `text` (UTF-8) cannot be a module user name or password, or "" when it can: it is empty,
// holds a character the ANSI code page lacks (it would go out as '?'), or takes more than
// kMaxCredentialChars bytes in that code page.
std::string CredentialTextProblem(std::string_view text);

struct tModuleCredentials
{
    std::string sUserName;
    std::string sPassword;
};

tModuleCredentials LoadModuleCredentials(const tSettingsStore& store);

} // namespace kx7l
