// kx7l-tools: the desktop tool. It reads no arguments; the main window starts on the TCP page.
#include "app/qt_dialogs.h"
#include "app/tool_application.h"

int main(int argc, char** argv)
{
    tToolApplication app(argc, argv);
    kx7l::tQtDialogs dialogs;
    PrepareToolApplication(dialogs);

    tToolWindows windows;
    windows.form1.SetParameterEditor(&windows.form2);
    windows.form1.show();
    const int status = app.exec();
    kx7l::InstallDialogs(nullptr);
    return status;
}
