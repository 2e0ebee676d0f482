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
    if (AnsiToUtf8(ansi) != text)
        return "holds a character that the module's code page (" + AnsiCodePage() + ") cannot store";
    if (ansi.size() > static_cast<std::size_t>(kMaxCredentialChars))
        return "at most " + std::to_string(kMaxCredentialChars) + " bytes in the module's code page (" +
               AnsiCodePage() + "); this takes " + std::to_string(ansi.size());
    return "";
}

} // namespace kx7l
