// The GUI's dialog seam with real Qt boxes offscreen: a timer answers each box the way a user
// would, after reading what it shows.
#include "app/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(QtFileFilter, ConvertsPipeFiltersToQtFilters)
{
    struct tCase
    {
        const char* sPipe;
        const char* sQt;
    };
    const tCase cases[] = {
        {"BIN files (*.BIN)|*.BIN|All files (*.*)|*.*", "BIN files (*.BIN);;All files (*.*)"},
        {"Web pages|*.htm;*.html", "Web pages (*.htm *.html)"},
        {"Pictures (bitmaps)|*.bmp", "Pictures (*.bmp)"}, // the patterns applied are the ones shown
        {"头文件 (*.h)|*.h", "头文件 (*.h)"},
        {"Firmware|*.bin|Dangling", "Firmware (*.bin)"},
        {"|*.txt", "(*.txt)"},
        {"Nothing|", ""},
        {"", ""},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(kx7l::QtFileFilter(c.sPipe), QString::fromUtf8(c.sQt)) << c.sPipe;
}

struct tSeenBox
{
    QString sTitle;
    QString sText;
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    QWidget* pParent = nullptr;
};

// Watches for the next modal message box, notes what it shows and presses `button`. The watch
// lasts as long as the returned timer, so nothing of it outlives the test.
std::unique_ptr<QTimer> AnswerNextBox(tSeenBox& seen, QMessageBox::StandardButton button)
{
    auto timer = std::make_unique<QTimer>();
    QTimer* watch = timer.get();
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, watch, [&seen, button, watch]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watch->stop();
        seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
        box->button(button)->click();
    });
    watch->start();
    return timer;
}

TEST(QtDialogs, MessageBoxesShowCaptionTextAndIconOnTheActiveWindow)
{
    QWidget window;
    window.show();
    kx7l::tQtDialogs dialogs;

    const std::pair<kx7l::tMessageIcon, QMessageBox::Icon> icons[] = {
        {kx7l::tMessageIcon::Information, QMessageBox::Information},
        {kx7l::tMessageIcon::Warning, QMessageBox::Warning},
        {kx7l::tMessageIcon::Error, QMessageBox::Critical},
        {kx7l::tMessageIcon::Question, QMessageBox::Question},
    };
    for (const auto& [icon, expected] : icons)
    {
        QApplication::setActiveWindow(&window); // the offscreen platform does not hand it back after a box
        tSeenBox seen;
        const auto answering = AnswerNextBox(seen, QMessageBox::Ok);
        dialogs.ShowMessage(kx7l::kSystemCaption, "固件更新成功!", icon);
        EXPECT_EQ(seen.sTitle, QStringLiteral("系统提示"));
        EXPECT_EQ(seen.sText, QStringLiteral("固件更新成功!"));
        EXPECT_EQ(seen.eIcon, expected);
        EXPECT_EQ(seen.pParent, &window);
    }
}

TEST(QtDialogs, YesNoQuestionReturnsTheAnswer)
{
    kx7l::tQtDialogs dialogs;
    for (const auto& [button, expected] : {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}})
    {
        tSeenBox seen;
        const auto answering = AnswerNextBox(seen, button);
        EXPECT_EQ(dialogs.AskYesNo("系统提示", "确定要恢复出厂设置吗?"), expected);
        EXPECT_EQ(seen.eIcon, QMessageBox::Question);
        EXPECT_EQ(seen.sText, QStringLiteral("确定要恢复出厂设置吗?"));
    }
}

} // namespace
