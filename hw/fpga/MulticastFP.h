// MulticastFP: the multicast fast path, through which the FPGA forwards selected multicast
// streams from the satellite straight to the LAN port. It registers the LAN interface (index,
// VLAN mode and id, MAC address) with the fast-path device /dev/mcast-fp-rx, tells the
// receive chain's FPGA block which channels pass (a base and a bitmap, through ExtIntf),
// switches the fast path's queue on and off, reports its counters and manages the decryption
// of fast-path traffic with the fast-path encryption control.
//
// The device is used only through ioctls; the handler never joins the event loop. The
// stack manager makes a new one at every reload; the receive-only DFOE handler calls
// UpdateMcastConfig with each (base, bitmap) the hub sends; the features controller pushes
// options through OnOptions.
//
// The LAN interface name holds at most 15 characters (the kernel's limit); a longer one is
// refused and the fast path stays unopened. The console commands "mcastfp" and
// "mcastfp-encrypt" are registered once per process and act on the fast path that is
// current; destroying it leaves them answering nothing, never a dead object. The
// destructor withdraws its receive-only callback only while it is still the one installed.
//
// The fast-path encryption control comes from the cryptographic services: until they supply
// a factory (SetMulticastFpEncryptionFactory) none is made, as on a unit outside product
// mode 2. The FIPS query is also theirs (SetFipsQuery); without one the unit is not in FIPS
// mode.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "config/ParamSet.h"
#include "hw/CharDevice.h"
#include "hw/fpga/FpgaIoctl.h"
#include "link/mcastfilter/McastFilter.h"
#include "net/core/OptionsRequester.h"
#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"

namespace Corvane {

class ExtIntf;
class Options;
class TimeKeeper;
class Writable;

// The process-wide fast-path encryption control (made by the cryptographic services).
class MulticastFpEncryption {
public:
    virtual ~MulticastFpEncryption() = default;
    virtual void SetSecondChain(bool second) = 0;
    virtual void Init() = 0;
    virtual void AttachTimer(TimeKeeper* timers) = 0;
    virtual bool Enable(uint32_t alarm_interval_seconds) = 0;
    virtual void Disable() = 0;
    virtual void PrintStats(Writable& out) = 0;
    virtual void ResetStats() = 0;
};

// Makes the control for the interface (null: none can be made).
using MulticastFpEncryptionFactory = MulticastFpEncryption* (*)(ExtIntf* ext);
MulticastFpEncryptionFactory SetMulticastFpEncryptionFactory(MulticastFpEncryptionFactory f);

// The trace set of fast-path encryption: console sessions with their levels.
class MemberSet;
MemberSet& MulticastFpEncryptionTrace();

// The owner's fast-path TRANSEC slots: the encryption control in force, or null.
class MulticastFpOwner {
public:
    virtual ~MulticastFpOwner() = default;
    virtual void SetFastPathTransec(MulticastFpEncryption* control) = 0;
};

class MulticastFP : public FileDescriptorHandler, public OptionsRequester, public McastFilter {
public:
    static constexpr size_t kIfNameMax = 15;  // characters, the terminator aside
    enum Param { kBase, kBitmap, kEncryption, kEncErrAlarmInterval, kParamCount };
    enum Stat {
        kNumTxFpPkts,
        kNumTxFpBytes,
        kNumDropFpPkts,
        kNumDropPktsTtlExceeded,
        kFastpathTotalCount,
        kFastpathMatchCount,
        kStatCount
    };

    MulticastFP(MulticastFpOwner* owner, ExtIntf* ext);
    ~MulticastFP() override;

    void read() override {}
    void write() override {}

    void SetStackMgr(TimeKeeper* timers) { m_timers = timers; }
    void OnOptions(const Options& options) override;
    bool Reload(Options* options);
    virtual bool Open();
    void UpdateMcastConfig(uint32_t base, uint32_t bitmap) override;
    void SetMcastMaskChannel();
    bool ReadStats();

    void ConsoleCommand(Writable& out, int argc, char** argv);
    static void EncryptConsoleCommand(Writable& out, int argc, char** argv);

    bool IsOpen() const { return m_device != nullptr; }
    const char* IfName() const { return m_ifname; }
    const Fpga::FastPathInterface& Record() const { return m_record; }
    unsigned long ParamWord(unsigned which) const
    {
        return m_params.GetValue(which)->GetUnsigned();
    }
    unsigned long StatWord(unsigned which) const { return m_stats.GetValue(which)->GetUnsigned(); }
    bool RxOnlyCallbackInstalled() const { return m_rx_only_installed; }

    // The fast path the console commands act on (null when none).
    static MulticastFP* Current();
    // FIPS mode query of the cryptographic services.
    static void SetFipsQuery(bool (*query)());
    // The process-wide control (tests).
    static MulticastFpEncryption* Encryption();

private:
    bool LearnInterface();
    void ConfigureEncryption();
    void RemoveEncryption();
    void OnRxOnlyModeChange(bool rx_only);
    static bool Fips();

    MulticastFpOwner* m_owner;
    ExtIntf* m_ext;
    TimeKeeper* m_timers = nullptr;
    std::unique_ptr<CharDevice> m_device;
    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    char m_ifname[kIfNameMax + 1] = {};
    bool m_second_chain = false;
    bool m_enc_enabled = false;
    uint32_t m_enc_mode = 0;
    Fpga::FastPathInterface m_record{};
    Fpga::FastPathCounters m_counters{};
    CallbackRef<CallbackBuffer1<bool>> m_rx_only_callback;
    bool m_rx_only_installed = false;
};

}  // namespace Corvane
