// The TCP page's user name and password boxes start with the stored settings, but only with values
// the module could take whole: a longer one, or one with a character its code page lacks, never
// reaches a box (where it would go out cut short or as an all-zero token); the page's log names the
// setting, and the box stays empty for the user to fill. The other box keeps its stored value.
#include "tform1_fixture.h"

#include "model/module_credentials.h"
#include "qt_settings_store.h"

#include <string>

namespace kx7l::test {
namespace {

TEST_F(tForm1Test, StoredCredentialsThatDoNotFitAreRefusedNamingTheSetting)
{
    struct tCase
    {
        const char* name;
        std::string user;
        std::string password;
        const char* refusedKey; // nullptr: both taken
    };
    const tCase cases[] = {
        {"20-byte password", "fieldtech", std::string(20, 'p'), kCredentialsPasswordKey},
        {"31-byte password", "fieldtech", std::string(31, 'p'), kCredentialsPasswordKey},
        {"8 Chinese characters", "fieldtech", "中文中文中文中文", kCredentialsPasswordKey},
        {"15-byte user name", std::string(15, 'u'), "s3cret-42", kCredentialsUserKey},
        {"a character GBK lacks", "field\xF0\x9F\x94\x91", "s3cret-42", kCredentialsUserKey},
        // The boxes may be empty, so an empty stored value is taken as it is.
        {"empty password", "fieldtech", "", nullptr},
        {"7 Chinese characters", "fieldtech", "中文中文中文中", nullptr},
    };
    for (const tCase& c : cases)
    {
        {
            tQtSettingsStore store(m_settingsFile);
            store.Write(kCredentialsUserKey, c.user);
            store.Write(kCredentialsPasswordKey, c.password);
        }
        TForm1 form;
        const tForm1Controls ui(form);
        const std::string refused = c.refusedKey ? c.refusedKey : "";
        const bool userRefused = refused == kCredentialsUserKey;
        const bool passwordRefused = refused == kCredentialsPasswordKey;
        EXPECT_EQ(ui.Edit49->text().toStdString(), userRefused ? "" : c.user) << c.name;
        EXPECT_EQ(ui.Edit48->text().toStdString(), passwordRefused ? "" : c.password) << c.name;
        const QString log = ui.Memo25->toPlainText();
        if (c.refusedKey)
        {
            EXPECT_TRUE(log.contains(QString::fromUtf8("设置项 ") + QString::fromUtf8(c.refusedKey) +
                                     QString::fromUtf8(" 的值不能使用")))
                << c.name << ": " << log.toStdString();
            // The line says why, never what the value was.
            if (passwordRefused)
            {
                EXPECT_FALSE(log.contains(QString::fromStdString(c.password))) << c.name;
            }
        }
        else
        {
            EXPECT_FALSE(log.contains(QString::fromUtf8("的值不能使用"))) << c.name << ": " << log.toStdString();
        }
    }
}

} // namespace
} // namespace kx7l::test
