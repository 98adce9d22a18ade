/*
 * Drives the DTR line through a descriptor that Reload opens and the next Reload or the destructor
 * closes. After a failed Reload, SetHandshake does nothing.
 */
#include "hw/SerialAntennaCtrl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "config/Options.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

SerialAntennaCtrl::~SerialAntennaCtrl()
{
    Close();
}

void SerialAntennaCtrl::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool SerialAntennaCtrl::Reload(Options* options)
{
    Close();
    m_port = GetOptionString(options ? options->GetGroup("MOBILE") : nullptr, "tx_handshake_port",
                             kDefaultPort);
    std::string path = SystemPath(m_port.c_str());
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for carrier.
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        PrintLevel(0, "AntennaCtrl: cannot open %s: %s\n", m_port.c_str(), strerror(errno));
        return false;
    }
    return true;
}

void SerialAntennaCtrl::SetHandshake(uint8_t value)
{
    if (m_fd < 0)
        return;
    // The ioctls change only the lines in this mask, so RTS keeps its state.
    int bits = TIOCM_DTR;
    if (ioctl(m_fd, value ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        PrintLevel(1, "AntennaCtrl: DTR %s on %s failed: %s\n", value ? "set" : "clear",
                   m_port.c_str(), strerror(errno));
}

}  // namespace Corvane
