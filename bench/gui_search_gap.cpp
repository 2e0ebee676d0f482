// The window during a fast search: the TCP page of a real TForm1 (offscreen) searches the given
// /24 segments with "快速搜索" ticked, while a timer that asks to run every millisecond records the
// longest stretch the event loop went without running it. Prints that gap, the search time and the
// modules listed; exits 1 when the gap is above 50 ms.
//
// Run: build/bin/kx7l-gui-gap-bench --port P --segment A.B.C [--segment ...] (inside a
// loopback-only namespace, with kx7l-sim serving those segments on port P; scripts/bench.sh does it)
#include "app/tform1.h"
#include "common/dotted_address.h"
#include "common/wait_ms.h"
#include "support/recording_dialogs.h"
#include "tcp/tcp_socket.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::uint16_t port = 22225;
    std::vector<std::uint32_t> segments;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--port") == 0)
            port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--segment") == 0)
        {
            const auto address = kx7l::ParseDottedAddress(std::string(argv[i + 1]) + ".1");
            if (!address || (*address >> 24) != 127)
            {
                std::fprintf(stderr, "kx7l-gui-gap-bench: a loopback segment 127.B.C, not %s\n", argv[i + 1]);
                return 2;
            }
            segments.push_back(*address);
        }
    }
    if (segments.empty())
    {
        std::fprintf(stderr, "usage: kx7l-gui-gap-bench --port P --segment 127.B.C [--segment ...]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("KX7L_SETTINGS_FILE", settings.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    QApplication app(argc, argv);
    kx7l::test::tRecordingDialogs dialogs; // the summary box must not wait for a click
    kx7l::SetWaitPump([] { QCoreApplication::processEvents(); });

    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    // The controls by their designer names.
    auto control = [&form](const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); };
    auto* checkBox11 = qobject_cast<QCheckBox*>(control("CheckBox11"));
    auto* checkBox9 = qobject_cast<QCheckBox*>(control("CheckBox9"));
    auto* fastSearch = qobject_cast<QCheckBox*>(control("CheckBoxFastSearch"));
    auto* button1 = qobject_cast<QPushButton*>(control("Button1"));
    auto* list = qobject_cast<QTreeWidget*>(control("ListView2"));
    if (!checkBox11 || !checkBox9 || !fastSearch || !button1 || !list)
    {
        std::fprintf(stderr, "kx7l-gui-gap-bench: the TCP page's controls are not all there\n");
        return 2;
    }
    form.TcpPage().usPort = port;
    // The segments stand for the PC's own: the page walks each in turn.
    form.SetLocalAddressSource([segments] { return segments; });
    checkBox11->setChecked(false);
    checkBox9->setChecked(false);
    fastSearch->setChecked(true);

    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 largestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            largestGap = std::max(largestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    button1->click();
    const qint64 took = clock.elapsed();
    ticker.stop();

    std::printf("gui: fast search of %zu segment(s): %lld ms, %d modules listed, largest event-loop gap %lld ms "
                "(limit 50 ms): %s\n",
                segments.size(), static_cast<long long>(took), list->topLevelItemCount(),
                static_cast<long long>(largestGap), largestGap <= 50 ? "ok" : "ABOVE THE LIMIT");
    kx7l::SetWaitPump({});
    return largestGap <= 50 ? 0 : 1;
}
