// `QoS::Distributor::Assembler`: puts the segments received from one source back together.
//
// Process walks the segments of a received buffer (format in SegmentHeader.h): a whole
// packet (id 0) goes straight to the distributor's upper layer; a segment of a cut packet
// goes to the `PacketAssembler` of its id, which stores it by index and, once every index
// up to the last is there, copies the payloads in order into one new buffer and pushes it
// up. A key change, a duplicate index or an index past the last drops what was collected
// for that id and starts again with the new segment. Partial packets are dropped when the
// source has sent nothing for "obsolete_timeout" ms (Age). Every irregularity is counted;
// nothing malformed is ever pushed up, and every buffer is released under a name that
// tells where ("Assembler::Process (1)" to "(17)").
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"

namespace Corvane {

class Writable;

namespace QoS {
namespace Distributor {

class Assembler;
class Core;
class Header;

class PacketAssembler {
public:
    static constexpr int kMaxSegments = 64;

    PacketAssembler(int packet_id, Assembler* assembler);
    // Releases the stored segments as Reset does.
    virtual ~PacketAssembler();
    PacketAssembler(const PacketAssembler&) = delete;
    PacketAssembler& operator=(const PacketAssembler&) = delete;

    // Takes the segment buffer; the finished packet (the caller's) or none.
    virtual MssgBuf* Assemble(MssgBuf* segment, const Header& header);
    // Forgets the segments without releasing them.
    virtual void Clear();
    // Releases every stored segment under "PacketAssembler::Reset()".
    virtual void Reset();
    virtual bool IsEmpty() const { return m_max_segment_id < 0; }
    virtual bool PrintStatus(Writable* sink);

    int GetReceived() const { return m_num_recv; }
    int GetToReceive() const { return m_to_recv; }

private:
    void LogError(const char* text, const MssgBuf* segment);
    MssgBuf* Build();

    int32_t m_packet_id;
    Assembler* m_assembler;
    MssgBuf* m_segments[kMaxSegments] = {};
    uint32_t m_stamps[kMaxSegments] = {};
    int32_t m_num_recv = 0;
    int32_t m_to_recv = -1;
    int32_t m_current_key = -1;
    int32_t m_max_segment_id = -1;
};

class Assembler {
public:
    enum Param : unsigned { kObsoleteTimeout, kTrace, kHexdump, kTraceError, kParamCount };
    enum Stat : unsigned {
        kNumNoChop,
        kNumAssembleSucceed,
        kNumFailKeyMatch,
        kNumSegmentIdConflict,
        kNumSegmentIdInvalid,
        kNumSegmentMissing,
        kNumSegmentLengthInvalid,
        kNumPacketIdInvalid,
        kNumDropReset,
        kNumAssembleFailOther,
        kStatCount
    };

    Assembler();
    virtual ParamSet* GetParams() { return &m_params; }
    virtual ParamSet* GetStats() { return &m_stats; }
    // Deletes its packet assemblers (which release their segments).
    virtual ~Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    // Takes the buffer in every case.
    virtual void Process(MssgBuf* buf, Core* core);
    virtual void CountKeyMismatch(PacketAssembler*) { Count(kNumFailKeyMatch); }
    virtual void CountSegmentIdConflict(PacketAssembler*) { Count(kNumSegmentIdConflict); }
    virtual void CountSegmentIdInvalid(PacketAssembler*) { Count(kNumSegmentIdInvalid); }
    virtual void CountSegmentMissing(PacketAssembler*) { Count(kNumSegmentMissing); }
    virtual void CountSegmentLengthInvalid(PacketAssembler*) { Count(kNumSegmentLengthInvalid); }
    virtual void CountAssembleFailOther(PacketAssembler*) { Count(kNumAssembleFailOther); }
    virtual bool PrintStatus(Writable* sink);
    // Drops every partial packet, counting "num_drop_reset" once per packet id.
    virtual void ResetAll();
    virtual void Age(uint32_t elapsed_ms);
    virtual void Command(Writable* sink, int argc, const char* const* argv);

    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    long GetParam(Param which) const { return m_params.GetWord(which); }
    int32_t GetObsoleteCountdown() const { return m_obsolete; }

private:
    void Count(Stat which) { m_stats.Increment(which); }
    PacketAssembler* GetPacketAssembler(int packet_id);
    void HandUp(MssgBuf* packet, Core* core, const char* refused_owner);
    bool ProcessWhole(MssgBuf* buf, Core* core, const Header& header);
    bool ProcessCut(MssgBuf* buf, Core* core, const Header& header);

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    std::unique_ptr<PacketAssembler> m_packets[128];
    int32_t m_obsolete = 0;
};

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
