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

// Why a stored user name or password (`key` is kCredentialsUserKey or kCredentialsPasswordKey)
// cannot be sent, as one line that names the setting; "" when it can. The module could not take it
// whole (CredentialTextProblem), so it is refused, never cut or sent as an empty token. An empty
// value counts only where empty credentials are refused (`emptyAllowed` false: the CLI); the
// desktop tool's boxes may be empty. `language` picks the words: the tool's own Chinese lines, or
// English for the CLI.
enum class tMessageLanguage
{
    Chinese,
    English,
};
std::string StoredCredentialProblem(const char* key, std::string_view value, bool emptyAllowed,
                                    tMessageLanguage language);

} // namespace kx7l
