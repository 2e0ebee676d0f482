/*
 * Checks Base64Encode and Base64Decode against the standard vectors and round-trips every byte
 * value. The decoder's rules: it stops at a NUL, lets a pad end a group and carry on, and returns
 * nothing for foreign characters or a cut group.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kx7l {
namespace {

std::string Text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheRfcVectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"admin:admin", "YWRtaW46YWRtaW4="},
    };
    for (auto [plain, encoded] : cases)
    {
        EXPECT_EQ(Base64Encode(Bytes(plain)), encoded) << plain;
        EXPECT_EQ(Text(Base64Decode(encoded)), plain) << encoded;
    }
}

TEST(Base64, EncodesEveryByteValueAndDecodesItBack)
{
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(Base64, DecodeStopsAtTheFirstNul) { EXPECT_EQ(Text(Base64Decode(std::string_view("Zm9v\0Zm9v", 9))), "foo"); }

TEST(Base64, PadInThirdPlaceEndsTheGroupAndDecodingGoesOn)
{
    // "Zg==" decodes to "f" and ends its group; "Zm9v" after it then adds "foo".
    EXPECT_EQ(Text(Base64Decode("Zg==Zm9v")), "ffoo");
    EXPECT_EQ(Text(Base64Decode("Zm8=Zm9v")), "fofoo");
    // The fourth place of a group ended by "=" is not looked at.
    EXPECT_EQ(Text(Base64Decode("Zg=xZm9v")), "ffoo");
}

TEST(Base64, ForeignCharactersAndCutGroupsGiveAnEmptyResult)
{
    // Group lengths of 3 and 5, a "!", a pad in first or second place, a space, a 0xFF byte and
    // "-".
    for (const char* bad : {"Zm9", "Zm9vY", "Zm9v!A==", "=m9v", "Z=9v", "Zm 9v", "Zm9\xff", "Zm-v"})
        EXPECT_TRUE(Base64Decode(bad).empty()) << bad;
}

} // namespace
} // namespace kx7l
