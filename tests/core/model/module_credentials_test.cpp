/*
 * Checks that LoadModuleCredentials takes the user name and the password from a settings store key
 * by key, and falls back to the factory values when a key is absent. It also checks that
 * CredentialTextProblem limits a credential by its byte count in the module's code page, not by
 * UTF-8 bytes or by characters.
 */
#include "model/module_credentials.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

TEST(ModuleCredentials, AnEmptyStoreGivesTheFactoryCredentials)
{
    const tMemorySettingsStore store;
    const tModuleCredentials c = LoadModuleCredentials(store);
    EXPECT_EQ(c.sUserName, "admin");
    EXPECT_EQ(c.sPassword, "admin");
}

TEST(ModuleCredentials, StoredValuesWinEachOnItsOwn)
{
    struct tCase
    {
        const char* user; // nullptr: key absent
        const char* password;
        const char* expectedUser;
        const char* expectedPassword;
    };
    const tCase cases[] = {
        {"operator", "s3cret", "operator", "s3cret"},
        {"operator", nullptr, "operator", "admin"},
        {nullptr, "s3cret", "admin", "s3cret"},
        {"", "", "", ""}, // an empty stored value is a value, not a missing key
    };
    for (const tCase& c : cases)
    {
        // A fresh store per case keeps earlier writes from leaking into the next case.
        tMemorySettingsStore store;
        // An unrelated key in the same store must not affect either credential.
        store.Write("Other/Key", "ignored");
        if (c.user)
            store.Write(kCredentialsUserKey, c.user);
        if (c.password)
            store.Write(kCredentialsPasswordKey, c.password);
        const tModuleCredentials got = LoadModuleCredentials(store);
        EXPECT_EQ(got.sUserName, c.expectedUser);
        EXPECT_EQ(got.sPassword, c.expectedPassword);
    }
}

TEST(ModuleCredentials, TheLimitCountsTheBytesTheModuleStores)
{
    struct tCase
    {
        std::string text;
        const char* problem; // part of the reason, "" when the text is fine
    };
    // Fourteen bytes is the limit: seven two-byte GBK characters fit, and eight (16 bytes) do not.
    // Text the code page has no bytes for is refused with "cannot store".
    const tCase cases[] = {
        {"admin", ""},
        {std::string(14, 'a'), ""},
        {"中文中文中文中", ""}, // 7 characters, 21 bytes of UTF-8, 14 of GBK
        {std::string(15, 'a'), "at most 14 bytes in the module's code page (GBK); this takes 15"},
        {"中文中文中文中文", "this takes 16"},
        {"", "must not be empty"},
        {"pass\xF0\x9F\x94\x91", "cannot store"},
    };
    for (const tCase& c : cases)
    {
        const std::string problem = CredentialTextProblem(c.text);
        // An empty expected problem means the text is accepted; otherwise the case's phrase only
        // has to appear somewhere in the reason.
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.text;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
}

} // namespace
} // namespace kx7l
