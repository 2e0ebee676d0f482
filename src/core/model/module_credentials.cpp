/*
 * Reads the module user name and password from the settings store, with the factory ones as the
 * fallback. It also judges whether a text can be a credential: it must be non-empty, every
 * character must survive conversion to the ANSI code page, and the converted text may take at most
 * kMaxCredentialChars bytes. StoredCredentialProblem wraps that check in a one-line message for a
 * stored setting.
 */
#include "module_credentials.h"

#include "factory_parameters.h"

#include "common/ansi_text.h"

namespace kx7l {

tModuleCredentials LoadModuleCredentials(const tSettingsStore& store)
{
    return {store.ReadOr(kCredentialsUserKey, kFactoryUserName),
            store.ReadOr(kCredentialsPasswordKey, kFactoryPassword)};
}

std::string CredentialTextProblem(std::string_view text)
{
    if (text.empty())
        return "must not be empty";
    const std::vector<std::uint8_t> ansi = Utf8ToAnsi(text);
    // Round-trip test: a character the code page lacks comes back changed, so the UTF-8 texts
    // differ.
    if (AnsiToUtf8(ansi) != text)
        return "holds a character that the module's code page (" + AnsiCodePage() + ") cannot store";
    // Bytes are counted after conversion. For example, 15 ASCII characters give 15 bytes and are
    // refused.
    if (ansi.size() > static_cast<std::size_t>(kMaxCredentialChars))
        return "at most " + std::to_string(kMaxCredentialChars) + " bytes in the module's code page (" +
               AnsiCodePage() + "); this takes " + std::to_string(ansi.size());
    return "";
}

std::string StoredCredentialProblem(const char* key, std::string_view value, bool emptyAllowed,
                                    tMessageLanguage language)
{
    // An empty value passes only when emptyAllowed is true; otherwise it reaches
    // CredentialTextProblem, which reports it as empty.
    if (value.empty() && emptyAllowed)
        return "";
    const std::string problem = CredentialTextProblem(value);
    if (problem.empty())
        return "";
    if (language == tMessageLanguage::English)
        return std::string("the stored setting ") + key + " cannot be sent (" + problem + ")";
    // The tool's own words: why, without the value (a password is never shown).
    std::string why;
    // Repeats the three checks in the same order to choose the Chinese wording, never putting the
    // value itself into the message.
    if (value.empty())
        why = "为空";
    else if (const std::vector<std::uint8_t> ansi = Utf8ToAnsi(value); AnsiToUtf8(ansi) != value)
        why = "含有模块编码（" + AnsiCodePage() + "）无法保存的字符";
    else
        why = "长度为 " + std::to_string(ansi.size()) + " 字节，模块最多保存 " + std::to_string(kMaxCredentialChars) +
              " 字节（" + AnsiCodePage() + "）";
    return std::string("设置项 ") + key + " 的值不能使用（" + why + "），未填入，请重新输入";
}

} // namespace kx7l
