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
        tMemorySettingsStore store;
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

} // namespace
} // namespace kx7l
