// An exception escaping an event handler is shown to the user and the event loop goes on.
#include "app/tool_application.h"

#include "support/recording_dialogs.h"
#include "tform2_controls.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
} // namespace kx7l::test
