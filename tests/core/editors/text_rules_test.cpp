/*
 * Tests the rules for text fields of the parameter record and for keys typed into boxes. Each test
 * works on a copy of g_sParametersFactory, so changes stay local. Fixed-size text fields must be
 * cut to their byte limit and zeroed behind the text. The credential field holds base64 of
 * "user:password", is decoded at the first colon, and is only overwritten when both parts pass.
 * The key filters classify single key codes and judge typed or pasted text as a whole.
 */
#include "common/ansi_text.h"
#include "common/base64.h"
#include "editors/key_filters.h"
#include "editors/text_rules.h"
#include "model/factory_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

namespace kx7l {
namespace {

// Writes raw text straight into the credential field, bypassing validation, so that malformed
// stored values can be tested. The field is zeroed first so no earlier bytes remain, and text
// longer than the field is cut with no terminator.
void SetCredentialText(tConfigParameters& r, const std::string& base64)
{
    std::memset(r.ucUserPassword, 0, sizeof r.ucUserPassword);
    std::memcpy(r.ucUserPassword, base64.data(), std::min(base64.size(), sizeof r.ucUserPassword));
}

// Gives the base64 form of the plain text's bytes, which is what the field is expected to hold.
std::string Encoded(const std::string& plain)
{
    return Base64Encode(std::vector<std::uint8_t>(plain.begin(), plain.end()));
}

TEST(TextRules, HttpPrefixIsStrippedInAnyCase)
{
    struct tCase
    {
        const char* text;
        std::optional<std::string> rest;
    };
    const tCase cases[] = {
        {"http://example.org", "example.org"},
        {"HTTP://example.org", "example.org"},
        {"hTtP://", ""},
        {"https://example.org", std::nullopt}, // not the prefix the module chokes on
        {"example.org/http://", std::nullopt},
        {"http:/", std::nullopt},
        {"", std::nullopt},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(StripHttpPrefix(c.text), c.rest) << c.text;
}

TEST(TextRules, DomainKeepsAtMost79BytesAndZeroesTheRest)
{
    tConfigParameters r = g_sParametersFactory;
    // From 100 bytes only the first 79 are kept, and byte 79 stays zero as the terminator.
    SetDnsDomain(r, 0, std::string(100, 'a'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.sPort[0].ucDNS_Domain), 79), std::string(79, 'a'));
    EXPECT_EQ(r.sPort[0].ucDNS_Domain[79], 0);
    SetDnsDomain(r, 0, "abc");
    EXPECT_EQ(DnsDomainText(r, 0), "abc");
    // Writing "abc" over the 79-byte domain must zero every byte after it, up to the field's end.
    for (std::size_t i = 3; i < sizeof r.sPort[0].ucDNS_Domain; ++i)
        ASSERT_EQ(r.sPort[0].ucDNS_Domain[i], 0) << i; // the old text is gone, not just cut
    EXPECT_EQ(DnsDomainText(r, 1), kFactoryHostName);  // port 2 untouched
}

TEST(TextRules, ModuleNameIsCutAt39BytesEvenInsideACharacter)
{
    struct tCase
    {
        std::string text;
        std::size_t expectedBytes;
    };
    // Each of these characters takes two bytes in the ANSI code page, so the text is 78 bytes.
    std::string thirtyNineHan;
    for (int i = 0; i < 39; ++i)
        thirtyNineHan += "网";
    // Worked case: "KX7L-520" is 8 bytes and the four Han characters take 2 bytes each, 16 in all,
    // well under 39.
    const tCase cases[] = {
        {"KX7L-520网络模块", 16},
        {std::string(39, 'n'), 39},
        {std::string(40, 'n'), 39},
        {thirtyNineHan, 39}, // 78 bytes of GBK: the 20th character loses its second byte
        {"", 0},
    };
    for (const tCase& c : cases)
    {
        tConfigParameters r = g_sParametersFactory;
        SetModuleName(r, c.text);
        // The expected bytes come from the same conversion the setter uses, and only the prefix up
        // to the limit is compared.
        const std::vector<std::uint8_t> ansi = Utf8ToAnsi(c.text);
        ASSERT_GE(ansi.size(), c.expectedBytes);
        EXPECT_TRUE(std::equal(ansi.begin(), ansi.begin() + static_cast<std::ptrdiff_t>(c.expectedBytes), r.ucModName))
            << c.text;
        for (std::size_t i = c.expectedBytes; i < sizeof r.ucModName; ++i)
            ASSERT_EQ(r.ucModName[i], 0) << c.text << " byte " << i;
    }
    tConfigParameters r = g_sParametersFactory;
    SetModuleName(r, thirtyNineHan);
    // Bytes 0 to 37 hold 19 whole characters, so byte 38 is the lead byte of the 20th.
    EXPECT_EQ(r.ucModName[38], Utf8ToAnsi("网")[0]); // the lead byte stays, alone
}

TEST(TextRules, CredentialDecodesAtTheFirstColon)
{
    struct tCase
    {
        std::string stored; // base64 text in the field
        const char* user;
        const char* password;
    };
    // The text is split at the first colon. With no colon, invalid base64 or an empty field, both
    // parts come back empty, as "abc" shows.
    const tCase cases[] = {
        {Encoded("admin:admin"), "admin", "admin"},
        {Encoded("user:pa:ss"), "user", "pa:ss"}, // two colons: the second belongs to the password
        {Encoded(":secret"), "", "secret"},
        {Encoded("nocolon"), "", ""},
        {"not*base64", "", ""},
        {"", "", ""},
        {Encoded("abc"), "", ""},
    };
    for (const tCase& c : cases)
    {
        tConfigParameters r = g_sParametersFactory;
        SetCredentialText(r, c.stored);
        const tCredentialTexts texts = DecodeCredentialField(r);
        EXPECT_EQ(texts.sUserName, c.user) << c.stored;
        EXPECT_EQ(texts.sPassword, c.password) << c.stored;
    }
    // The factory record must decode to the factory user name.
    EXPECT_EQ(DecodeCredentialField(g_sParametersFactory).sUserName, kFactoryUserName);
}

TEST(TextRules, CredentialIsStoredOnlyWhenBothPartsAreValid)
{
    struct tCase
    {
        const char* user;
        const char* password;
        tCredentialOutcome outcome;
    };
    // The cases fix an order of checks: user-name characters, then password characters, then
    // emptiness. The last case fails on length: 20 + ':' + 20 = 41 bytes is 14 base64 groups, or
    // 56 characters, more than the 52-byte field holds.
    const tCase cases[] = {
        {"guest", "s3cret_-X", tCredentialOutcome::Stored},
        {"a", "b", tCredentialOutcome::Stored},
        {"gu est", "pw", tCredentialOutcome::UserNameInvalid},
        {"用户", "pw", tCredentialOutcome::UserNameInvalid},
        {"bad:user", "pw", tCredentialOutcome::UserNameInvalid},
        {"bad\r", "pw", tCredentialOutcome::UserNameInvalid}, // control codes are keys, not characters
        {"bad", "", tCredentialOutcome::EmptyPart},
        {"", "pw", tCredentialOutcome::EmptyPart},
        {"user", "pa:ss", tCredentialOutcome::PasswordInvalid},
        {"", "pa ss", tCredentialOutcome::PasswordInvalid},
        {"!", "", tCredentialOutcome::UserNameInvalid}, // the user name is checked first
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", tCredentialOutcome::TooLong},
    };
    for (const tCase& c : cases)
    {
        tConfigParameters r = g_sParametersFactory;
        // This snapshot proves that a rejected update leaves the credential bytes exactly as they
        // were.
        const tConfigParameters before = r;
        EXPECT_EQ(UpdateCredentialField(r, c.user, c.password), c.outcome) << c.user << ":" << c.password;
        if (c.outcome != tCredentialOutcome::Stored)
        {
            EXPECT_EQ(std::memcmp(r.ucUserPassword, before.ucUserPassword, sizeof r.ucUserPassword), 0);
            continue;
        }
        const tCredentialTexts back = DecodeCredentialField(r);
        EXPECT_EQ(back.sUserName, c.user);
        EXPECT_EQ(back.sPassword, c.password);
        // A stored credential is exactly the base64 of "user:password", followed by zeros to the
        // end of the field.
        const std::string expected = Encoded(std::string(c.user) + ":" + c.password);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.ucUserPassword)), expected);
        for (std::size_t i = expected.size(); i < sizeof r.ucUserPassword; ++i)
            ASSERT_EQ(r.ucUserPassword[i], 0) << i;
    }
}

TEST(TextRules, LongestTypedCredentialFits)
{
    // 14 + ':' + 14 bytes is 40 base64 characters, well inside the 52-byte field.
    tConfigParameters r = g_sParametersFactory;
    const std::string fourteen(14, 'z');
    ASSERT_EQ(UpdateCredentialField(r, fourteen, fourteen), tCredentialOutcome::Stored);
    EXPECT_EQ(DecodeCredentialField(r).sPassword, fourteen);
}

TEST(KeyFilters, DigitAndNameKeys)
{
    // Every key value that fits a byte is checked against the expected classes. Codes 8 and 13
    // (backspace and carriage return) pass both filters as control keys.
    for (unsigned key = 0; key < 256; ++key)
    {
        const bool digit = key >= '0' && key <= '9';
        const bool letter = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
        const bool control = key == 8 || key == 13;
        EXPECT_EQ(IsDigitKey(key), digit || control) << key;
        EXPECT_EQ(IsNameKey(key), digit || letter || control || key == '-' || key == '_') << key;
    }
    // Key values above 255 fail both filters, even when they are characters.
    EXPECT_FALSE(IsDigitKey(0x4E00)); // a Chinese character
    EXPECT_FALSE(IsNameKey(0x4E00));
}

TEST(KeyFilters, TypedOrPastedTextGoesInWholeOrNotAtAll)
{
    constexpr tFilteredBox kNumber = tFilteredBox::Number;
    constexpr tFilteredBox kCredential = tFilteredBox::Credential;
    struct tCase
    {
        tFilteredBox eBox;
        std::u32string_view sText;
        tKeyVerdict eVerdict;
    };
    // One unaccepted character rejects the whole text. A number box drops it silently, while a
    // credential box drops it with a message. An empty text passes, and only ASCII digits count as
    // digits.
    const tCase cases[] = {
        {kNumber, U"7", tKeyVerdict::Pass},
        {kNumber, U"192", tKeyVerdict::Pass},
        {kNumber, U"", tKeyVerdict::Pass},
        {kNumber, U"1x", tKeyVerdict::Drop},
        {kNumber, U"8.8", tKeyVerdict::Drop},
        {kNumber, U" 1", tKeyVerdict::Drop},
        {kNumber, U"\x7F", tKeyVerdict::Drop},   // Delete's character on X11 (the window never asks)
        {kNumber, U"\u0661", tKeyVerdict::Drop}, // a digit of another script
        {kCredential, U"field-tech_2", tKeyVerdict::Pass},
        {kCredential, U"x y", tKeyVerdict::DropWithMessage},
        {kCredential, U"pass:word", tKeyVerdict::DropWithMessage},
        {kCredential, U"@", tKeyVerdict::DropWithMessage},
        {kCredential, U"\u7528", tKeyVerdict::DropWithMessage}, // a Chinese character
    };
    // The count of characters is printed instead of the text, since a u32string_view cannot be
    // streamed into a narrow-character output.
    for (const tCase& c : cases)
        EXPECT_EQ(IncomingTextVerdict(c.eBox, c.sText), c.eVerdict)
            << (c.eBox == kNumber ? "number box, " : "credential box, ") << c.sText.size() << " characters";
}

} // namespace
} // namespace kx7l
