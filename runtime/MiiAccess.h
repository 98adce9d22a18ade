// MiiAccess: how the program reaches the registers of an Ethernet PHY. On the board the
// requests are the Linux MII ioctls (SIOCGMIIPHY, SIOCGMIIREG, SIOCSMIIREG) on an INET
// datagram socket; on the simulated board (a system root in force) they go to the
// process-wide register table of runtime/MiiRegisterTable.h, which tests preset and inspect.
//
// Requests go through a channel that the caller opens for a batch of requests and closes
// afterwards (on Linux: the socket). Interface names are cut to the 16 bytes of an ifreq.
// Every failure returns false with errno set, so callers can report strerror.
// Implementations are safe to use from several threads, each with its own channel.
#pragma once

#include <cstdint>

namespace Corvane {

class MiiAccess {
public:
    virtual ~MiiAccess() = default;

    // A channel handle (0 or above), or -1.
    virtual int OpenChannel() = 0;
    virtual void CloseChannel(int channel) = 0;
    // The PHY address the interface's driver reports.
    virtual bool GetPhyAddress(int channel, const char* interface, int* phy) = 0;
    virtual bool ReadRegister(int channel, const char* interface, int phy, int reg,
                              uint16_t* value) = 0;
    virtual bool WriteRegister(int channel, const char* interface, int phy, int reg,
                               uint16_t value) = 0;
};

// The Linux MII ioctls.
class LinuxMiiAccess : public MiiAccess {
public:
    int OpenChannel() override;
    void CloseChannel(int channel) override;
    bool GetPhyAddress(int channel, const char* interface, int* phy) override;
    bool ReadRegister(int channel, const char* interface, int phy, int reg,
                      uint16_t* value) override;
    bool WriteRegister(int channel, const char* interface, int phy, int reg,
                       uint16_t value) override;
};

// The access of this process: the Linux ioctls, or the simulated register table when a
// system root is in force.
MiiAccess& SystemMiiAccess();

}  // namespace Corvane
