#include "qos/core/Assembler.h"

#include <cstring>

#include "qos/core/DistributorCore.h"
#include "qos/core/SegmentHeader.h"
#include "runtime/HexDump.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

namespace {

const ParamDefinition kParamDefinitions[Assembler::kParamCount] = {
    {"obsolete_timeout", ParamValue::Integer(120000)},
    {"trace", ParamValue::Integer(0)},
    {"hexdump", ParamValue::Integer(0)},
    {"trace_error", ParamValue::Integer(0)},
};

const ParamDefinition kStatDefinitions[Assembler::kStatCount] = {
    {"num_no_chop", ParamValue::Integer(0)},
    {"num_assemble_succeed", ParamValue::Integer(0)},
    {"num_fail_key_match", ParamValue::Integer(0)},
    {"num_segment_id_conflict", ParamValue::Integer(0)},
    {"num_segment_id_invalid", ParamValue::Integer(0)},
    {"num_segment_missing", ParamValue::Integer(0)},
    {"num_segment_length_invalid", ParamValue::Integer(0)},
    {"num_packet_id_invalid", ParamValue::Integer(0)},
    {"num_drop_reset", ParamValue::Integer(0)},
    {"num_assemble_fail_other", ParamValue::Integer(0)},
};

// Owner names, one per site of Process.
const char* const kSite[18] = {
    nullptr,
    "Assembler::Process (1)",
    "Assembler::Process (2)",
    "Assembler::Process (3)",
    "Assembler::Process (4)",
    "Assembler::Process (5)",
    "Assembler::Process (6)",
    "Assembler::Process (7)",
    "Assembler::Process (8)",
    "Assembler::Process (9)",
    "Assembler::Process (10)",
    "Assembler::Process (11)",
    "Assembler::Process (12)",
    "Assembler::Process (13)",
    "Assembler::Process (14)",
    "Assembler::Process (15)",
    "Assembler::Process (16)",
    "Assembler::Process (17)",
};

constexpr const char* kResetOwner = "PacketAssembler::Reset()";
constexpr const char* kAssembleOwner = "PacketAssembler::Assemble";

// Copies the first n data bytes of src into a new buffer with src's attributes and takes
// them off src. Null (and *no_fit false) when no buffer can be had; null with *no_fit true
// when the copy does not fit (the new buffer is released under fit_owner).
MssgBuf* CopyFront(MssgBuf* src, uint32_t n, const char* owner, const char* fit_owner, bool* no_fit)
{
    *no_fit = false;
    MssgBuf* copy = MssgBuf::Allocate(owner, MssgBuf::kDefaultHeadroom);
    if (!copy)
        return nullptr;
    MssgBuf::CopyAttributes(copy, src);
    uint8_t* to = copy->AddTrailer(n);
    if (!to) {
        MssgBuf::Release(copy, fit_owner);
        *no_fit = true;
        return nullptr;
    }
    memcpy(to, src->Data(), n);
    src->RemoveHeader(n);
    return copy;
}

}  // namespace

// --- PacketAssembler ---------------------------------------------------------------------

PacketAssembler::PacketAssembler(int packet_id, Assembler* assembler)
    : m_packet_id(packet_id), m_assembler(assembler)
{}

PacketAssembler::~PacketAssembler()
{
    Reset();
}

void PacketAssembler::Clear()
{
    for (int i = 0; i < kMaxSegments; ++i) {
        m_segments[i] = nullptr;
        m_stamps[i] = 0;
    }
    m_num_recv = 0;
    m_to_recv = -1;
    m_current_key = -1;
    m_max_segment_id = -1;
}

void PacketAssembler::Reset()
{
    for (int i = 0; i <= m_max_segment_id && i < kMaxSegments; ++i) {
        if (m_segments[i])
            MssgBuf::Release(m_segments[i], kResetOwner);
        m_segments[i] = nullptr;
    }
    for (uint32_t& stamp : m_stamps)
        stamp = 0;
    m_num_recv = 0;
    m_to_recv = -1;
    m_current_key = -1;
    m_max_segment_id = -1;
}

void PacketAssembler::LogError(const char* text, const MssgBuf* segment)
{
    if (!m_assembler->GetParam(Assembler::kTraceError))
        return;
    PrintLevel(1, "\nAssemble ERROR {%s} : PacketID {%d}", text, m_packet_id);
    PrintLevel(1,
               "\nCurrent: m_num_recv{%d}, m_to_recv{%d}, m_current_key{%d}, m_max_segment_id{%d}",
               m_num_recv, m_to_recv, m_current_key, m_max_segment_id);
    for (int i = 0; i <= m_max_segment_id && i < kMaxSegments; ++i) {
        if (!m_segments[i])
            continue;
        PrintLevel(1, "\nSegment [%d] Len {%d} Timestamp {%u}\n", i,
                   static_cast<int>(m_segments[i]->m_length), m_stamps[i]);
        HexDumpToTrace(m_segments[i]->Data(), m_segments[i]->m_length);
    }
    PrintLevel(1, "\nNew Mssg Len {%d} Timestamp {%u}\n", static_cast<int>(segment->m_length),
               GetTick());
    HexDumpToTrace(segment->Data(), segment->m_length);
}

MssgBuf* PacketAssembler::Assemble(MssgBuf* segment, const Header& header)
{
    const int key = header.GetKey();
    const int index = header.GetIndex();
    const char* error = nullptr;
    if (m_current_key != -1 && m_current_key != key) {
        m_assembler->CountKeyMismatch(this);
        error = "Key mismatch";
    } else if (m_segments[index]) {
        m_assembler->CountSegmentIdConflict(this);
        error = "Segment ID conflict";
    } else if (m_to_recv != -1 && index >= m_to_recv) {
        m_assembler->CountSegmentIdInvalid(this);
        error = "Segment ID invalid";
    }
    if (error) {
        LogError(error, segment);
        Reset();
    }
    m_current_key = key;
    if (header.IsLast())
        m_to_recv = index + 1;
    if (index > m_max_segment_id)
        m_max_segment_id = index;
    m_segments[index] = segment;
    if (m_assembler->GetParam(Assembler::kTraceError))
        m_stamps[index] = GetTick();
    ++m_num_recv;
    if (m_to_recv == -1 || m_num_recv < m_to_recv)
        return nullptr;
    MssgBuf* result = Build();
    Reset();
    return result;
}

MssgBuf* PacketAssembler::Build()
{
    MssgBuf* result = MssgBuf::Allocate(kAssembleOwner, MssgBuf::kDefaultHeadroom);
    if (!result)
        return nullptr;
    for (int i = 0; i < m_to_recv; ++i) {
        MssgBuf* segment = m_segments[i];
        if (!segment) {
            m_assembler->CountSegmentMissing(this);
            MssgBuf::Release(result, "PacketAssembler::Assemble (2)");
            return nullptr;
        }
        if (i == 0)
            MssgBuf::CopyAttributes(result, segment);
        Header header(segment->Data());
        const bool with_length = segment->m_length >= 2 && header.HasLength();
        const uint32_t skip = with_length ? Header::kLongSize : Header::kShortSize;
        const int64_t holds = static_cast<int64_t>(segment->m_length) - skip;
        const int64_t length =
            with_length ? (segment->m_length >= Header::kLongSize ? header.GetLength() : -1)
                        : holds;
        if (length < 1 || length > holds) {
            m_assembler->CountSegmentLengthInvalid(this);
            MssgBuf::Release(result, "PacketAssembler::Assemble (3)");
            return nullptr;
        }
        uint8_t* to = result->AddTrailer(static_cast<uint32_t>(length));
        if (!to) {
            m_assembler->CountAssembleFailOther(this);
            MssgBuf::Release(result, "PacketAssembler::Assemble (4)");
            return nullptr;
        }
        memcpy(to, segment->Data() + skip, static_cast<size_t>(length));
    }
    return result;
}

bool PacketAssembler::PrintStatus(Writable* sink)
{
    if (m_num_recv == 0 || !sink)
        return false;
    char to_recv[16];
    if (m_to_recv == -1)
        snprintf(to_recv, sizeof to_recv, "UNKNOWN");
    else
        snprintf(to_recv, sizeof to_recv, "%u", static_cast<unsigned>(m_to_recv));
    string text = string::Format(
        "\nPacketID[0x%-2X]: Key[%-1u] Rexed[%-3u] ToRx[%-7s] MaxSegID[%-3u]",
        static_cast<unsigned>(m_packet_id), static_cast<unsigned>(m_current_key),
        static_cast<unsigned>(m_num_recv), to_recv, static_cast<unsigned>(m_max_segment_id));
    sink->Printf("%s", text.Text());
    for (int i = 0; i <= m_max_segment_id && i < kMaxSegments; ++i) {
        if (!m_segments[i])
            continue;
        sink->Printf("\nSegment[%u]: Len[%d] ", static_cast<unsigned>(i),
                     static_cast<int>(m_segments[i]->m_length));
        if (m_stamps[i])
            sink->Printf("Timestamp[%u] ", m_stamps[i]);
    }
    return true;
}

// --- Assembler ---------------------------------------------------------------------------

Assembler::Assembler()
    : m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions)
{
    m_params.Reset();
    m_stats.Reset();
}

Assembler::~Assembler() = default;

PacketAssembler* Assembler::GetPacketAssembler(int packet_id)
{
    std::unique_ptr<PacketAssembler>& slot = m_packets[packet_id & 0x7F];
    if (!slot)
        slot.reset(new (std::nothrow) PacketAssembler(packet_id, this));
    return slot.get();
}

void Assembler::HandUp(MssgBuf* packet, Core* core, const char* refused_owner)
{
    if (m_params.GetWord(kTrace))
        PrintLevel(1, "\nAssembler PushUp %d bytes [Mssg %p]", static_cast<int>(packet->m_length),
                   static_cast<void*>(packet));
    Protocol* upper = core->GetUpper();
    if (upper && upper->PushUp(packet))
        return;
    MssgBuf::Release(packet, refused_owner);
    core->CountChopStat(Core::kRxFailPushUp);
}

// A whole packet: true to go on with the next segment.
bool Assembler::ProcessWhole(MssgBuf* buf, Core* core, const Header& header)
{
    Count(kNumNoChop);
    core->CountChopStat(Core::kRxNoChop);
    if (!header.HasLength()) {
        buf->RemoveHeader(Header::kShortSize);
        HandUp(buf, core, kSite[4]);
        return false;
    }
    if (buf->m_length < Header::kLongSize) {
        Count(kNumSegmentLengthInvalid);
        MssgBuf::Release(buf, kSite[5]);
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(header.GetLength());
    buf->RemoveHeader(Header::kLongSize);
    if (buf->m_length < length) {
        Count(kNumSegmentLengthInvalid);
        MssgBuf::Release(buf, kSite[5]);
        return false;
    }
    // An empty packet is no packet: counted and skipped.
    if (length == 0) {
        Count(kNumSegmentLengthInvalid);
        return true;
    }
    bool no_fit = false;
    MssgBuf* copy = CopyFront(buf, length, kSite[6], kSite[8], &no_fit);
    if (!copy) {
        if (!no_fit)
            Count(kNumAssembleFailOther);
        MssgBuf::Release(buf, no_fit ? kSite[9] : kSite[7]);
        return false;
    }
    HandUp(copy, core, kSite[10]);
    return true;
}

// A segment of a cut packet: true to go on with the next segment.
bool Assembler::ProcessCut(MssgBuf* buf, Core* core, const Header& header)
{
    core->CountChopStat(Core::kRxChopped);
    PacketAssembler* packet = GetPacketAssembler(header.GetPacketId());
    if (!packet) {
        Count(kNumAssembleFailOther);
        MssgBuf::Release(buf, kSite[11]);
        return false;
    }
    if (!header.HasLength()) {
        MssgBuf* done = packet->Assemble(buf, header);
        if (done) {
            Count(kNumAssembleSucceed);
            HandUp(done, core, kSite[12]);
        }
        return false;
    }
    if (buf->m_length < Header::kLongSize ||
        buf->m_length < static_cast<uint32_t>(header.GetLength()) + Header::kLongSize) {
        Count(kNumSegmentLengthInvalid);
        MssgBuf::Release(buf, kSite[13]);
        return false;
    }
    bool no_fit = false;
    MssgBuf* copy = CopyFront(buf, static_cast<uint32_t>(header.GetLength()) + Header::kLongSize,
                              kSite[13], kSite[15], &no_fit);
    if (!copy) {
        if (!no_fit)
            Count(kNumAssembleFailOther);
        MssgBuf::Release(buf, no_fit ? kSite[16] : kSite[14]);
        return false;
    }
    MssgBuf* done = packet->Assemble(copy, Header(copy->Data()));
    if (done) {
        Count(kNumAssembleSucceed);
        HandUp(done, core, kSite[17]);
    }
    return true;
}

void Assembler::Process(MssgBuf* buf, Core* core)
{
    if (!buf)
        return;
    m_obsolete = static_cast<int32_t>(m_params.GetWord(kObsoleteTimeout));
    if (!core) {
        Count(kNumAssembleFailOther);
        MssgBuf::Release(buf, kSite[1]);
        return;
    }
    if (m_params.GetWord(kHexdump))
        HexDumpToTrace(buf->Data(), buf->m_length);
    if (m_params.GetWord(kTrace))
        PrintLevel(1, "\nAssembler Process %d bytes [Mssg %p]", static_cast<int>(buf->m_length),
                   static_cast<void*>(buf));
    while (buf->m_length > 2) {
        Header header(buf->Data());
        if (header.IsPadding()) {
            MssgBuf::Release(buf, kSite[3]);
            return;
        }
        const bool go_on = header.GetPacketId() == 0 ? ProcessWhole(buf, core, header)
                                                     : ProcessCut(buf, core, header);
        if (!go_on)
            return;
    }
    MssgBuf::Release(buf, kSite[2]);
}

bool Assembler::PrintStatus(Writable* sink)
{
    bool printed = false;
    for (auto& packet : m_packets)
        if (packet && packet->PrintStatus(sink))
            printed = true;
    if (!printed && sink)
        sink->Printf("No Packet ID in re-assemble process\n");
    return printed;
}

void Assembler::ResetAll()
{
    for (auto& packet : m_packets) {
        if (!packet || packet->IsEmpty())
            continue;
        Count(kNumDropReset);
        packet->Reset();
    }
}

void Assembler::Age(uint32_t elapsed_ms)
{
    if (m_obsolete <= 0)
        return;
    const int64_t left = static_cast<int64_t>(m_obsolete) - elapsed_ms;
    if (left > 0) {
        m_obsolete = static_cast<int32_t>(left);
        return;
    }
    m_obsolete = 0;
    ResetAll();
}

void Assembler::Command(Writable* sink, int argc, const char* const* argv)
{
    const char* word = argc >= 1 ? argv[0] : "";
    if (strcmp(word, "params") == 0) {
        m_params.Command(sink, argc - 1, argv + 1);
    } else if (strcmp(word, "stats") == 0) {
        m_stats.Command(sink, argc - 1, argv + 1);
    } else if (strcmp(word, "status") == 0) {
        PrintStatus(sink);
    } else if (strcmp(word, "reset") == 0) {
        ResetAll();
    } else if (sink) {
        sink->Printf("Usage: params|stats|status|reset");
    }
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
