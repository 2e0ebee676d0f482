// What the main window takes from outside at start: the wiring picture from the working directory,
// the installed data folder or the program's folder, and the search start values of the settings
// (as the demo's settings file gives them).
#include "tform1_fixture.h"

#include "app/data_folders.h"
#include "support/test_net.h"

#include <QImage>
#include <QTextStream>

namespace kx7l::test {
namespace {

class tStartFilesTest : public tForm1Test
{
protected:
    void TearDown() override
    {
        tForm1Test::TearDown();
        TForm1::DataFolders().clear();
    }

    // A valid picture `width` pixels wide in `folder`, so a test can tell which one was taken.
    static void PutPicture(const QString& folder, int width)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage picture(width, 8, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("KX7L-520.bmp")), "BMP"));
    }

    void WriteSettingsText(const std::string& text)
    {
        QFile file(m_settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
};

TEST_F(tStartFilesTest, StartedFromAnotherFolderTheToolFindsThePictureBesideItsProgram)
{
    // As kx7l-tools sets up its folders; this test program lives in the build's bin folder,
    // beside the picture, and its working directory is an empty temp folder.
    TForm1::DataFolders() = ToolDataFolders(QCoreApplication::applicationDirPath());
    ASSERT_FALSE(QFile::exists(QDir(m_workDir).filePath(QStringLiteral("KX7L-520.bmp"))));
    Form();
    EXPECT_TRUE(m_dialogs.shown.empty()) << (m_dialogs.shown.empty() ? "" : m_dialogs.shown[0].sText);
    EXPECT_FALSE(Ui().Image3->pixmap().isNull());
}

TEST_F(tStartFilesTest, TheWorkingDirectoryComesFirstThenTheDataFolderThenTheProgramFolder)
{
    EXPECT_EQ(ToolDataFolders(QStringLiteral("/usr/bin")),
              (QStringList{QStringLiteral("/usr/share/kx7l-tools"), QStringLiteral("/usr/bin")}));

    struct tCase
    {
        bool inWorkDir, inData, inProgram;
        int expectedWidth; // 0: none found
    };
    const tCase cases[] = {
        {true, true, true, 10},   {false, true, true, 20},  {false, false, true, 30},
        {true, false, false, 10}, {false, false, false, 0},
    };
    int round = 0;
    for (const tCase& c : cases)
    {
        const QString prefix = m_dir.filePath(QStringLiteral("prefix%1").arg(round));
        const QString work = m_dir.filePath(QStringLiteral("work%1").arg(round++));
        const QString program = prefix + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(work) && QDir().mkpath(program));
        if (c.inWorkDir)
            PutPicture(work, 10);
        if (c.inData)
            PutPicture(prefix + QStringLiteral("/share/kx7l-tools"), 20);
        if (c.inProgram)
            PutPicture(program, 30);
        ASSERT_TRUE(QDir::setCurrent(work));
        TForm1::DataFolders() = ToolDataFolders(program);
        tRecordingDialogs dialogs;
        TForm1 form;
        if (c.expectedWidth == 0)
        {
            EXPECT_TRUE(tForm1Controls(form).Image3->pixmap().isNull());
            ASSERT_EQ(dialogs.shown.size(), 1u);
            // The message names every place looked in.
            for (const QString& folder : {work, prefix + QStringLiteral("/share/kx7l-tools"), program})
                EXPECT_NE(dialogs.shown[0].sText.find(QDir::cleanPath(folder).toStdString()), std::string::npos)
                    << dialogs.shown[0].sText;
            continue;
        }
        EXPECT_TRUE(dialogs.shown.empty()) << round;
        EXPECT_EQ(tForm1Controls(form).Image3->pixmap().width(), c.expectedWidth) << round;
    }
}

TEST_F(tStartFilesTest, TheDemoSettingsFillTheSegmentTickItsSearchAndPointTheUdpPageAtLoopback)
{
    // The text scripts/demo.sh writes, with a UDP address other than the tests' own default (of the
    // test's block). Nothing is sent.
    const tTestNet net;
    const std::string demoSegment = "127.0.0"; // test-net: allowed (the segment demo.sh writes)
    WriteSettingsText("[TcpSearch]\nSegment=" + demoSegment +
                      "\nSearchSegment=true\n\n[Udp]\nRemoteIP=" + net.Address(7) + "\n");
    ProvideWiringPicture();
    Form();
    EXPECT_TRUE(m_dialogs.shown.empty()) << (m_dialogs.shown.empty() ? "" : m_dialogs.shown[0].sText);
    EXPECT_EQ(Ui().Edit52->text(), QStringLiteral("127"));
    EXPECT_EQ(Ui().Edit53->text(), QStringLiteral("0"));
    EXPECT_EQ(Ui().Edit54->text(), QStringLiteral("0"));
    EXPECT_TRUE(Ui().CheckBox11->isChecked());
    // Ticked as a click ticks it: the search sets the last number itself.
    EXPECT_EQ(Ui().Edit55->text(), QStringLiteral("0"));
    EXPECT_FALSE(Ui().Edit55->isEnabled());
    EXPECT_FALSE(Ui().CheckBox9->isChecked());
    EXPECT_EQ(Form().State().g_sUdpServer.sRemoteIP, net.Address(7));
}

TEST_F(tStartFilesTest, BadSearchSettingsAreNamedInTheLogAndLeaveThePageAsDesigned)
{
    WriteSettingsText("[TcpSearch]\nSegment=127.0\nSearchSegment=yes\n\n[Udp]\nRemoteIP=somewhere\n");
    Form();
    EXPECT_TRUE(Ui().Edit52->text().isEmpty());
    EXPECT_FALSE(Ui().CheckBox11->isChecked());
    EXPECT_TRUE(Ui().Edit55->isEnabled());
    EXPECT_EQ(Form().State().g_sUdpServer.sRemoteIP, TForm1::DefaultUdpOptions().sServer.sRemoteIP);
    const QString log = Ui().Memo25->toPlainText();
    for (const char* key : {"TcpSearch/Segment", "TcpSearch/SearchSegment", "Udp/RemoteIP"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(key))) << key;
}

} // namespace
} // namespace kx7l::test
