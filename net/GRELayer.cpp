// The GRE acceleration layer and its tunnel handlers.
#include "net/GRELayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "console/Manager.h"
#include "messages/MssgBuf.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kOwner[] = "GRE";
constexpr uint32_t kPrefix = MssgBuf::kLinkPrefix;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kGreHeader = 4;
constexpr uint32_t kGreChecksummed = 8;
constexpr uint16_t kGreChecksumBit = 0x8000;
constexpr uint16_t kGreKeyBit = 0x2000;
constexpr uint16_t kGreSequenceBit = 0x1000;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint8_t kProtocolGre = 47;
constexpr uint8_t kOuterTtl = 125;
constexpr uint16_t kVlanMask = 0x0FFF;
constexpr int kTraceLevel = 3;
constexpr int kMatchTraceLevel = 9;

const ParamDefinition kHandlerParams[GREHandler::kParamCount] = {
    {"origin_vlan_id", ParamValue::Integer(0)},
    {"gre_vlan_id", ParamValue::Integer(0)},
    {"local_addr", ParamValue("127.0.0.1")},
    {"remote_addr", ParamValue("127.0.0.1")},
};
const ParamDefinition kHandlerStats[GREHandler::kStatCount] = {
    {"push_down_packets", ParamValue::Integer(0)},
    {"push_up_packets", ParamValue::Integer(0)},
    {"fail_to_push_down", ParamValue::Integer(0)},
    {"fail_to_push_up", ParamValue::Integer(0)},
    {"bad_checksum", ParamValue::Integer(0)},
    {"bypass_push_down_packets", ParamValue::Integer(0)},
    {"bypass_push_up_packets", ParamValue::Integer(0)},
};
const ParamDefinition kLayerStats[GRELayer::kStatCount] = {
    {"push_down_packets", ParamValue::Integer(0)},
    {"push_up_packets", ParamValue::Integer(0)},
    {"fail_to_push_down_packets", ParamValue::Integer(0)},
    {"fail_to_push_up_packets", ParamValue::Integer(0)},
    {"push_down_non_gre_packets", ParamValue::Integer(0)},
    {"push_up_non_gre_packets", ParamValue::Integer(0)},
    {"not_accelerated_gre_packets", ParamValue::Integer(0)},
    {"not_accelerated_gre_packets_multicast", ParamValue::Integer(0)},
    {"not_accelerated_gre_enhanced_packets", ParamValue::Integer(0)},
    {"bypass_push_down_packets", ParamValue::Integer(0)},
    {"bypass_push_up_packets", ParamValue::Integer(0)},
};

const char kUsage[] = "gre debug [on|off|level] | stats | list | bypass_tx | bypass_rx | vlan "
                      "<gre_vlan_id> [stats|params|bypass_tx|bypass_rx]\n";

uint16_t PrefixVlan(const uint8_t* prefix)
{
    return LoadBe16(prefix) & kVlanMask;
}

// Keeps bits 15-12 of the tag and the ethertype; only the VLAN id changes.
void SetPrefixVlan(uint8_t* prefix, uint16_t vlan)
{
    StoreBe16(prefix, uint16_t((LoadBe16(prefix) & ~kVlanMask) | (vlan & kVlanMask)));
}

uint32_t GreHeaderLength(const uint8_t* gre)
{
    return (LoadBe16(gre) & kGreChecksumBit) ? kGreChecksummed : kGreHeader;
}

// "on"/"off" sets the flag, any other word (or none) leaves it.
void SetFlagWord(bool* flag, int argc, const char* const* argv)
{
    if (argc > 0 && strcmp(argv[0], "on") == 0)
        *flag = true;
    else if (argc > 0 && strcmp(argv[0], "off") == 0)
        *flag = false;
}

}  // namespace

GREHandler::GREHandler(MemberSet* trace)
    : m_params(kParamCount, m_param_values, kHandlerParams),
      m_stats(kStatCount, m_stat_values, kHandlerStats), m_trace(trace)
{
    m_params.Reset();
    m_stats.Reset();
    ParseDottedQuad("127.0.0.1", &m_local);
    m_remote = m_local;
}

bool GREHandler::Init(const Group* group)
{
    static const char kWhere[] = "GREHandler::Init --";
    if (!group)
        return true;
    if (!m_params.Load(group)) {
        Console::Print("%s Fail to load params\n", kWhere);
        return false;
    }
    const char* local = m_params.GetValue(kLocalAddr)->GetText();
    if (!local || !ParseDottedQuad(local, &m_local)) {
        Console::Print("%s Invalid local address %s\n", kWhere, local ? local : "");
        return false;
    }
    const char* remote = m_params.GetValue(kRemoteAddr)->GetText();
    if (!remote || !ParseDottedQuad(remote, &m_remote)) {
        Console::Print("%s Invalid remote address %s\n", kWhere, remote ? remote : "");
        return false;
    }
    return true;
}

bool GREHandler::FailDown(const char* what)
{
    m_trace->PrintfLevel(kTraceLevel, "%s Vlan %d: %s\n", "GREHandler::PushDown --",
                         int(OriginVlan()), what);
    m_stats.Increment(kFailPushDown);
    return false;
}

bool GREHandler::FailUp(const char* what)
{
    m_trace->PrintfLevel(kTraceLevel, "%s GRE Vlan %d: %s\n", "GREHandler::PushUp --",
                         int(GreVlan()), what);
    m_stats.Increment(kFailPushUp);
    return false;
}

bool GREHandler::PushDown(MssgBuf* buf)
{
    if (m_bypass_tx) {
        m_stats.Increment(kBypassPushDown);
        return true;
    }
    uint8_t prefix[kPrefix];
    if (buf->m_length < kPrefix)
        return FailDown("Fail to remove VLAN header");
    memcpy(prefix, buf->Data(), kPrefix);
    buf->RemoveHeader(kPrefix);
    uint32_t ihl = buf->m_length ? uint32_t(buf->Data()[0] & 0x0F) * 4 : 0;
    if (ihl < kIpHeader || !buf->RemoveHeader(ihl))
        return FailDown("Fail to remove IP header");
    if (buf->m_length < kGreHeader || !buf->RemoveHeader(GreHeaderLength(buf->Data())))
        return FailDown("Fail to remove GRE header");
    const uint8_t* inner = buf->Data();
    if (buf->m_length > 0 && (inner[0] >> 4) == 4) {
        uint32_t total = buf->m_length >= 4 ? LoadBe16(inner + 2) : 0;
        if (total < kIpHeader)
            return FailDown("payload header is less than 20 bytes");
        if (total < buf->m_length) {
            m_trace->PrintfLevel(kTraceLevel, "%s Vlan %d: trim payload from %d to %d\n",
                                 "GREHandler::PushDown --", int(OriginVlan()), int(buf->m_length),
                                 int(total));
            buf->m_length = total;
        }
    }
    uint8_t* at = buf->InsertHeader(kPrefix);
    if (!at)
        return FailDown("Fail to insert VLAN header");
    memcpy(at, prefix, kPrefix);
    SetPrefixVlan(at, GreVlan());
    m_stats.Increment(kPushDown);
    return true;
}

bool GREHandler::PushUp(MssgBuf* buf)
{
    if (m_bypass_rx) {
        m_stats.Increment(kBypassPushUp);
        return true;
    }
    uint8_t prefix[kPrefix];
    if (buf->m_length < kPrefix)
        return FailUp("Fail to remove VLAN header");
    memcpy(prefix, buf->Data(), kPrefix);
    buf->RemoveHeader(kPrefix);
    uint8_t tos = buf->m_length >= 2 && (buf->Data()[0] >> 4) == 4 ? buf->Data()[1] : 0;
    uint8_t* gre = buf->InsertHeader(kGreHeader);
    if (!gre)
        return FailUp("Fail to insert GRE header");
    StoreBe16(gre, 0);
    StoreBe16(gre + 2, kEtherIpv4);
    uint8_t* ip = buf->InsertHeader(kIpHeader);
    if (!ip)
        return FailUp("Fail to insert IP header");
    memset(ip, 0, kIpHeader);
    ip[0] = 0x45;
    ip[1] = tos;
    StoreBe16(ip + 2, uint16_t(buf->m_length));
    StoreBe16(ip + 4, NextIpIdentification());
    ip[8] = kOuterTtl;
    ip[9] = kProtocolGre;
    StoreBe32(ip + 12, m_remote);
    StoreBe32(ip + 16, m_local);
    SetIpv4HeaderChecksum(ip);
    uint8_t* at = buf->InsertHeader(kPrefix);
    if (!at)
        return FailUp("Fail to insert VLAN header");
    memcpy(at, prefix, kPrefix);
    SetPrefixVlan(at, OriginVlan());
    m_stats.Increment(kPushUp);
    return true;
}

GRELayer::GRELayer()
    : Protocol(string(kOwner, false)), m_stats(kStatCount, m_stat_values, kLayerStats)
{
    m_stats.Reset();
}

GRELayer::~GRELayer() = default;

bool GRELayer::Reload(Options* options)
{
    if (!options)
        return true;
    m_handlers.clear();
    m_bypass_tx = m_bypass_rx = true;
    for (int n = 1;; ++n) {
        char name[32];
        snprintf(name, sizeof name, "GRE_%d", n);
        const Group* group = options->FindGroup(name, false);
        if (!group)
            return true;
        std::unique_ptr<GREHandler> handler(new GREHandler(&m_trace));
        if (!handler->Init(group)) {
            m_trace.PrintfLevel(kTraceLevel, "%s Fail to init GRE tunnel handler\n",
                                "GRELayer::Reload --");
            return false;
        }
        m_bypass_tx = m_bypass_rx = false;
        m_handlers.push_back(std::move(handler));
    }
}

// The buffer must hold every header the test reads: a short packet is not tunnel traffic.
int GRELayer::AccelerationTest(MssgBuf* buf)
{
    uint32_t length = buf->m_length;
    if (length < kPrefix + kIpHeader)
        return kPushDownNonGre;
    const uint8_t* ip = buf->Data() + kPrefix;
    uint32_t ihl = uint32_t(ip[0] & 0x0F) * 4;
    if ((ip[0] >> 4) != 4 || ihl < kIpHeader || ip[9] != kProtocolGre ||
        length < kPrefix + ihl + kGreHeader)
        return kPushDownNonGre;
    const uint8_t* gre = ip + ihl;
    uint16_t flags = LoadBe16(gre);
    if (LoadBe16(gre + 2) != kEtherIpv4)
        return kPushDownNonGre;
    if (flags & (kGreKeyBit | kGreSequenceBit))
        return kNotAcceleratedEnhanced;
    uint32_t gre_length = GreHeaderLength(gre);
    if (length < kPrefix + ihl + gre_length + kIpHeader)
        return kPushDownNonGre;
    if ((gre[gre_length + 16] & 0xF0) == 0xE0)
        return kNotAcceleratedMulticast;
    return 0;
}

GREHandler* GRELayer::FindPushDownHandler(MssgBuf* buf)
{
    const uint8_t* prefix = buf->Data();
    uint16_t vlan = PrefixVlan(prefix);
    uint32_t source = LoadBe32(prefix + kPrefix + 12);
    uint32_t dest = LoadBe32(prefix + kPrefix + 16);
    m_trace.PrintfLevel(kMatchTraceLevel, "%s packet vlan_id=%d src_addr=%lu dest_addr=%lu\n",
                        "FindPushDownHandler --", int(vlan), (unsigned long)source,
                        (unsigned long)dest);
    for (auto& h : m_handlers) {
        if (h->OriginVlan() == vlan && h->LocalAddr() == source && h->RemoteAddr() == dest)
            return h.get();
        m_trace.PrintfLevel(
            kMatchTraceLevel, "gre handler origin_vlan_id=%d m_src_addr=%lu m_dest_addr=%lu\n\n",
            int(h->OriginVlan()), (unsigned long)h->LocalAddr(), (unsigned long)h->RemoteAddr());
    }
    return nullptr;
}

bool GRELayer::PushDown(MssgBuf* buf)
{
    if (m_bypass_tx) {
        m_stats.Increment(kBypassPushDown);
        return Protocol::PushDown(buf);
    }
    int why = AccelerationTest(buf);
    if (why) {
        if (why != kPushDownNonGre)
            m_stats.Increment(unsigned(why));
        m_stats.Increment(kPushDownNonGre);
        return Protocol::PushDown(buf);
    }
    GREHandler* handler = FindPushDownHandler(buf);
    if (!handler) {
        m_stats.Increment(kNotAccelerated);
        return Protocol::PushDown(buf);
    }
    if (!handler->PushDown(buf)) {
        m_stats.Increment(kFailPushDown);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    m_stats.Increment(kPushDown);
    return Protocol::PushDown(buf);
}

bool GRELayer::PushUp(MssgBuf* buf)
{
    if (m_bypass_rx) {
        m_stats.Increment(kBypassPushUp);
        return Protocol::PushUp(buf);
    }
    GREHandler* handler = nullptr;
    if (buf->m_length >= 2) {
        uint16_t vlan = PrefixVlan(buf->Data());
        for (auto& h : m_handlers)
            if (!handler && h->GreVlan() == vlan)
                handler = h.get();
    }
    if (!handler) {
        m_stats.Increment(kPushUpNonGre);
        return Protocol::PushUp(buf);
    }
    if (!handler->PushUp(buf)) {
        m_stats.Increment(kFailPushUp);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    m_stats.Increment(kPushUp);
    return Protocol::PushUp(buf);
}

void GRELayer::VlanCommand(Writable* out, int argc, const char* const* argv)
{
    if (argc < 2) {
        out->Printf("%s", kUsage);
        return;
    }
    uint16_t id = uint16_t(strtoul(argv[0], nullptr, 10));
    GREHandler* handler = nullptr;
    for (auto& h : m_handlers)
        if (!handler && h->GreVlan() == id)
            handler = h.get();
    if (!handler) {
        out->Printf("Can not find GRE VLAN ID %d\n", int(id));
        return;
    }
    const char* word = argv[1];
    if (strcmp(word, "stats") == 0) {
        handler->GetStats().Command(out, argc - 2, argv + 2);
    } else if (strcmp(word, "params") == 0) {
        handler->GetParams().Command(out, argc - 2, argv + 2);
    } else if (strcmp(word, "bypass_tx") == 0) {
        SetFlagWord(&handler->m_bypass_tx, argc - 2, argv + 2);
        out->Printf("GRE VLAN ID %d bypass Tx packets is %s\n", int(id),
                    handler->m_bypass_tx ? "ON" : "OFF");
    } else if (strcmp(word, "bypass_rx") == 0) {
        SetFlagWord(&handler->m_bypass_rx, argc - 2, argv + 2);
        out->Printf("GRE VLAN ID %d bypass Rx packets is %s\n", int(id),
                    handler->m_bypass_rx ? "ON" : "OFF");
    } else {
        out->Printf("%s", kUsage);
    }
}

void GRELayer::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0) {
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "debug") == 0 && argc > 1) {
        if (strcmp(argv[1], "off") == 0) {
            m_trace.RemoveMember(out);
            out->Printf("GRE Disabling Output\n");
        } else {
            int level = strcmp(argv[1], "on") == 0 ? 3 : atoi(argv[1]);
            m_trace.RemoveMember(out);
            m_trace.AddMember(level, out);
            out->Printf("GRE Enabling Output (DebugLevel:%d)\n", level);
        }
    } else if (strcmp(word, "list") == 0) {
        int n = 0;
        for (auto& h : m_handlers) {
            out->Printf("\n");
            out->Printf("[GRE_%d]\n", ++n);
            h->GetParams().Command(out, 0, nullptr);
        }
    } else if (strcmp(word, "bypass_tx") == 0) {
        SetFlagWord(&m_bypass_tx, argc - 1, argv + 1);
        out->Printf("bypass Tx packets is %s\n", m_bypass_tx ? "ON" : "OFF");
    } else if (strcmp(word, "bypass_rx") == 0) {
        SetFlagWord(&m_bypass_rx, argc - 1, argv + 1);
        out->Printf("bypass Rx packets is %s\n", m_bypass_rx ? "ON" : "OFF");
    } else if (strcmp(word, "vlan") == 0) {
        VlanCommand(out, argc - 1, argv + 1);
    } else {
        out->Printf("%s", kUsage);
    }
}

}  // namespace Corvane
