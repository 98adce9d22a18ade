#include "runtime/MiiAccess.h"

#include <cerrno>
#include <cstring>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/MiiRegisterTable.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

// One MII request on the interface: the request block lives in the ifreq's union, where
// the drivers look for it.
bool MiiIoctl(int channel, unsigned long request, const char* interface, mii_ioctl_data* mii)
{
    if (channel < 0 || !interface) {
        errno = EBADF;
        return false;
    }
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, interface, sizeof ifr.ifr_name);
    ifr.ifr_name[sizeof ifr.ifr_name - 1] = '\0';
    static_assert(sizeof(mii_ioctl_data) <= sizeof ifr.ifr_ifru, "MII block fits the ifreq");
    memcpy(&ifr.ifr_ifru, mii, sizeof *mii);
    if (ioctl(channel, request, &ifr) < 0)
        return false;
    memcpy(mii, &ifr.ifr_ifru, sizeof *mii);
    return true;
}

}  // namespace

int LinuxMiiAccess::OpenChannel()
{
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

void LinuxMiiAccess::CloseChannel(int channel)
{
    if (channel >= 0)
        close(channel);
}

bool LinuxMiiAccess::GetPhyAddress(int channel, const char* interface, int* phy)
{
    mii_ioctl_data mii;
    memset(&mii, 0, sizeof mii);
    if (!MiiIoctl(channel, SIOCGMIIPHY, interface, &mii))
        return false;
    *phy = mii.phy_id;
    return true;
}

bool LinuxMiiAccess::ReadRegister(int channel, const char* interface, int phy, int reg,
                                  uint16_t* value)
{
    mii_ioctl_data mii;
    memset(&mii, 0, sizeof mii);
    mii.phy_id = static_cast<uint16_t>(phy);
    mii.reg_num = static_cast<uint16_t>(reg);
    if (!MiiIoctl(channel, SIOCGMIIREG, interface, &mii))
        return false;
    *value = mii.val_out;
    return true;
}

bool LinuxMiiAccess::WriteRegister(int channel, const char* interface, int phy, int reg,
                                   uint16_t value)
{
    mii_ioctl_data mii;
    memset(&mii, 0, sizeof mii);
    mii.phy_id = static_cast<uint16_t>(phy);
    mii.reg_num = static_cast<uint16_t>(reg);
    mii.val_in = value;
    return MiiIoctl(channel, SIOCSMIIREG, interface, &mii);
}

bool LinuxMiiAccess::Request(int channel, unsigned long request, ifreq* ifr)
{
    if (channel < 0 || !ifr) {
        errno = EBADF;
        return false;
    }
    return ioctl(channel, request, ifr) == 0;
}

static_assert(kSiocGMiiPhy == SIOCGMIIPHY && kSiocGMiiReg == SIOCGMIIREG &&
                  kSiocSMiiReg == SIOCSMIIREG && kSiocDevPrivate == SIOCDEVPRIVATE,
              "the request numbers of <linux/sockios.h>");

MiiAccess& SystemMiiAccess()
{
    static LinuxMiiAccess linux_access;
    if (HasSystemRoot())
        return SimulatedMii();
    return linux_access;
}

}  // namespace Corvane
