/*
 * Tests how the heartbeat insertion dialog's texts become a slot record. ReadHeartbeatInsert
 * returns either a tHeartbeatInsertRead, holding the slot and whether the MAC length was
 * shortened, or a message naming the refused box. A MAC run is cut so it ends within c1, the 59
 * bytes after the length byte. ClampedPositionText corrects a position box as it is typed.
 */
#include "editors/heartbeat_fields.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

// In order: insert MAC, MAC position 10, MAC length 3, insert serial, serial position 4, initial
// value 258, step 1.
tHeartbeatInsertTexts Typical() { return {true, "10", "3", true, "4", "258", "1"}; }

TEST(HeartbeatFields, BoxesBecomeTheSlotRecord)
{
    const auto read = ReadHeartbeatInsert(Typical());
    ASSERT_TRUE(std::holds_alternative<tHeartbeatInsertRead>(read)) << std::get<std::string>(read);
    const tHeartbeatInsert& insert = std::get<tHeartbeatInsertRead>(read).sInsert;
    // The dialog texts do not set the custom flag, so it reads as 0.
    EXPECT_EQ(insert.ucCustom, 0);
    EXPECT_EQ(insert.ucInsertMac, 1);
    EXPECT_EQ(insert.iMacPos, 10);
    EXPECT_EQ(insert.iMacLen, 3);
    EXPECT_EQ(insert.ucInsertSerial, 1);
    EXPECT_EQ(insert.iSerialPos, 4);
    EXPECT_EQ(insert.iSerialInitial, 258);
    EXPECT_EQ(insert.iSerialStep, 1);
    EXPECT_FALSE(std::get<tHeartbeatInsertRead>(read).bMacLenShortened);
}

TEST(HeartbeatFields, MacRunNearTheEndIsShortenedToFitC1)
{
    struct tCase
    {
        const char* pos;
        const char* len;
        int expectedLen;
        bool shortened;
    };
    // Position plus length may reach 59 at most: 53+6 fits, while 54+6 becomes 5 and 57+6 becomes
    // 2. A run that already fits is not flagged as shortened.
    const tCase cases[] = {
        {"53", "6", 6, false}, {"54", "6", 5, true},  {"56", "6", 3, true},
        {"57", "6", 2, true},  {"56", "1", 1, false}, // a shorter run the user chose stays
    };
    for (const tCase& c : cases)
    {
        tHeartbeatInsertTexts texts = Typical();
        texts.sMacPos = c.pos;
        texts.sMacLen = c.len;
        const auto read = ReadHeartbeatInsert(texts);
        ASSERT_TRUE(std::holds_alternative<tHeartbeatInsertRead>(read)) << c.pos;
        EXPECT_EQ(std::get<tHeartbeatInsertRead>(read).sInsert.iMacLen, c.expectedLen) << c.pos;
        EXPECT_EQ(std::get<tHeartbeatInsertRead>(read).bMacLenShortened, c.shortened) << c.pos;
    }
}

TEST(HeartbeatFields, RefusedInputNamesTheBox)
{
    struct tCase
    {
        tHeartbeatInsertTexts texts;
        const char* named;
    };
    auto with = [](auto change) {
        tHeartbeatInsertTexts t = Typical();
        change(t);
        return t;
    };
    // 2147483648 is one past the largest 32-bit signed value, and -1 is refused as an initial
    // value. Each message must contain the label of its own box.
    const tCase cases[] = {
        {with([](auto& t) { t.sMacPos = ""; }), "位置（0-57）"},
        {with([](auto& t) { t.sMacLen = "0"; }), "长度（1-6）"},
        {with([](auto& t) { t.sMacLen = "7"; }), "长度（1-6）"},
        {with([](auto& t) { t.sSerialPos = "x"; }), "位置（0-55）"},
        {with([](auto& t) { t.sSerialInitial = "2147483648"; }), "初始值(序列号)"},
        {with([](auto& t) { t.sSerialInitial = "-1"; }), "初始值(序列号)"},
        {with([](auto& t) { t.sSerialStep = "99999999999999999999"; }), "步长"},
    };
    for (const tCase& c : cases)
    {
        const auto read = ReadHeartbeatInsert(c.texts);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.named;
        EXPECT_NE(std::get<std::string>(read).find(c.named), std::string::npos) << std::get<std::string>(read);
    }
}

TEST(HeartbeatFields, MacLengthIsFreeWhileNoMacIsInserted)
{
    // A slot nobody set up yet holds length 0; confirming it without "插入MAC" must work.
    tHeartbeatInsertTexts texts = Typical();
    texts.bInsertMac = false;
    texts.sMacLen = "0";
    const auto read = ReadHeartbeatInsert(texts);
    ASSERT_TRUE(std::holds_alternative<tHeartbeatInsertRead>(read));
    // The unused length is kept as typed.
    EXPECT_EQ(std::get<tHeartbeatInsertRead>(read).sInsert.iMacLen, 0);
}

TEST(HeartbeatFields, PositionBoxesAreCorrectedAtOnce)
{
    // Above the maximum becomes the maximum: 57 for the MAC position and 55 for the serial, which
    // leaves room for its 4 bytes up to index 58. Values in range and an empty box stay as they
    // are.
    EXPECT_EQ(ClampedPositionText("58", kMaxMacPos), "57");
    EXPECT_EQ(ClampedPositionText("99", kMaxSerialPos), "55");
    EXPECT_EQ(ClampedPositionText("57", kMaxMacPos), "57");
    EXPECT_EQ(ClampedPositionText("", kMaxMacPos), "");
}

} // namespace
} // namespace kx7l
