// MiiAccess: how the program reaches the registers of an Ethernet PHY. On the board the
// requests are the Linux MII ioctls (SIOCGMIIPHY, SIOCGMIIREG, SIOCSMIIREG) on an INET
// datagram socket; on the simulated board (a system root in force) they go to the
// process-wide register table of runtime/MiiRegisterTable.h, which tests preset and inspect.
//
// Besides the three typed requests, Request takes one raw MII ioctl as the kernel does: an
// ifreq naming the interface and carrying the MII block (struct mii_ioctl_data: PHY id,
// register number, value in, value out) in its data area, under one of the request numbers
// below. Some drivers answer only the private family (SIOCDEVPRIVATE + 0..2) instead of the
// standard one.
//
// Requests go through a channel that the caller opens for a batch of requests and closes
// afterwards (on Linux: the socket). Interface names are cut to the 16 bytes of an ifreq.
// Every failure returns false with errno set, so callers can report strerror.
// Implementations are safe to use from several threads, each with its own channel.
#pragma once

#include <cstdint>

struct ifreq;

namespace Corvane {

// The request numbers of <linux/sockios.h>.
constexpr unsigned long kSiocGMiiPhy = 0x8947;
constexpr unsigned long kSiocGMiiReg = 0x8948;
constexpr unsigned long kSiocSMiiReg = 0x8949;
constexpr unsigned long kSiocDevPrivate = 0x89F0;  // + 1 read, + 2 write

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
    // One raw request (numbers above); the MII block is updated in place on success.
    virtual bool Request(int channel, unsigned long request, ifreq* ifr) = 0;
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
    bool Request(int channel, unsigned long request, ifreq* ifr) override;
};

// The access of this process: the Linux ioctls, or the simulated register table when a
// system root is in force.
MiiAccess& SystemMiiAccess();

}  // namespace Corvane
