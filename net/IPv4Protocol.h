// IPv4Protocol ("IPV4") hands satellite-path IP packets to the protocol accelerators that hang
// beside it (TCP, UDP, ICMP, IGMP, L2TP handler slots). Down, an IPv4 packet whose protocol
// has a handler goes to it instead of the lower layer; up, the first byte after the link
// prefix decides (4 plain IPv4, 6 IPv6, 8 a compressed TCP segment, 9-11 a compressed UDP
// header). A handler gets the demultiplexer's neighbours as its own, so what it passes on
// bypasses the demultiplexer. The demultiplexer never releases a buffer: what nobody takes
// is handed back (false).
//
// Only what the buffer holds is read: a packet shorter than the prefix and the byte that
// decides (and, for IPv4, the protocol byte 9) selects no handler; up, one with nothing after
// the prefix counts num_rx_bad_pkts and is handed back.
//
// IcmpV4Intercept ("IcmpV4Intercept") is the ICMP handler: down it drops whole ICMP messages
// with a bad checksum (when configured) and reports fragmentation-needed messages about TCP
// flows to the MTU callback. It filters and reports only a packet that holds its whole IPv4
// total length, the ICMP message's 8 bytes, the quoted IPv4 header (IHL 5 or more) and the
// quoted TCP ports; anything shorter goes on unchanged.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/AddrPrtSession.h"
#include "net/core/Protocol.h"
#include "runtime/Callback.h"

namespace Corvane {

class Group;
class Options;
class Writable;

class IPv4Protocol : public ::Protocol {
public:
    enum Stat {
        kTxTcp,
        kRxTcp,
        kTxUdp,
        kRxUdp,
        kTxIcmp,
        kRxIgmp,
        kTxPkts,
        kRxPkts,
        kRxTcpCompressed,
        kRxUdpCompressed,
        kRxBad,
        kTxIpv6,
        kRxIpv6,
        kTxL2tp,
        kRxL2tp,
        kStatCount
    };
    enum Slot { kTcpSlot, kUdpSlot, kIcmpSlot, kIgmpSlot, kL2tpSlot, kSlotCount };

    IPv4Protocol();
    ~IPv4Protocol() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    void SetUpper(Protocol* layer) override;
    void SetLower(Protocol* layer) override;
    virtual bool ReloadGroup(const Group* group);
    virtual bool Reload(Options* options);
    virtual void SetTcpHandler(Protocol* layer) { SetHandler(kTcpSlot, layer); }
    virtual void SetUdpHandler(Protocol* layer) { SetHandler(kUdpSlot, layer); }
    virtual void SetIcmpHandler(Protocol* layer) { SetHandler(kIcmpSlot, layer); }
    virtual void SetIgmpHandler(Protocol* layer) { SetHandler(kIgmpSlot, layer); }
    virtual void SetL2tpHandler(Protocol* layer) { SetHandler(kL2tpSlot, layer); }
    virtual void PrintHandlers(Writable* out);

    // The "ipv4" command's words after the command name.
    void Command(Writable* out, int argc, const char* const* argv);
    // Fired for every packet with an unknown first nibble (held by reference).
    void SetBadPacketHook(CallbackBuffer* hook);

    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    ParamSet& GetStats() { return m_stats; }
    ParamSet& GetParams() { return m_params; }
    Protocol* Handler(Slot slot) const { return m_handlers[slot]; }

private:
    void SetHandler(Slot slot, Protocol* layer);
    void Dump(const char* text, MssgBuf* buf, int32_t* count, int32_t size);

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[1];
    ParamValue m_stat_values[kStatCount];
    CallbackRef<CallbackBuffer> m_bad_hook;
    int32_t m_dump_up_count = 0;
    int32_t m_dump_up_size = 0;
    int32_t m_dump_down_count = 0;
    int32_t m_dump_down_size = 0;
    Protocol* m_handlers[kSlotCount] = {};
};

// What a fragmentation-needed message reports: the quoted TCP flow (VLAN id, addresses and
// ports as on the wire, extra word 1) and the next-hop MTU; the callback sets consume to
// have the message dropped.
struct ICMP_mtu_exceeded {
    AddrPrtSession key;
    uint16_t mtu = 0;
    uint8_t consume = 0;
};

class IcmpV4Intercept : public ::Protocol {
public:
    enum Stat { kChecksumFiltered, kBadChecksumPassthru, kStatCount };

    IcmpV4Intercept();
    ~IcmpV4Intercept() override;

    bool PushDown(MssgBuf* buf) override;
    bool Reload(const Group* group);
    // "stats ...", "params ..."; else "Usage: stats|params\n".
    void Command(Writable* out, int argc, const char* const* argv);
    void SetMtuCallback(CallbackBuffer1<ICMP_mtu_exceeded*>* callback);

    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    ParamSet& GetParams() { return m_params; }

private:
    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[1];
    ParamValue m_stat_values[kStatCount];
    CallbackRef<CallbackBuffer1<ICMP_mtu_exceeded*>> m_mtu_callback;
};

}  // namespace Corvane
