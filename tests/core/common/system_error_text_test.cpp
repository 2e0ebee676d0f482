// The system's reasons as the tool shows them: Chinese for the common ones, the system's English
// after it in brackets, and the English alone for the rest, whatever the program's locale.
#include "common/system_error_text.h"

#include "model/record_fields.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

namespace kx7l {
namespace {

TEST(SystemErrorText, CommonReasonsAreChineseWithTheSystemsEnglishInBrackets)
{
    const struct
    {
        int iError;
        const char* pszText;
    } cases[] = {
        {ENETUNREACH, "网络不可达 (Network is unreachable)"},
        {ENOENT, "文件或目录不存在 (No such file or directory)"},
        {EACCES, "权限不足 (Permission denied)"},
        {ECONNREFUSED, "连接被拒绝 (Connection refused)"},
        {EADDRINUSE, "地址已被占用 (Address already in use)"},
        {EISDIR, "是一个文件夹 (Is a directory)"},
        // A reason the tool's users hardly meet keeps the system's words alone.
        {EXDEV, "Invalid cross-device link"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemErrorText(c.iError), c.pszText) << c.iError;
}

TEST(SystemErrorText, TheBracketedWordsAreEnglishInAnyLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Whatever locales the machine has: the words must not follow any of them.
    for (const char* locale : {"C.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8"})
    {
        std::setlocale(LC_ALL, locale);
        EXPECT_EQ(SystemErrorEnglish(ENETUNREACH), "Network is unreachable") << locale;
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST(FieldNameWithCaption, RecordFieldsComeWithTheEditorsCaption)
{
    EXPECT_EQ(FieldNameWithCaption("ucModName"), "ucModName（模块名称）");
    EXPECT_EQ(FieldNameWithCaption("ulStaticIP"), "ulStaticIP（IP地址）");
    EXPECT_EQ(FieldNameWithCaption("sPort[0].ulBaudRate"), "sPort[0].ulBaudRate（端口1 波特率）");
    EXPECT_EQ(FieldNameWithCaption("sPort[1].ucDNS_Domain"), "sPort[1].ucDNS_Domain（端口2 域名解析）");
    EXPECT_EQ(FieldNameWithCaption("noSuchField"), "noSuchField");
    // Every field has one.
    for (const tRecordField& field : RecordFields())
        EXPECT_FALSE(field.sCaption.empty()) << field.sName;
}

} // namespace
} // namespace kx7l
