#pragma once
// The record side of the editor's text boxes: the port's DNS host name, the module name and the
// module credentials. Box texts arrive as UTF-8 and go into the record in the ANSI code page.
#include "model/config_parameters.h"

#include <optional>
#include <string>
#include <string_view>

namespace kx7l {

// The host name must be bare: a leading "http://" in any letter case is taken off (after this
// message) and the rest kept.
inline constexpr const char kHttpPrefixMessage[] = "该参数不应包含http://";
std::optional<std::string> StripHttpPrefix(std::string_view text);

// Port `port`'s ucDNS_Domain: zero-filled, then at most 79 bytes of the ANSI text.
void SetDnsDomain(tConfigParameters& record, int port, std::string_view text);
std::string DnsDomainText(const tConfigParameters& record, int port);

// ucModName: zero-filled, then the first 39 bytes of the ANSI text, cut at byte 39 even when that
// splits a double-byte character, so the 40th byte is always the terminating NUL.
void SetModuleName(tConfigParameters& record, std::string_view text);
std::string ModuleNameText(const tConfigParameters& record);

// The user name and password as the editor shows them: the base64 text of ucUserPassword decoded
// and split at the first ':' (the password keeps any further ':'). A text that does not decode or
// has no ':' gives two empty texts.
struct tCredentialTexts
{
    std::string sUserName;
    std::string sPassword;
};
tCredentialTexts DecodeCredentialField(const tConfigParameters& record);

enum class tCredentialOutcome
{
    Stored,
    UserNameInvalid, // a character other than letters, digits, '-', '_': refused with its message
    PasswordInvalid, // refused without a message (the key filter has already said why)
    EmptyPart,       // one of the two is empty: nothing to store yet
    TooLong,         // its base64 text would not fit the field with its NUL
};
inline constexpr const char kUserNameInvalidMessage[] = "用户名含非法字符，有效字符：字母、数字、中划线、下划线。";

// Stores base64(user + ":" + password) in ucUserPassword, zero-padded. Any outcome but Stored
// leaves the field as it was, so the record never holds a credential with a bad or empty part.
tCredentialOutcome UpdateCredentialField(tConfigParameters& record, std::string_view userName,
                                         std::string_view password);

} // namespace kx7l
