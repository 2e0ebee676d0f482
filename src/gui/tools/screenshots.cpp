// kx7l-screenshots DIR: starts the tool's windows as kx7l-tools does, on whatever platform the
// caller chose (offscreen in scripts/screenshots.sh), and saves each page of the main window as
// DIR/<page>.png, then the parameter editor and the heartbeat editor. Dialogs that start-up
// would show are printed instead of blocking.
#include "app/data_folders.h"
#include "app/gui_udp_page.h"
#include "app/tform1.h"
#include "app/tool_application.h"
#include "common/dialog_seam.h"
#include "ui_tform1.h"

#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <utility>

int main(int argc, char** argv)
{
    tToolApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: kx7l-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path()))
    {
        std::fprintf(stderr, "kx7l-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }

    // The plain seam prints to stderr: a missing wiring picture must not stall a script.
    kx7l::InstallDialogs(nullptr);
    PrepareToolApplication(kx7l::Dialogs());
    TForm1::DataFolders() = ToolDataFolders(QCoreApplication::applicationDirPath());

    // Pictures need no network: the UDP listener stays on loopback with a port the system picks.
    tUdpOptions& udp = TForm1::DefaultUdpOptions();
    udp.sServer.sRemoteIP = "127.0.0.1";
    udp.sServer.iLocalPort = 0;
    udp.sBindAddress = "127.0.0.1";

    tToolWindows windows;
    TForm1& form = windows.form1;
    form.show();
    QTabWidget* pages = form.ui()->PageControl1;
    const char* const names[] = {"1-udp", "2-tcp", "3-serial", "4-web-generator", "5-wiring", "6-about"};
    for (int i = 0; i < pages->count(); ++i)
    {
        pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QString file = out.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(names[i])));
        if (!form.grab().save(file))
        {
            std::fprintf(stderr, "kx7l-screenshots: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }

    // The two editors as their buttons open them, on the factory record.
    windows.form2.show();
    windows.form2.Button7Click();
    const std::pair<QWidget*, const char*> dialogs[] = {{&windows.form2, "7-parameter-editor"},
                                                        {&windows.form3, "8-heartbeat-editor"}};
    for (const auto& [dialog, name] : dialogs)
    {
        QCoreApplication::processEvents();
        const QString file = out.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(name)));
        if (!dialog->grab().save(file))
        {
            std::fprintf(stderr, "kx7l-screenshots: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
