// The recovery stack: what the program runs when a remote failed to start normally. It keeps
// the console, the management TLS server and the satellite receive path to the unit's own
// host, so that the NMS or the hub can deliver new options or software; there is no
// routing stack and no transmit path.
//
//   RecoverySorvikStackMgr      the recovery console commands and the management server's
//                               credentials
//   SatRecoverySorvikStackMgr   the satellite receive path, the datagram package receiver
//                               on the own host's satellite address, the ACM reporting of
//                               the DVB-S2 mode and the hub's over-the-air reset:
//       rx1 driver -> "sat0-rx1" shim -> recovery OOB layer (control address 0x7FFD only)
//       -> link multicast (drops the 6-byte link header, UD frames only) -> VLAN layer
//       (mode 1: 2-byte VLAN id) -> RecoveryLayer (drops the 4-byte link prefix) -> the
//       own-host tunnel, which ChangeStack sets up from [SAT0_1]
//   RemoteRecoverySorvikStackMgr  the one the operating-mode selection makes for the remote
//                               types; its FPGA preparation runs the FPGA load script
//
// InitRecovery reports each failed step and still succeeds, so that the console and the
// management server stay up. Event-loop thread only.
#pragma once

#include <cstdint>

#include "control/SorvikStackMgr.h"
#include "link/core/LinkMesh.h"
#include "net/ConfigReaders.h"
#include "net/core/DeviceShim.h"
#include "net/core/Protocol.h"
#include "net/core/VLANLayer.h"
#include "oob/layer/RecoveryOOB.h"
#include "runtime/String.h"

namespace Corvane {

class ACMRemote;
class ExtIntf;
class RxFPGADriver;

class RecoverySorvikStackMgr : public SorvikStackMgr {
public:
    using SorvikStackMgr::SorvikStackMgr;

    // Registers "tlev", "eloop", "dgm_pkg_rx", "DID", "sn" and "laninfo", then enables and
    // reloads the heartbeat writer. True.
    bool InitRecovery(Options* options, bool load_fpga, SorvikNmsTlsStreamServer* server) override;
    // The credentials of the management server: false after "Failed to init CA handler\n".
    bool InitMncServer();
};

class SatRecoverySorvikStackMgr : public RecoverySorvikStackMgr {
public:
    // Drops the 4-byte link prefix and hands the packet to the own host.
    class RecoveryLayer : public Protocol {
    public:
        RecoveryLayer();
        // A buffer under 5 bytes is dropped with "RecoveryLayer::PushUp: Dropping packet too
        // small\n"; one that nobody above takes is released. Always true.
        bool PushUp(MssgBuf* buf) override;
    };

    static constexpr uint32_t kDefaultBlockSize = 100;

    explicit SatRecoverySorvikStackMgr(TimeKeeper* keeper = nullptr);
    // The receive driver first, then the members in reverse order.
    ~SatRecoverySorvikStackMgr() override;

    // The base's commands, InitStack, InitMncServer; each failure is reported. True.
    bool InitRecovery(Options* options, bool load_fpga, SorvikNmsTlsStreamServer* server) override;
    // Board identity, DID, running options, FPGAs, the receive driver, the commands and the
    // receive path; false after the failed step's message.
    bool InitStack(Options* options, bool load_fpga);
    // The options, the LAN and default route settings, the own-host tunnel from [SAT0_1],
    // the receive driver from [RX1] and the out-of-band layer's burst sizes.
    bool ChangeStack(Options* options, Options* file_options) override;

    RxFPGADriver* GetRxDriver() const { return m_rx_driver; }
    FPGAShim& GetRxShim() { return m_rx_shim; }
    OOB::RecoveryOOB& GetOob() { return m_oob; }
    Link::Multicast& GetLinkMulticast() { return m_link_multicast; }
    VLAN::Layer& GetVlanLayer() { return m_vlan; }
    RecoveryLayer& GetRecoveryLayer() { return m_recovery; }
    uint32_t GetBlockSize() const { return m_block_size; }
    // The ACM reporting of the DVB-S2 product mode (null in other modes).
    ACMRemote* GetAcm() const { return m_acm; }
    // The address text the datagram package receiver is to listen on ("INET;%s;9000"), empty
    // without [SAT0_1].
    const string& GetPackageFilterAddress() const { return m_package_filter; }

    // "ktun" (context: the manager).
    static int KtunCommand(void* context, Console::Session* session, int argc, char** argv);

protected:
    // The receive driver InitStack makes (tests replace it).
    virtual RxFPGADriver* MakeRxDriver();

private:
    void WireReceivePath();

    Config::VLANInterface m_recovery_interface;
    RxFPGADriver* m_rx_driver = nullptr;
    VLAN::Layer m_vlan;
    FPGAShim m_rx_shim;
    OOB::RecoveryOOB m_oob;
    Link::Multicast m_link_multicast;
    RecoveryLayer m_recovery;
    uint32_t m_block_size = kDefaultBlockSize;
    // DVB-S2 product mode only (null otherwise).
    ACMRemote* m_acm = nullptr;
    ExtIntf* m_acm_ext = nullptr;
    string m_package_filter;
};

class RemoteRecoverySorvikStackMgr : public SatRecoverySorvikStackMgr {
public:
    using SatRecoverySorvikStackMgr::SatRecoverySorvikStackMgr;
    // The FPGA load script (SorvikStackMgr::LoadFpgas).
    bool PrepareFpgas() override;
};

}  // namespace Corvane
