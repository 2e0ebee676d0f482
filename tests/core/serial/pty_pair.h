#pragma once
// A pseudo-terminal for tests of the serial side: the master stays with the test, the slave is
// the "serial port" the code under test opens by its path.
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace kx7l::test {

class tPtyPair
{
public:
    tPtyPair()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        m_slavePath = name;
        // Nobody holds the slave: the code under test is the first to open it.
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~tPtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    tPtyPair(const tPtyPair&) = delete;
    tPtyPair& operator=(const tPtyPair&) = delete;

    bool Valid() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    std::string m_slavePath;
};

} // namespace kx7l::test
