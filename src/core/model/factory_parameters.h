#pragma once
// The module's factory settings as the tool knows them. Copied, never changed.
#include "config_parameters.h"

namespace kx7l {

// Product settings that the factory record is built from. The credentials are what a module
// ships with; the tool offers them as start texts only through the credentials setting
// (module_credentials.h), never as a hard-wired login.
inline constexpr const char kFactoryUserName[] = "admin";
inline constexpr const char kFactoryPassword[] = "admin";
inline constexpr const char kFactoryHostName[] = "www.debian.org";
inline constexpr const char kFactoryModuleName[] = "KX7L-520网络模块"; // UTF-8; GBK in the record

extern const tConfigParameters g_sParametersFactory;

} // namespace kx7l
