#pragma once
// The module user name and password that the TCP page offers as start texts. They come from the
// settings store; a store without them gives the module's factory credentials.
#include "settings/settings_store.h"

#include <string>

namespace kx7l {

inline constexpr const char kCredentialsUserKey[] = "Module/UserName";
inline constexpr const char kCredentialsPasswordKey[] = "Module/Password";

// The boxes and the CLI take at most this many characters each, so "user:password" in base64
// always fits the 52-byte token field with its NUL.
inline constexpr int kMaxCredentialChars = 14;

struct tModuleCredentials
{
    std::string sUserName;
    std::string sPassword;
};

tModuleCredentials LoadModuleCredentials(const tSettingsStore& store);

} // namespace kx7l
