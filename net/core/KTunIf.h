// KTunIf ("KTunIf"): the layer that owns the Linux tun device through which the unit's own
// IP host is reached. Packets pushed up into it go to the host: they are queued (at most
// max_tx_queue + 1; a full queue drops its oldest) and written when the device is writable.
// Packets the host sends are read from the device (bare IPv4, no device header) and pushed
// down to the lower layer, a turnaround that sends them up the internal column.
//
// The device is made at the first Reload (tun mode, no packet information, a name the
// kernel chooses) and stays open; every reload sets the address and netmask again. Errors
// are logged with the texts a field engineer knows; a reload with an address or netmask that
// is not a dotted quad fails ("KTunIf invalid address: %s").
//
// QenvorFilterTrampoline ("QenvorFilterTrampoline") turns a buffer round: a push up goes to
// the lower layer's push down and the reverse; a buffer with the filter mark is released.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "net/core/Protocol.h"
#include "runtime/FileDescriptorHandler.h"

namespace Corvane {

class Group;
class Writable;

class KTunIf : public ::Protocol, public FileDescriptorHandler {
public:
    enum Counter {
        kInterface,
        kRxBytes,
        kRxPackets,
        kRxErrors,
        kTxBytes,
        kTxPackets,
        kTxErrors,
        kTxDropPackets,
        kCounterCount
    };
    static constexpr uint32_t kReadHeadroom = 128;

    // loop null: the process's event loop.
    explicit KTunIf(EventLoop* loop = nullptr);
    ~KTunIf() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    virtual bool Reload(const Group* group);
    virtual bool Open();
    virtual void OnRead();
    virtual void OnWrite();
    void read() override { OnRead(); }
    void write() override { OnWrite(); }

    // "stats ..." (after RefreshInterfaceCounter), "params ..."; else "Usage: stats|params\n".
    void Command(Writable* out, int argc, const char* const* argv);
    void RefreshInterfaceCounter();

    const char* InterfaceName() const { return m_ifname[0] ? m_ifname : nullptr; }
    uint32_t QueueLength() const { return m_queue.Count(); }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

private:
    int OpenTunDevice();
    bool Fail();
    bool SetAddress(unsigned long request, const char* text, const char* what);

    ParamSet m_params;
    ParamSet m_counters;
    char m_ifname[16] = {};
    int m_control = -1;
    MssgQueue m_queue;
    ParamValue m_param_values[3];
    ParamValue m_counter_values[kCounterCount];
};

class QenvorFilterTrampoline : public ::Protocol {
public:
    QenvorFilterTrampoline();
    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
};

}  // namespace Corvane
