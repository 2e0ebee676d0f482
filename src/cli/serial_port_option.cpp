/*
 * Keeps a serial port handle from ISP_COM_Open for one command and closes it in the destructor. A
 * handle below 1 means the open failed.
 */
#include "serial_port_option.h"

#include "serial/isp.h"

#include <iostream>

namespace kx7l::cli {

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

} // namespace kx7l::cli
