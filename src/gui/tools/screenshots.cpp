// kx7l-screenshots DIR: starts the tool's windows as kx7l-tools does, on whatever platform the
// caller chose (offscreen in scripts/screenshots.sh), and saves each page of the main window as
// DIR/<page>.png, then the parameter editor and the heartbeat editor. Dialogs that start-up
// would show are printed instead of blocking.
// kx7l-screenshots --tcp-search FILE.png: the TCP page after one search of the loopback segment
// the settings give, as the demo shows it (scripts/screenshots.sh runs it against the demo).
#include "app/data_folders.h"
#include "app/gui_udp_page.h"
#include "app/tform1.h"
#include "app/tool_application.h"
#include "common/dialog_seam.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The TCP page after one search of the segment the settings give (the demo's modules), saved as
// `file`; the search's time goes to stdout. Only a typed loopback segment is ever searched here.
int SaveTcpSearch(TForm1& form, const QString& file)
{
    // A tool from outside the window: it finds the controls by their designer names.
    auto* const segmentSearch = form.findChild<QCheckBox*>(QStringLiteral("CheckBox11"));
    auto* const firstOctet = form.findChild<QLineEdit*>(QStringLiteral("Edit52"));
    auto* const pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    auto* const tcpPage = form.findChild<QWidget*>(QStringLiteral("TabSheet2"));
    auto* const list = form.findChild<QTreeWidget*>(QStringLiteral("ListView2"));
    if (!segmentSearch->isChecked() || firstOctet->text() != QStringLiteral("127"))
    {
        std::fprintf(stderr, "kx7l-screenshots: --tcp-search wants the settings of a loopback segment search "
                             "(TcpSearch/Segment=127.x.y, TcpSearch/SearchSegment=true)\n");
        return 2;
    }
    pages->setCurrentWidget(tcpPage);
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    form.Button1Click();
    const qint64 searchMs = clock.elapsed();
    QCoreApplication::processEvents();
    if (!form.grab().save(file))
    {
        std::fprintf(stderr, "kx7l-screenshots: cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s: %d modules listed, the search took %lld ms\n", qPrintable(file), list->topLevelItemCount(),
                static_cast<long long>(searchMs));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tToolApplication app(argc, argv);
    const bool tcpSearch = argc == 3 && std::strcmp(argv[1], "--tcp-search") == 0;
    if (argc != 2 && !tcpSearch)
    {
        std::fprintf(stderr, "usage: kx7l-screenshots OUTPUT_DIR\n"
                             "       kx7l-screenshots --tcp-search OUTPUT.png\n");
        return 2;
    }
    if (tcpSearch)
    {
        kx7l::InstallDialogs(nullptr);
        PrepareToolApplication(kx7l::Dialogs());
        TForm1::DataFolders() = ToolDataFolders(QCoreApplication::applicationDirPath());
        tToolWindows windows;
        windows.form1.SetParameterEditor(&windows.form2);
        windows.form1.show();
        return SaveTcpSearch(windows.form1, QString::fromLocal8Bit(argv[2]));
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
    auto* const pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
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
