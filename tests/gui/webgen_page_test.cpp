// The page "Web文件生成器" on the real main window: boxes typed into key by key, presets clicked,
// paths stored, runs started by Enter and by "开始处理", everything in a temp settings file.
#include "tform1_fixture.h"

#include "common/byte_order.h"
#include "common/wait_ms.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace kx7l::test {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

class tWebGenPageTest : public tForm1Test
{
protected:
    // The page shown, so clicks and keys reach its controls as the user's would.
    const tForm1Controls& Page()
    {
        ShownForm();
        Ui().PageControl1->setCurrentWidget(Ui().TabSheet6);
        QCoreApplication::processEvents();
        return Ui();
    }

    QString Stored(const char* key) const
    {
        return QSettings(m_settingsFile, QSettings::IniFormat)
            .value(QStringLiteral("KX7L-520 FS Maker/") + QString::fromUtf8(key))
            .toString();
    }

    static QStringList BoxTexts(const tForm1Controls& ui)
    {
        return {ui.Edit3->text(), ui.Edit4->text(), ui.Edit5->text(), ui.Edit6->text(), ui.Edit7->text()};
    }

    static void Retype(QLineEdit* box, const QString& text)
    {
        box->clear();
        QTest::keyClicks(box, text);
    }

    // A folder with the two required pages and one more file.
    std::string MakeSite(const std::string& name = "site")
    {
        m_tree.File(name + "/index.html", "<html></html>");
        m_tree.File(name + "/404.html", "gone");
        m_tree.File(name + "/css/a.css", "p{}");
        return m_tree.Path(name);
    }

    tTempFolder m_tree;
};

TEST_F(tWebGenPageTest, FirstStartShowsTheDefaultsAndStoresThemAsUserDefined)
{
    const tForm1Controls& ui = Page();
    EXPECT_EQ(BoxTexts(ui), (QStringList{"200", "32768", "1048576", "8", "0x80000000"}));
    EXPECT_TRUE(ui.RadioButton1->isChecked());
    EXPECT_FALSE(ui.RadioButton3->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Edit3, ui.Edit4, ui.Edit5, ui.Edit6, ui.Edit7, ui.Button11})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(Stored("Parameter/MaxFiles"), "200");
    EXPECT_EQ(Stored("Parameter/MaxFileSize"), "32768");
    EXPECT_EQ(Stored("Parameter/MaxTotalFilesSize"), "1048576");
    EXPECT_EQ(Stored("Parameter/BytesPerLine"), "8");
    EXPECT_EQ(Stored("Parameter/FlashAddress"), "0x80000000");
    EXPECT_EQ(Stored("Parameter/Modle"), "1");
    EXPECT_TRUE(ui.Edit1->text().isEmpty());
    // The page's start-up says nothing; the only box is the note about the missing wiring picture.
    for (const std::string& text : m_dialogs.Texts())
        EXPECT_NE(text.find("KX7L-520.bmp"), std::string::npos) << text;
}

TEST_F(tWebGenPageTest, BoxesStoreOnEveryKeyReleaseAndCutToTheirBound)
{
    const tForm1Controls& ui = Page();
    Retype(ui.Edit3, "5000");
    EXPECT_EQ(ui.Edit3->text(), "1000");
    EXPECT_EQ(Stored("Parameter/MaxFiles"), "1000");

    Retype(ui.Edit6, "0");
    EXPECT_EQ(ui.Edit6->text(), "1");
    EXPECT_EQ(Stored("Parameter/BytesPerLine"), "1");
    Retype(ui.Edit6, "16");
    EXPECT_EQ(Stored("Parameter/BytesPerLine"), "16");

    // "0x" alone stores nothing; each hex digit after it does.
    ui.Edit7->setText("0x");
    QTest::keyRelease(ui.Edit7, Qt::Key_X);
    EXPECT_EQ(Stored("Parameter/FlashAddress"), "0x80000000");
    QTest::keyClicks(ui.Edit7, "8017");
    EXPECT_EQ(Stored("Parameter/FlashAddress"), "0x8017");
    QTest::keyClicks(ui.Edit7, "000");
    EXPECT_EQ(Stored("Parameter/FlashAddress"), "0x8017000");
    EXPECT_EQ(ui.Edit7->text(), "0x8017000");

    // The boxes take no letters; the typed digits still arrive.
    Retype(ui.Edit4, "1a2");
    EXPECT_EQ(ui.Edit4->text(), "12");
    EXPECT_EQ(Stored("Parameter/MaxFileSize"), "12");
}

TEST_F(tWebGenPageTest, ModulePresetLocksTheBoxesAndComesBackAtTheNextStart)
{
    const tForm1Controls& ui = Page();
    QTest::mouseClick(ui.RadioButton2, Qt::LeftButton, Qt::NoModifier, QPoint(6, ui.RadioButton2->height() / 2));
    ASSERT_TRUE(ui.RadioButton2->isChecked());
    EXPECT_EQ(BoxTexts(ui), (QStringList{"50", "36864", "36864", "8", "0x8017000"}));
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Edit3, ui.Edit4, ui.Edit5, ui.Edit7, ui.Button11})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(ui.Edit6->isEnabled());
    EXPECT_EQ(Stored("Parameter/Modle"), "2");
    Retype(ui.Edit6, "12");

    TForm1 next;
    const tForm1Controls again(next);
    EXPECT_TRUE(again.RadioButton2->isChecked());
    EXPECT_FALSE(again.RadioButton1->isChecked());
    EXPECT_EQ(BoxTexts(again), (QStringList{"50", "36864", "36864", "12", "0x8017000"}));
    EXPECT_FALSE(again.Edit3->isEnabled());
    EXPECT_FALSE(again.Button11->isEnabled());

    // Back to user-defined: the boxes open again, with the user record of this run.
    QTest::mouseClick(ui.RadioButton1, Qt::LeftButton, Qt::NoModifier, QPoint(6, ui.RadioButton1->height() / 2));
    EXPECT_EQ(BoxTexts(ui), (QStringList{"200", "32768", "1048576", "8", "0x80000000"}));
    EXPECT_TRUE(ui.Edit3->isEnabled());
    EXPECT_EQ(Stored("Parameter/Modle"), "1");
}

TEST_F(tWebGenPageTest, StoredSiblingPresetIsCheckedThoughItsButtonStaysDisabled)
{
    {
        QSettings seed(m_settingsFile, QSettings::IniFormat);
        seed.setValue("KX7L-520 FS Maker/Parameter/Modle", "3");
        seed.setValue("KX7L-520 FS Maker/Parameter/BytesPerLine", "20");
        seed.setValue("KX7L-520 FS Maker/Parameter/MaxFiles", "many"); // not a number: ignored
    }
    const tForm1Controls& ui = Page();
    EXPECT_TRUE(ui.RadioButton3->isChecked());
    EXPECT_FALSE(ui.RadioButton3->isEnabled());
    EXPECT_EQ(BoxTexts(ui), (QStringList{"60", "45056", "45056", "20", "0x8040000"}));
    EXPECT_FALSE(ui.Edit7->isEnabled());
    EXPECT_EQ(Stored("Parameter/MaxFiles"), "60");
}

TEST_F(tWebGenPageTest, RestoreDefaultsBringsBackTheDefaultValues)
{
    const tForm1Controls& ui = Page();
    Retype(ui.Edit3, "12");
    Retype(ui.Edit7, "0x100");
    QTest::mouseClick(ui.Button11, Qt::LeftButton);
    EXPECT_EQ(BoxTexts(ui), (QStringList{"200", "32768", "1048576", "8", "0x80000000"}));
    EXPECT_TRUE(ui.RadioButton1->isChecked());
    EXPECT_EQ(Stored("Parameter/MaxFiles"), "200");
    EXPECT_EQ(Stored("Parameter/FlashAddress"), "0x80000000");
}

TEST_F(tWebGenPageTest, EnterInEitherPathBoxRunsTheGenerationIntoTheDefaultOutput)
{
    const std::string site = MakeSite();
    const tForm1Controls& ui = Page();
    m_dialogs.shown.clear();
    QTest::keyClicks(ui.Edit1, QString::fromStdString(site));
    EXPECT_EQ(Stored("SrcPath/BK_Path").toStdString(), site);
    ASSERT_TRUE(ui.Edit2->text().isEmpty());

    QTest::keyClick(ui.Edit2, Qt::Key_Return);
    EXPECT_EQ(ui.Edit2->text().toStdString(), site + " Web.Bin");
    EXPECT_EQ(Stored("DscPath/Save_Path").toStdString(), site + " Web.Bin");
    EXPECT_EQ(ui.Memo1->toPlainText(), "index.html\n404.html\ncss/a.css\n");
    // 48 bytes of records, then "/index.html\0" + 13, "/404.html\0" + 4, "/css/a.css\0" + 3.
    EXPECT_EQ(m_dialogs.Texts(), Texts{"文件生成成功, 编译后占用FLASH空间长度: 101 Bytes"});
    EXPECT_EQ(ReadFileBytes(site + " Web.Bin").size(), 101U);
    EXPECT_TRUE(fs::exists(site + " Web.h"));

    // Enter in Edit1 starts it too, now with the module preset and its count header.
    QTest::mouseClick(ui.RadioButton2, Qt::LeftButton, Qt::NoModifier, QPoint(6, ui.RadioButton2->height() / 2));
    QTest::keyClick(ui.Edit1, Qt::Key_Enter);
    EXPECT_EQ(m_dialogs.Texts().back(), "文件生成成功, 编译后占用FLASH空间长度: 105 Bytes");
    const auto bin = ReadFileBytes(site + " Web.Bin");
    ASSERT_EQ(bin.size(), 105U);
    EXPECT_EQ(ReadLe32(bin, 0), 0x00010003u);
    EXPECT_EQ(ReadLe32(bin, 4), 0x08017014u);
    EXPECT_TRUE(ui.Button3->isEnabled());

    QTest::mouseClick(ui.Button10, Qt::LeftButton);
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
}

TEST_F(tWebGenPageTest, ARefusedRunListsTheFilesAndWritesNothing)
{
    m_tree.File("broken/index.html", "x");
    m_tree.File("broken/Index2.html", "y");
    const tForm1Controls& ui = Page();
    ui.Edit1->setText(QString::fromStdString(m_tree.Path("broken")));
    ui.Edit2->setText(QString::fromStdString(m_tree.Path("out.bin")));
    m_dialogs.shown.clear();
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    EXPECT_EQ(m_dialogs.Texts(), (Texts{"未找到文件: /404.html", "文件未生成！"}));
    EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::Error);
    EXPECT_EQ(ui.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 2);
    EXPECT_FALSE(fs::exists(m_tree.Path("out.bin")));
    EXPECT_FALSE(fs::exists(m_tree.Path("out.h")));
}

TEST_F(tWebGenPageTest, BrowsingSetsTheFolderAndAnEmptyFolderBoxAsksFirst)
{
    const std::string site = MakeSite();
    const tForm1Controls& ui = Page();
    m_dialogs.shown.clear();
    m_dialogs.picks = {site, std::nullopt};
    QTest::mouseClick(ui.SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(ui.Edit1->text().toStdString(), site);
    EXPECT_EQ(Stored("SrcPath/BK_Path").toStdString(), site);
    QTest::mouseClick(ui.SpeedButton1, Qt::LeftButton); // cancelled: nothing changes
    EXPECT_EQ(ui.Edit1->text().toStdString(), site);
    EXPECT_EQ(m_dialogs.shown.size(), 2U);
    EXPECT_EQ(m_dialogs.shown[0].sKind, "folder");
    EXPECT_EQ(m_dialogs.shown[0].sCaption, "请选择一个文件夹");

    // "开始处理" with no folder: the picker first; a failed pick is said and the run goes on.
    ui.Edit1->clear();
    ui.Edit2->clear();
    m_dialogs.shown.clear();
    m_dialogs.picks = {m_tree.Path("no-such-folder")};
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    EXPECT_EQ(m_dialogs.Texts(), (Texts{"打开文件夹失败", "未找到文件"}));
    EXPECT_TRUE(ui.Edit2->text().isEmpty());

    // A chosen folder goes into Edit1 and is generated at once.
    m_dialogs.shown.clear();
    m_dialogs.picks = {site};
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    EXPECT_EQ(ui.Edit1->text().toStdString(), site);
    EXPECT_EQ(m_dialogs.Texts(), Texts{"文件生成成功, 编译后占用FLASH空间长度: 101 Bytes"});
}

TEST_F(tWebGenPageTest, TheWindowKeepsHandlingEventsWhileItGenerates)
{
    // 1000 files of about 2 KB, 2 MB in all: long enough to build that a window doing it in one
    // piece stops answering for a noticeable time.
    const std::string bytes(2000, 'w');
    m_tree.File("big/index.html", bytes);
    m_tree.File("big/404.html", bytes);
    for (int i = 2; i < 1000; ++i)
        m_tree.File("big/pages/p" + std::to_string(i) + ".html", bytes);
    const auto& ui = Page();
    Retype(ui.Edit3, QStringLiteral("1000"));
    Retype(ui.Edit5, QStringLiteral("2097152"));
    ui.Edit1->setText(QString::fromStdString(m_tree.Path("big")));
    ui.Edit2->setText(QString::fromStdString(m_tree.Path("out/big.bin")));
    m_dialogs.shown.clear();
    // Waits pump the window's events as the tool's application makes them do.
    SetWaitPump([] { QCoreApplication::processEvents(); });
    const auto unpump = qScopeGuard([] { SetWaitPump({}); });

    // A timer standing in for every other event the window has to answer while it works.
    std::vector<qint64> ticks;
    QElapsedTimer clock;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    clock.start();
    timer.start();
    const qint64 started = clock.elapsed();
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    const qint64 ended = clock.elapsed();
    timer.stop();

    ASSERT_EQ(m_dialogs.Texts().size(), 1U);
    EXPECT_EQ(m_dialogs.Texts()[0].rfind("文件生成成功", 0), 0U) << m_dialogs.Texts()[0];
    std::vector<qint64> during{started};
    std::copy_if(ticks.begin(), ticks.end(), std::back_inserter(during), [&](qint64 t) { return t <= ended; });
    during.push_back(ended);
    qint64 largestGap = 0;
    for (std::size_t i = 1; i < during.size(); ++i)
        largestGap = std::max(largestGap, during[i] - during[i - 1]);
    // The figure for people; the check is that the window answered at all while it worked.
    std::cout << "generation took " << ended - started << " ms; the timer fired " << during.size() - 2
              << " times; largest gap without events " << largestGap << " ms" << std::endl;
    EXPECT_GE(during.size() - 2, 1U) << "no event was handled during a " << ended - started << " ms run";
}

} // namespace
} // namespace kx7l::test
