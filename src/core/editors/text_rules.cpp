/*
 * Converts the editor's text boxes between UTF-8 and the ANSI bytes of fixed-size record fields.
 * Host and module names are zero-filled and cut so a final NUL remains. The credential field holds
 * base64 of user:password and is split again at the first ':' when read. It is rewritten only when
 * both parts are valid, non-empty and their encoding fits.
 */
#include "text_rules.h"

#include "common/ansi_text.h"
#include "common/base64.h"
#include "key_filters.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace kx7l {
namespace {

constexpr std::string_view kHttpPrefix = "http://";

// Zero-fills `field` and copies at most size - 1 bytes of `bytes`, cutting wherever that falls.
void CopyCut(std::span<std::uint8_t> field, const std::vector<std::uint8_t>& bytes)
{
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    // Copying at most size - 1 bytes keeps the last byte NUL from the fill; the cut counts bytes,
    // not characters.
    const std::size_t n = std::min(bytes.size(), field.size() - 1);
    std::copy_n(bytes.begin(), n, field.begin());
}

bool AllNameChars(const std::vector<std::uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return IsNameChar(b); });
}

} // namespace

std::optional<std::string> StripHttpPrefix(std::string_view text)
{
    if (text.size() < kHttpPrefix.size())
        return std::nullopt;
    for (std::size_t i = 0; i < kHttpPrefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kHttpPrefix[i])
            return std::nullopt;
    }
    return std::string(text.substr(kHttpPrefix.size()));
}

void SetDnsDomain(tConfigParameters& record, int port, std::string_view text)
{
    // Any port other than 1, including 0 or 2, uses port entry 0.
    CopyCut(record.sPort[port == 1 ? 1 : 0].ucDNS_Domain, Utf8ToAnsi(text));
}

std::string DnsDomainText(const tConfigParameters& record, int port)
{
    return AnsiToUtf8(record.sPort[port == 1 ? 1 : 0].ucDNS_Domain);
}

void SetModuleName(tConfigParameters& record, std::string_view text) { CopyCut(record.ucModName, Utf8ToAnsi(text)); }

std::string ModuleNameText(const tConfigParameters& record) { return AnsiToUtf8(record.ucModName); }

tCredentialTexts DecodeCredentialField(const tConfigParameters& record)
{
    const auto* chars = reinterpret_cast<const char*>(record.ucUserPassword);
    // strnlen stops at the field's end, so a field with no NUL is read in full.
    const std::size_t length = strnlen(chars, sizeof record.ucUserPassword);
    const std::vector<std::uint8_t> decoded = Base64Decode(std::string_view(chars, length));
    const auto colon = std::find(decoded.begin(), decoded.end(), std::uint8_t{':'});
    if (colon == decoded.end())
        return {};
    return {AnsiToUtf8(std::span<const std::uint8_t>(decoded.begin(), colon)),
            AnsiToUtf8(std::span<const std::uint8_t>(colon + 1, decoded.end()))};
}

tCredentialOutcome UpdateCredentialField(tConfigParameters& record, std::string_view userName,
                                         std::string_view password)
{
    const std::vector<std::uint8_t> user = Utf8ToAnsi(userName);
    const std::vector<std::uint8_t> pass = Utf8ToAnsi(password);
    // The checks run in this order, so an invalid name is reported before an invalid or empty
    // password. Empty texts pass the character checks and end as EmptyPart.
    if (!AllNameChars(user))
        return tCredentialOutcome::UserNameInvalid;
    if (!AllNameChars(pass))
        return tCredentialOutcome::PasswordInvalid;
    if (user.empty() || pass.empty())
        return tCredentialOutcome::EmptyPart;

    std::vector<std::uint8_t> plain = user;
    plain.push_back(':');
    plain.insert(plain.end(), pass.begin(), pass.end());
    const std::string encoded = Base64Encode(plain);
    // A cut base64 text would decode to something else, so a credential that does not fit is
    // refused rather than shortened.
    if (encoded.size() > sizeof record.ucUserPassword - 1)
        return tCredentialOutcome::TooLong;
    // The field is zero-filled only after every check has passed. For example, "ab:cd" encodes to
    // 8 characters and needs a field of at least 9 bytes.
    std::fill(std::begin(record.ucUserPassword), std::end(record.ucUserPassword), std::uint8_t{0});
    std::memcpy(record.ucUserPassword, encoded.data(), encoded.size());
    return tCredentialOutcome::Stored;
}

} // namespace kx7l
