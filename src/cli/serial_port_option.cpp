#include "serial_port_option.h"

#include "serial/isp.h"

#include <csignal>
#include <iostream>

namespace kx7l::cli {
namespace {

volatile std::sig_atomic_t g_stop = 0;
struct sigaction g_previous
{
};

void OnInterrupt(int) { g_stop = 1; }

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
    g_stop = 0;
    struct sigaction action
    {
    };
    action.sa_handler = OnInterrupt;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_previous);
}

tStopOnInterrupt::~tStopOnInterrupt() { ::sigaction(SIGINT, &g_previous, nullptr); }

bool tStopOnInterrupt::Requested() { return g_stop != 0; }

} // namespace kx7l::cli
