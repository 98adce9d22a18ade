// The multiplexer base and its ten variants.
#include "net/core/Mux.h"

#include <cstring>

#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace MUX {

namespace {

const ParamDefinition kParamDefinitions[] = {
    {"use_default", ParamValue::Integer(1)},
};

const ParamDefinition kCounterDefinitions[Base::kCounterCount] = {
    {"matched", ParamValue::Integer(0)},
    {"latest_key_matched", ParamValue::Integer(0)},
    {"failed_match", ParamValue::Integer(0)},
    {"latest_key_failed_match", ParamValue::Integer(0)},
    {"num_try_default_up", ParamValue::Integer(0)},
    {"latest_key_try_default_up", ParamValue::Integer(0)},
    {"num_try_default_down", ParamValue::Integer(0)},
    {"latest_key_try_default_down", ParamValue::Integer(0)},
    {"num_dropped", ParamValue::Integer(0)},
    {"latest_key_dropped", ParamValue::Integer(0)},
    {"fail_to_push_up", ParamValue::Integer(0)},
    {"latest_key_fail_to_push_up", ParamValue::Integer(0)},
    {"fail_to_push_down", ParamValue::Integer(0)},
    {"latest_key_fail_to_push_down", ParamValue::Integer(0)},
    {"fail_can_push_down", ParamValue::Integer(0)},
    {"latest_key_fail_can_push_down", ParamValue::Integer(0)},
    {"fail_to_pull_down", ParamValue::Integer(0)},
    {"latest_key_fail_to_pull_down", ParamValue::Integer(0)},
    {"latest_error", ParamValue("NoError")},
};

constexpr uint32_t kIpv4MinHeader = 20;
constexpr uint16_t kFragmentBits = 0x3FFF;  // more-fragments flag and fragment offset

// The 16-bit port word at offset 0 (source) or 2 (destination) of the transport header,
// when the packet's own length holds it.
bool ReadPort(const uint8_t* ip, unsigned which, uint16_t* port)
{
    uint32_t header = (ip[0] & 0x0F) * 4u;
    uint32_t total = LoadBe16(ip + 2);
    if (header + which + 2 > total)
        return false;
    *port = LoadBe16(ip + header + which);
    return true;
}

}  // namespace

const uint8_t* CompleteIpv4Header(const MssgBuf* buf)
{
    if (!buf || buf->m_length < MssgBuf::kLinkPrefix + kIpv4MinHeader)
        return nullptr;
    const uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
    uint32_t header = (ip[0] & 0x0F) * 4u;
    uint32_t total = LoadBe16(ip + 2);
    if (header < kIpv4MinHeader || header > total || total > buf->m_length - MssgBuf::kLinkPrefix)
        return nullptr;
    return ip;
}

const uint8_t* Ipv4HeaderInBuffer(const MssgBuf* buf)
{
    if (!buf || buf->m_length < MssgBuf::kLinkPrefix + kIpv4MinHeader)
        return nullptr;
    const uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
    uint32_t header = (ip[0] & 0x0F) * 4u;
    if (header < kIpv4MinHeader || header > buf->m_length - MssgBuf::kLinkPrefix)
        return nullptr;
    return ip;
}

Base::Base(const char* name)
    : Protocol(string(name, false)), m_params(1, m_param_values, kParamDefinitions),
      m_counters(kCounterCount, m_counter_values, kCounterDefinitions), m_pages{}
{
    m_params.Reset();
    m_counters.Reset();
}

Base::~Base()
{
    for (Map* page : m_pages)
        delete page;
}

void Base::SetUpper(::Protocol* layer)
{
    Protocol::SetUpper(layer);
    m_default_up = layer;
}

void Base::SetLower(::Protocol* layer)
{
    Protocol::SetLower(layer);
    m_default_down = layer;
}

bool Base::AddMapping(uint16_t key, ::Protocol* layer)
{
    Map*& page = m_pages[key >> 8];
    if (!page) {
        if (!layer)
            return true;
        page = new Map{};
    }
    page->layers[key & 0xFF] = layer;
    return true;
}

::Protocol* Base::FindMapping(uint16_t key) const
{
    const Map* page = m_pages[key >> 8];
    return page ? page->layers[key & 0xFF] : nullptr;
}

uint32_t Base::Hits(uint16_t key) const
{
    const Map* page = m_pages[key >> 8];
    return page ? page->hits[key & 0xFF] : 0;
}

void Base::Note(Counter counter, uint16_t key)
{
    // In place: every counter and its latest key lie inside the table's array, and no
    // value is built and assigned per packet.
    m_counter_values[counter].Increment();
    m_counter_values[counter + 1].SetInteger(key);
}

::Protocol* Base::Lookup(uint16_t key)
{
    Map* page = m_pages[key >> 8];
    ::Protocol* layer = page ? page->layers[key & 0xFF] : nullptr;
    if (layer) {
        Note(kMatched, key);
        ++page->hits[key & 0xFF];
    } else {
        Note(kFailedMatch, key);
    }
    return layer;
}

bool Base::SendUp(uint16_t key, MssgBuf* buf)
{
    bool tried = false;
    if (::Protocol* layer = Lookup(key)) {
        tried = true;
        if (layer->PushUp(buf))
            return true;
    }
    if (UseDefault() && m_default_up) {
        tried = true;
        Note(kNumTryDefaultUp, key);
        if (m_default_up->PushUp(buf))
            return true;
    }
    if (!tried) {
        MssgBuf::Release(buf, "MUX::Base::SendUp");
        Note(kNumDropped, key);
        return true;
    }
    Note(kFailToPushUp, key);
    return false;
}

bool Base::SendDown(uint16_t key, MssgBuf* buf)
{
    bool tried = false;
    if (::Protocol* layer = Lookup(key)) {
        tried = true;
        if (layer->PushDown(buf))
            return true;
    }
    if (UseDefault() && m_default_down) {
        tried = true;
        Note(kNumTryDefaultDown, key);
        if (m_default_down->PushDown(buf))
            return true;
    }
    if (!tried) {
        MssgBuf::Release(buf, "MUX::Base::SendDown");
        Note(kNumDropped, key);
        return true;
    }
    Note(kFailToPushDown, key);
    return false;
}

bool Base::CanPushDownKey(uint16_t key, MssgBuf* buf)
{
    bool asked = false;
    if (::Protocol* layer = Lookup(key)) {
        asked = true;
        if (layer->CanPushDown(buf))
            return true;
    }
    if (UseDefault() && m_default_down) {
        Note(kNumTryDefaultDown, key);
        return m_default_down->CanPushDown(buf);
    }
    if (!asked)
        Note(kFailCanPushDown, key);
    return false;
}

MssgBuf* Base::PullDownKey(uint16_t key, PullRequest* request)
{
    if (::Protocol* layer = Lookup(key))
        return layer->PullDown(request);
    Note(kFailToPullDown, key);
    return nullptr;
}

void Base::Dump(Writable* out) const
{
    out->Printf("Default up [%p], default down [%p]\n", static_cast<void*>(m_default_up),
                static_cast<void*>(m_default_down));
    for (unsigned page = 0; page < 256; ++page) {
        const Map* map = m_pages[page];
        if (!map)
            continue;
        for (unsigned index = 0; index < 256; ++index) {
            if (map->layers[index])
                out->Printf("%u -> %p (%d)\n", page * 256 + index,
                            static_cast<void*>(map->layers[index]), int(map->hits[index]));
        }
    }
}

void Base::Command(Base* mux, Writable* out, int argc, const char* const* argv)
{
    if (mux && argc >= 1) {
        if (strcmp(argv[0], "stats") == 0) {
            mux->m_counters.Command(out, argc - 1, argv + 1);
            return;
        }
        if (strcmp(argv[0], "params") == 0) {
            mux->m_params.Command(out, argc - 1, argv + 1);
            return;
        }
        if (strcmp(argv[0], "dump") == 0) {
            mux->Dump(out);
            return;
        }
    }
    out->Printf("Usage: stats|params|dump\n");
}

// --- Distributor ---------------------------------------------------------------------------

namespace Distributor {

Up::Up() : Base("MUX-DISTRIBUTOR")
{
    m_param_values[0] = ParamValue::Integer(0);
}

// Both directions select the virtual remote's distributor; m_dist_key stays for the
// distributor itself (the assembler on the way up, the peer on the way down).
bool Up::PushUp(MssgBuf* buf)
{
    return SendUp(buf->m_vrid, buf);
}

MssgBuf* Up::PullDown(PullRequest* request)
{
    // PullDownKey never offers a pull to a default layer.
    return PullDownKey(request ? request->VrId() : 0, request);
}

Down::Down() : Base("MUX-DISTRIBUTOR")
{
    m_param_values[0] = ParamValue::Integer(0);
}

bool Down::PushDown(MssgBuf* buf)
{
    return SendDown(buf->m_vrid, buf);
}

bool Down::CanPushDown(MssgBuf* buf)
{
    return CanPushDownKey(buf->m_vrid, buf);
}

}  // namespace Distributor

// --- IP ------------------------------------------------------------------------------------

namespace IP {

namespace {
// The protocol byte of a complete IPv4 packet whose header checksum holds.
bool CheckedProtocol(const MssgBuf* buf, uint16_t* key)
{
    const uint8_t* ip = CompleteIpv4Header(buf);
    if (!ip || !VerifyIpv4HeaderChecksum(ip))
        return false;
    *key = ip[9];
    return true;
}
}  // namespace

Up::Up() : Base("MUX-IP") {}

bool Up::PushUp(MssgBuf* buf)
{
    uint16_t key;
    if (!CheckedProtocol(buf, &key))
        return false;
    return SendUp(key, buf);
}

Down::Down() : Base("MUX-IP") {}

bool Down::PushDown(MssgBuf* buf)
{
    uint16_t key;
    if (!CheckedProtocol(buf, &key))
        return false;
    return SendDown(key, buf);
}

bool Down::PushUp(MssgBuf* buf)
{
    // Ethernet pads short packets: cut the buffer to the IPv4 total length. A total below
    // the header's own length is no padding: that packet keeps its bytes, for the layers
    // above to name and refuse.
    if (buf->m_length >= MssgBuf::kLinkPrefix + 4) {
        const uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
        uint16_t total = LoadBe16(ip + 2);
        uint16_t carried = uint16_t(buf->m_length - MssgBuf::kLinkPrefix);
        if (total >= (ip[0] & 0x0F) * 4u && total < carried &&
            MssgBuf::kDataSize - buf->m_offset >= uint32_t(total) + 4)
            buf->m_length = uint32_t(total) + 4;
    }
    return Protocol::PushUp(buf);
}

}  // namespace IP

// --- MAC -----------------------------------------------------------------------------------

namespace MAC {

namespace {
bool Ethertype(const MssgBuf* buf, uint16_t* key)
{
    if (buf->m_length < MssgBuf::kLinkPrefix)
        return false;
    *key = LoadBe16(buf->Data() + 2);
    return true;
}
}  // namespace

Up::Up() : Base("MUX-MAC") {}

bool Up::PushUp(MssgBuf* buf)
{
    uint16_t key;
    if (!Ethertype(buf, &key))
        return false;
    return SendUp(key, buf);
}

Down::Down() : Base("MUX-MAC") {}

bool Down::PushDown(MssgBuf* buf)
{
    uint16_t key;
    if (!Ethertype(buf, &key))
        return false;
    return SendDown(key, buf);
}

}  // namespace MAC

// --- TCP -----------------------------------------------------------------------------------

namespace TCP {

namespace {
bool CheckedPort(const MssgBuf* buf, uint16_t* key)
{
    const uint8_t* ip = CompleteIpv4Header(buf);
    if (!ip || !ReadPort(ip, 2, key))
        return false;
    return VerifyTcpChecksum(ip);
}
}  // namespace

Up::Up() : Base("MUX-TCP") {}

bool Up::PushUp(MssgBuf* buf)
{
    uint16_t key;
    if (!CheckedPort(buf, &key))
        return false;
    return SendUp(key, buf);
}

Down::Down() : Base("MUX-TCP") {}

bool Down::PushDown(MssgBuf* buf)
{
    uint16_t key;
    if (!CheckedPort(buf, &key))
        return false;
    return SendDown(key, buf);
}

}  // namespace TCP

// --- UDP -----------------------------------------------------------------------------------

namespace UDP {

namespace {
enum class Verdict { kRefuse, kFragment, kPort };

Verdict Classify(const MssgBuf* buf, uint16_t* key)
{
    const uint8_t* ip = CompleteIpv4Header(buf);
    if (!ip)
        return Verdict::kRefuse;
    if (LoadBe16(ip + 6) & kFragmentBits)
        return Verdict::kFragment;
    if (!ReadPort(ip, 2, key) || !VerifyUdpChecksum(ip))
        return Verdict::kRefuse;
    return Verdict::kPort;
}
}  // namespace

Up::Up() : Base("MUX-UDP") {}

bool Up::PushUp(MssgBuf* buf)
{
    uint16_t key = 0;
    switch (Classify(buf, &key)) {
    case Verdict::kRefuse:
        return false;
    case Verdict::kFragment:
        return Protocol::PushUp(buf);
    case Verdict::kPort:
        break;
    }
    return SendUp(key, buf);
}

Down::Down() : Base("MUX-UDP") {}

bool Down::PushDown(MssgBuf* buf)
{
    uint16_t key = 0;
    switch (Classify(buf, &key)) {
    case Verdict::kRefuse:
        return false;
    case Verdict::kFragment:
        return Protocol::PushDown(buf);
    case Verdict::kPort:
        break;
    }
    return SendDown(key, buf);
}

}  // namespace UDP

}  // namespace MUX
}  // namespace Corvane
