#pragma once
// The editor's key filters as decisions on characters (their codes: a letter, a digit, or a
// control code such as 8 for backspace, 13 for enter). The windows only ask these and let text in
// or keep it out.
#include <string_view>

namespace kx7l {

inline constexpr unsigned kKeyBackspace = 8;
inline constexpr unsigned kKeyEnter = 13;

// Numeric boxes: digits, backspace and enter. Anything else is dropped without a word.
constexpr bool IsDigitKey(unsigned key)
{
    return (key >= '0' && key <= '9') || key == kKeyBackspace || key == kKeyEnter;
}

// A character a module user name or password may contain: letters, digits, '-' and '_'.
constexpr bool IsNameChar(unsigned c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// The credential boxes' keys: the name characters plus backspace and enter.
constexpr bool IsNameKey(unsigned key) { return IsNameChar(key) || key == kKeyBackspace || key == kKeyEnter; }

enum class tKeyVerdict
{
    Pass,
    Drop,            // silently
    DropWithMessage, // and tell the user which characters are allowed
};

// The editor's boxes that hold text to a character set.
enum class tFilteredBox
{
    Number,     // address octets and 16-bit numbers: digits only
    Credential, // user name and password: letters, digits, '-' and '_'
};

// What a filtered box does with text about to enter it in one go: a typed character, or the whole
// of a paste or a drop, which meet the same rule as typing. It goes in when every character is
// one the box takes; otherwise none of it does, silently in a number box and with the box's
// message in a credential box. Keys that type no text (Delete, Backspace, arrows, Home/End,
// Ctrl+A/C/V/X/Z) are editing keys and are never judged: only the text a paste brings is.
constexpr tKeyVerdict IncomingTextVerdict(tFilteredBox box, std::u32string_view text)
{
    for (const char32_t c : text)
    {
        const auto code = static_cast<unsigned>(c);
        const bool taken = box == tFilteredBox::Number ? (code >= '0' && code <= '9') : IsNameChar(code);
        if (!taken)
            return box == tFilteredBox::Number ? tKeyVerdict::Drop : tKeyVerdict::DropWithMessage;
    }
    return tKeyVerdict::Pass;
}

inline constexpr const char kUserNameKeyMessage[] = "用户名非法字符，有效字符：字母、数字、中划线、下划线。";
inline constexpr const char kPasswordKeyMessage[] = "密码含非法字符，有效字符：字母、数字、中划线、下划线。";

} // namespace kx7l
