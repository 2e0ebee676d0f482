#include "serial_port_option.h"

#include "common/stop_request.h"
#include "serial/isp.h"

#include <csignal>
#include <iostream>

namespace kx7l::cli {
namespace {

struct sigaction g_previous
{
};

extern "C" void OnInterrupt(int) { RequestStop(); }

} // namespace

tOpenSerialPort::tOpenSerialPort(const std::string& path, std::int32_t baudRate)
    : m_handle(ISP_COM_Open(path.c_str(), baudRate))
{
    if (m_handle < 1)
        std::cerr << "串口打开失败!"
                  << " (" << IspLastOpenError() << ")" << std::endl;
}

tOpenSerialPort::~tOpenSerialPort()
{
    if (m_handle > 0)
        ISP_COM_Close(m_handle);
}

tStopOnInterrupt::tStopOnInterrupt()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnInterrupt;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, &g_previous);
}

tStopOnInterrupt::~tStopOnInterrupt() { ::sigaction(SIGINT, &g_previous, nullptr); }

} // namespace kx7l::cli
