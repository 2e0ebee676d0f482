// Entry point of the GUI test executables: real widgets on Qt's offscreen platform unless the caller
// chose another (xvfb runs set QT_QPA_PLATFORM=xcb), one QApplication for the whole run.
#include "app/tform1.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Every main window starts a UDP listener. A test's windows listen on loopback at a port the
    // system picks and send only to loopback, so test programs running side by side never contend
    // for the product's listening port and nothing they do can reach the network. Tests of the UDP
    // page give their own.
    tUdpOptions& udp = TForm1::DefaultUdpOptions();
    udp.sServer.sRemoteIP = "127.0.0.1";
    udp.sServer.iLocalPort = 0;
    udp.sBindAddress = "127.0.0.1";
    return RUN_ALL_TESTS();
}
