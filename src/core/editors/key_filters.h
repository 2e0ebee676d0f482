#pragma once
// The editor's key filters as decisions on one typed character (its code as the keyboard
// delivers it: a letter, a digit, or a control code such as 8 for backspace, 13 for enter, 3 for
// Ctrl+C, 22 for Ctrl+V). The windows only ask these and drop or pass the key.
namespace kx7l {

inline constexpr unsigned kKeyBackspace = 8;
inline constexpr unsigned kKeyEnter = 13;
inline constexpr unsigned kKeyCtrlC = 3;
inline constexpr unsigned kKeyCtrlV = 22;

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

// The user name and password boxes: copying passes, pasting is dropped silently (a paste could
// bring in any character), every other refused key is dropped with the box's message.
constexpr tKeyVerdict CredentialBoxKey(unsigned key)
{
    if (key == kKeyCtrlC)
        return tKeyVerdict::Pass;
    if (key == kKeyCtrlV)
        return tKeyVerdict::Drop;
    return IsNameKey(key) ? tKeyVerdict::Pass : tKeyVerdict::DropWithMessage;
}

inline constexpr const char kUserNameKeyMessage[] = "用户名非法字符，有效字符：字母、数字、中划线、下划线。";
inline constexpr const char kPasswordKeyMessage[] = "密码含非法字符，有效字符：字母、数字、中划线、下划线。";

} // namespace kx7l
