// The process around the windows: an exception escaping an event handler is shown to the user and
// the event loop goes on; Qt's own texts come in Chinese.
#include "app/tool_application.h"

#include "support/recording_dialogs.h"
#include "tform2_controls.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace kx7l::test {
namespace {

TEST(ToolApplication, ExceptionFromAHandlerIsShownAndDeliveryGoesOn)
{
    tRecordingDialogs dialogs;
    EXPECT_FALSE(DeliverShowingExceptions([]() -> bool { throw std::runtime_error("端口已被占用"); }));
    EXPECT_FALSE(DeliverShowingExceptions([]() -> bool { throw 42; }));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].sText, "端口已被占用");
    EXPECT_EQ(dialogs.shown[0].sCaption, kSystemCaption);
    EXPECT_EQ(dialogs.shown[0].eIcon, tMessageIcon::Error);
    EXPECT_FALSE(dialogs.shown[1].sText.empty());

    // Without an exception the delivery's own answer comes back and nothing is shown.
    EXPECT_TRUE(DeliverShowingExceptions([] { return true; }));
    EXPECT_FALSE(DeliverShowingExceptions([] { return false; }));
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST(ToolApplication, EditorsStartHiddenAndTheHeartbeatEditorKeepsItsSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("KX7L_SETTINGS_FILE", dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    {
        tRecordingDialogs dialogs; // start-up may report a missing wiring picture here
        tToolWindows windows;
        EXPECT_FALSE(windows.form2.isVisible());
        EXPECT_FALSE(windows.form3.isVisible());
        EXPECT_EQ(windows.form2.windowTitle(), QStringLiteral("修改参数"));
        // The controls the main window drives from the start.
        EXPECT_EQ(tForm2Controls(windows.form2).CheckBox3->text(), QStringLiteral("自动加1"));
        EXPECT_EQ(tForm2Controls(windows.form2).Button2->text(), QStringLiteral("修  改"));
        EXPECT_EQ(tForm2Controls(windows.form2).Image1->size(), QSize(50, 255));
        EXPECT_EQ(windows.form3.minimumSize(), windows.form3.maximumSize());
    }
    qunsetenv("KX7L_SETTINGS_FILE");
}

TEST(ToolApplication, QtsOwnTextsAreChineseWhileTheTranslationIsInstalled)
{
    const auto texts = [] {
        return QStringList{QCoreApplication::translate("QPlatformTheme", "&Yes"),
                           QCoreApplication::translate("QPlatformTheme", "Cancel"),
                           QCoreApplication::translate("QFileDialog", "Look in:"),
                           QCoreApplication::translate("QFileDialog", "File &name:")};
    };
    const QStringList english = texts();
    ASSERT_EQ(english[0], QStringLiteral("&Yes"));
    {
        const auto translator = InstallQtChineseTranslation();
        ASSERT_NE(translator, nullptr) << "Qt's Chinese translation (qt6-translations-l10n) is missing";
        const QStringList chinese = texts();
        for (int i = 0; i < chinese.size(); ++i)
        {
            SCOPED_TRACE(english[i].toStdString());
            EXPECT_NE(chinese[i], english[i]);
            EXPECT_TRUE(std::any_of(chinese[i].begin(), chinese[i].end(), [](QChar c) {
                return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
            })) << chinese[i].toStdString();
        }
        // What a message box of the tool shows on its buttons.
        QMessageBox box(QMessageBox::Question, QStringLiteral("系统提示"), QStringLiteral("正在升级，确定要中止吗？"),
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), chinese[0]);
    }
    // The translator removes itself when it goes: other tests see Qt's English again.
    EXPECT_EQ(texts(), english);
}

} // namespace
} // namespace kx7l::test
