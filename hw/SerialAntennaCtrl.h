// The antenna control of a mobile unit: the transmit handshake line, the DTR line of the
// serial port [MOBILE] tx_handshake_port ("/dev/ttyS1" by default, under the system root).
// Reload opens the port (O_RDWR | O_NOCTTY | O_NONBLOCK; false when it cannot be opened);
// SetHandshake (event 260) sets DTR for a non-zero byte (TIOCMBIS) and clears it for 0
// (TIOCMBIC). The port closes with the object or the next reload.
#pragma once

#include <string>

#include "hw/ExtIntfLinks.h"

namespace Corvane {

class SerialAntennaCtrl : public AntennaCtrl {
public:
    static constexpr const char* kDefaultPort = "/dev/ttyS1";

    SerialAntennaCtrl() = default;
    ~SerialAntennaCtrl() override;
    SerialAntennaCtrl(const SerialAntennaCtrl&) = delete;
    SerialAntennaCtrl& operator=(const SerialAntennaCtrl&) = delete;

    bool CreateSerialControl() override { return true; }
    bool Reload(Options* options) override;
    void SetHandshake(uint8_t value) override;
    void SetManager(Timer::Manager* manager) override { m_manager = manager; }

    // The port's board path and descriptor (-1 while closed).
    const std::string& GetPort() const { return m_port; }
    int GetDescriptor() const { return m_fd; }

private:
    void Close();

    std::string m_port = kDefaultPort;
    int m_fd = -1;
    Timer::Manager* m_manager = nullptr;
};

}  // namespace Corvane
