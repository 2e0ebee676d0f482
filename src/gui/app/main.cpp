// kx7l-tools: the desktop tool. It answers --help and --version itself; other arguments go to Qt.
// The main window starts on the TCP page.
#include "app/data_folders.h"
#include "app/qt_dialogs.h"
#include "app/tform1.h"
#include "app/tool_application.h"
#include "app/tool_arguments.h"
#include "common/temporary_files.h"
#include "journal/journal.h"
#include "version.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (const std::optional<int> status = AnswerToolArguments(argc, argv))
        return *status;

    // A save or an image build cut short by a signal leaves none of its temporary files.
    kx7l::InstallTemporaryCleanupOnSignals();
    tToolApplication app(argc, argv);
    kx7l::tQtDialogs dialogs;
    PrepareToolApplication(dialogs);
    const auto qtTexts = InstallQtChineseTranslation();
    TForm1::DataFolders() = ToolDataFolders(QCoreApplication::applicationDirPath());

    tToolWindows windows;
    windows.form1.SetParameterEditor(&windows.form2);
    // Every change made to a module goes into the user's journal ("操作记录…"); a journal that
    // cannot be written is said once in the TCP page's log, and the operation goes on.
    kx7l::SetJournalProgram("kx7l-tools", kx7l::VersionLine("kx7l-tools").substr(std::string("kx7l-tools ").size()));
    kx7l::SetJournalProblemReporter(
        [&windows](const std::string& why) { windows.form1.AddTcpLog("操作记录无法写入：" + why); });
    windows.form1.show();
    const int status = app.exec();
    kx7l::SetJournalProblemReporter({});
    kx7l::InstallDialogs(nullptr);
    // A window closed in the middle of an upgrade: whoever started the tool learns that it was
    // cut off, from the exit status and this line.
    if (!windows.form1.CutOffNote().isEmpty())
        std::fprintf(stderr, "kx7l-tools: %s\n", windows.form1.CutOffNote().toUtf8().constData());
    return status;
}
