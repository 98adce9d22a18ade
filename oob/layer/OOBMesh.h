// The mesh inroute receive layer of a mesh remote and its two statistics objects.
//
// OOB::Mesh sits between the second receiver's packet path (below) and the remote's
// out-of-band layer (above). Each received burst carries, at m_status_offset of the buffer,
// the receiver's raw status block: nine big-endian words, word k holding the raw field of
// trailer word k in its low bits, word 8 the status half-word (its bits 15-11 are copied,
// bit 10 is CRC good). PushUp cuts the burst to m_packet_length, strips the 2-byte receive
// prefix, turns the status block into a 36-byte OOBTrailer written behind the data (the
// trailer is built completely before it is written, as it may cover the block), drops bad
// CRCs (counted), takes a frequency sample from fills and star bursts of other remotes in
// states 3 and 4, and passes bursts addressed to this remote's HDLC address up with their
// trailer still readable behind the data.
//
// The check timer ("mesh_check_timer", mesh_check_timeout seconds) is started by Reload;
// its expiry acts only in states 3 (in network) and 4 (mesh): the in-mesh check callback
// is asked every in_mesh_check_countdown seconds, and the remote moves 3 -> 4 when mesh is
// allowed (bring_down_mesh 0, the receive path ready, the last check good) and 4 -> 3
// otherwise, clearing the satellite (mesh) ARP table. It never leaves the network itself.
//
// MeshOtaStats counts the over-the-air bytes of reliable, unreliable and out-of-band mesh
// traffic for the remote status reports. MeshDebugStats keeps burst counters for at most two
// peer HDLC addresses and reports them every 20 s, on the console for a console slot and to
// the NMS (NmsNRDMeshDebugStatsMsg) for an NMS slot.
//
// Console: "mesh_ucp", "mesh", "dumpb" (Mesh::AddConsoleCommands), "ota"
// (MeshOtaStats::AddConsoleCommand), "meshdebug" (MeshDebugStats::AddConsoleCommand), each
// added to the owner's command list, which withdraws them. "mesh" (forces the remote out of
// mesh), "dumpb" and "meshdebug" (debug output, slots shared with the NMS) are for
// administrators; "mesh_ucp" and "ota" are open to every level, their write words
// ("params set" ...) to administrators only. Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

class NmsNRDRemoteStatusMsg;

namespace Corvane {

class Options;
class Writable;
struct MssgBuf;

namespace Console {
class Command;
class CommandList;
class Session;
}  // namespace Console

// The normalised status record of one received mesh burst: nine words, written big-endian
// behind the burst's data.
//   0  bits 31-8 of the raw word 0 (bits 30-16 the sender's address, 15-8 the raw SNR in
//      quarter dB), bits 7-0 zero
//   1  frequency offset, 24-bit two's complement
//   2  slot number, 12 bits (0: acquisition burst)
//   3  timing offset, 24-bit two's complement
//   4  raw 6-bit field (modulation)    5  raw 10-bit field (spreading)
//   6  raw word copied                 7  raw 12-bit field
//   8  bits 31-27 the raw status bits 15-11, bit 26 and bit 0 CRC good
struct OOBTrailer {
    static constexpr uint32_t kWords = 9;
    static constexpr uint32_t kBytes = 36;
    static constexpr uint32_t kCrcGood = 1u;

    uint32_t word[kWords] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    bool CrcGood() const { return (word[8] & kCrcGood) != 0; }
    uint32_t Slot() const { return word[2] & 0xFFFu; }
    bool IsAcquisition() const { return Slot() == 0; }
    uint16_t Address() const { return static_cast<uint16_t>((word[0] >> 16) & 0x7FFFu); }
    uint32_t SnrRaw() const { return (word[0] >> 8) & 0xFFu; }
    double SnrDb() const { return SnrRaw() / 4.0; }
    int32_t FrequencyOffset() const { return SignExtend24(word[1]); }
    int32_t TimingOffset() const { return SignExtend24(word[3]); }

    // Keeps every word within its field width (the rules above).
    void Normalise();
    void Write(uint8_t* out) const;
    static OOBTrailer Read(const uint8_t* in);
    static int32_t SignExtend24(uint32_t value);
};

// What the in-mesh check callback fills: the flag set means the mesh link is good.
struct InMeshCheck {
    uint8_t good = 0;
    OOBTrailer trailer;
};

class MeshOtaStats;
class MeshDebugStats;

namespace OOB {

// What the mesh layer asks of the remote stack manager.
class MeshStack {
public:
    virtual ~MeshStack() = default;
    // The remote is mesh-capable ([OPTIONS_FILE] is_mesh).
    virtual bool IsMeshRemote() = 0;
    // The stack's over-the-air statistics, or null.
    virtual MeshOtaStats* GetMeshOtaStats() { return nullptr; }
};

class Mesh : public ::Protocol, public Timer::Periodic {
public:
    using CheckCallback = CallbackBuffer1<InMeshCheck*>;
    using TrailerCallback = CallbackBuffer1<OOBTrailer*>;

    static constexpr uint32_t kDefaultPacketLength = 82;
    static constexpr uint32_t kDefaultStatusOffset = 88;
    static constexpr uint32_t kPrefixBytes = 2;

    // Burst kinds of the "dumpb" filter.
    enum DumpKind { kDumpAll = 0, kDumpTraffic, kDumpMesh, kDumpStar, kDumpAcq, kDumpCrc };

    // state_word: the remote-state word of the stack manager (shared with the remote's
    // out-of-band layer); null: the layer keeps its own.
    explicit Mesh(uint32_t* state_word);
    ~Mesh() override;

    // Stores the two lengths, takes the serial number's low 16 bits as the address unless
    // one was assigned, reads [HOME_INROUTE], [MODEM_PARAMETERS], [UCP] and
    // [OOB-Mesh] (null options: the defaults), derives the scales and the demodulation
    // code, and (re)starts the check timer when a manager is set. Always true.
    bool Reload(Options* options, uint32_t packet_length, uint32_t status_offset);

    // Always takes the buffer unless the upper layer refused a burst passed to it.
    bool PushUp(MssgBuf* buf) override;

    // The check timer's work; true when the remote state changed.
    bool CheckMesh();
    void OnTimeout(uint32_t now) override;
    bool IsMeshRemote() const { return m_stack_mgr && m_stack_mgr->IsMeshRemote(); }

    // Wiring by the stack manager (not owned).
    void SetStackMgr(MeshStack* stack) { m_stack_mgr = stack; }
    void SetDebugStats(MeshDebugStats* stats) { m_debug_stats = stats; }
    void SetInMeshCheckCallback(CheckCallback* cb) { m_in_mesh_check_cb = cb; }
    void SetTrailerCallback(TrailerCallback* cb) { m_trailer_cb = cb; }
    void SetMeshReady(bool ready) { m_mesh_ready = ready; }
    void SetDebugOn(bool on) { m_debug_on = on; }
    // The HDLC address the layer accepts mesh bursts for (low 16 bits of the serial number
    // until the hub assigns one).
    void SetHDLCAddress(uint16_t address)
    {
        m_serial = address;
        m_address_assigned = true;
    }

    // Console handlers: argv[0] is the command word.
    void MeshUcpCommand(Writable* out, int argc, char** argv);
    void MeshCommand(Console::Session* session, int argc, char** argv);
    void DumpbCommand(Console::Session* session, int argc, char** argv);
    // Without CSP checks (the session handlers above check first).
    void MeshSwitch(Writable* out, int argc, char** argv);
    void Dumpb(Writable* out, int argc, char** argv);
    void AddConsoleCommands(Console::CommandList& commands);

    // State the stack manager and the tests read.
    uint16_t GetHDLCAddress() const { return m_serial; }
    uint32_t DemodCode() const { return m_demod_code; }
    uint32_t CrcErrors() const { return m_crc_errors; }
    // The CRC error count, which then starts again from 0 (the status reports).
    uint32_t TakeCrcErrors()
    {
        const uint32_t count = m_crc_errors;
        m_crc_errors = 0;
        return count;
    }
    uint32_t Samples() const { return m_samples; }
    int64_t FrequencySampleSum() const { return m_fo_sample_sum; }
    float FoScale() const { return m_fo_scale; }
    uint32_t FoHzFactor() const { return m_fo_hz_factor; }
    uint32_t PacketLength() const { return m_packet_length; }
    uint32_t StatusOffset() const { return m_status_offset; }
    int32_t CheckTimeout() const { return m_check_timeout; }
    int32_t CheckCountdown() const { return m_check_countdown; }
    bool MeshReady() const { return m_mesh_ready; }
    bool DebugOn() const { return m_debug_on; }
    int DumpCount() const { return m_dump_count; }
    long Param(const char* key) const { return m_params.GetInteger(key); }
    ParamSet& Params() { return m_params; }
    const InMeshCheck& LastCheck() const { return m_check; }
    const OOBTrailer& TrailerSum() const { return m_trailer_sum; }
    int RemoteState() const { return static_cast<int>(*m_state_word); }

private:
    // The normalised trailer of a raw status block.
    OOBTrailer BuildTrailer(const uint8_t* raw) const;
    void DumpBurst(const OOBTrailer& trailer, const uint8_t* data, uint32_t length);
    void TakeFrequencySample(const OOBTrailer& trailer);
    void Drop(MssgBuf* buf);
    void SetState(int state);

    ParamSet m_params;
    ParamValue m_param_values[5];
    CallbackRef<CheckCallback> m_in_mesh_check_cb;
    CallbackRef<TrailerCallback> m_trailer_cb;
    uint32_t m_own_state = 0;
    uint32_t* m_state_word;
    MeshStack* m_stack_mgr = nullptr;
    MeshDebugStats* m_debug_stats = nullptr;
    uint32_t m_packet_length = kDefaultPacketLength;
    uint32_t m_status_offset = kDefaultStatusOffset;
    uint16_t m_serial = 0;
    bool m_address_assigned = false;  // a reload keeps an assigned address
    uint32_t m_demod_code = 3;
    uint32_t m_rx2_modtype = 1;
    uint32_t m_rx2_symrate = 0;
    float m_fo_scale = 0;
    uint32_t m_fo_hz_factor = 0;
    uint32_t m_rx2_spreading = 1;
    uint32_t m_crc_errors = 0;
    int32_t m_aperture_acq = 256;
    int32_t m_aperture_traffic = 8;
    int32_t m_num_traffic_slots = 1;
    uint32_t m_samples = 0;
    int64_t m_fo_sample_sum = 0;
    bool m_mesh_ready = false;
    bool m_debug_on = false;
    int32_t m_check_timeout = 1;
    int32_t m_check_countdown = 20;
    int32_t m_check_elapsed = 0;
    InMeshCheck m_check;
    OOBTrailer m_trailer_sum;
    // "dumpb" filter.
    int32_t m_dump_count = 0;
    int32_t m_dump_kind = kDumpAll;
    int16_t m_dump_remote = 0;
    int16_t m_dump_size = 0;
    bool m_dump_first = true;
};

}  // namespace OOB

// Over-the-air byte counts of a mesh remote.
class MeshOtaStats {
public:
    enum Counter {
        kRxReliable,
        kTxReliable,
        kRxUnreliable,
        kTxUnreliable,
        kRxOob,
        kTxOob,
        kCounterCount
    };

    MeshOtaStats();
    ~MeshOtaStats();

    // The two overheads from the group (null: the defaults).
    void Reload(const Group* group);
    // Copies the six counters into the status report's mesh byte counts; reset zeroes them.
    void FillStatus(NmsNRDRemoteStatusMsg* status, bool reset);
    void CountTx(uint32_t bytes, bool reliable);
    void CountRx(uint32_t bytes, uint8_t kind);

    // "ota stats|params ..."; argv[0] is the command word.
    void OtaCommand(Writable* out, int argc, char** argv);
    void AddConsoleCommand(Console::CommandList& commands);

    uint32_t Value(Counter which) const;
    long Param(const char* key) const { return m_params.GetInteger(key); }

private:
    void Add(unsigned index, int64_t bytes);

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[2];
    ParamValue m_stat_values[kCounterCount];
};

// Per-peer burst counters of at most two debugged peers.
class MeshDebugStats : public Timer::Periodic {
public:
    static constexpr int kSlots = 2;
    static constexpr uint32_t kReportPeriodMs = 20000;

    struct Slot {
        uint16_t hdlc = 0;
        uint32_t requester = 0;  // 0: the console, else the NMS requester
        uint32_t tx_attempts = 0;
        uint32_t tx_bursts = 0;
        uint32_t rx_bursts = 0;
        uint32_t rx_dropped = 0;
    };

    MeshDebugStats();
    ~MeshDebugStats() override;

    // The number of slots in use after the request, or -1 (status: MeshDebugStatus).
    int Enable(uint16_t hdlc, uint32_t requester, uint32_t* status);
    int Disable(uint16_t hdlc, uint32_t requester);
    void DisableAll();
    void CountTx(uint16_t hdlc, bool sent);
    void CountRx(uint16_t hdlc, bool taken);
    // The report of every used slot; the counters restart.
    void OnTimeout(uint32_t now) override;

    // "meshdebug on hdlc | off [hdlc]"; argv[0] is the command word. 0 or -1.
    int MeshDebugCommand(Writable* out, int argc, char** argv);
    void AddConsoleCommand(Console::CommandList& commands);

    // The device identifier put into the NMS reports.
    void SetDid(uint32_t did) { m_did = did; }
    int Count() const { return m_count; }
    const Slot* GetSlot(int index) const { return m_slot[index]; }
    const Slot* Find(uint16_t hdlc) const;

private:
    Slot* FindSlot(uint16_t hdlc);
    void FreeSlot(int index);

    Slot* m_slot[kSlots] = {nullptr, nullptr};
    int m_count = 0;
    uint32_t m_did = 0;
};

}  // namespace Corvane
