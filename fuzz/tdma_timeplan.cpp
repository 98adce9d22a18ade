// Fuzzes the TDMA remote's timeplan processing: arbitrary SI tables and timeplans against a
// remote out of the network, detected or in the network, on a board whose devices answer
// from a table (NCR locked, a frame start delay set). Input: records of a setup byte (bits
// 0-1 the state: 0, 2 or 3; bit 2 new SI tables from the following bytes; bit 3 a raw body
// instead of a built timeplan; bits 4-5 the timeplan flags' acquisition, sync and
// correction bits), then either the SI fields, or a 16-bit length and a raw body, or the
// fields of a timeplan. The tables stay within their bounds: every burst table counts no
// descriptor names inroute 1 with a block size of the coding table, no buffer is left behind, and a body that
// is read lies in an allocation of exactly its length (ASan).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "hw/BoardCtrl.h"
#include "hw/ExtIntf.h"
#include "hw/test/TableControls.h"
#include "messages/FctRcsMsg.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/MssgBuf.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "oob/layer/TdmaRemote.h"
#include "runtime/EventReport.h"

using namespace Corvane;

namespace {

constexpr uint16_t kGroup = 3;

class FuzzTdma : public OOB::TdmaRemote {
public:
    explicit FuzzTdma(uint32_t* state) : TdmaRemote(state, nullptr, nullptr) {}
    using TdmaRemote::OnFct;
    using TdmaRemote::OnSct;
    using TdmaRemote::OnTct;
    using TdmaRemote::OnTimePlan;
    void Assign()
    {
        m_net_key_valid = true;
        m_assigned_inroute = kGroup;
        m_vr_low = 100;
        m_vr_high = 103;
        m_assigned_vr = 100;
        m_assigned_address = 0x123;
        m_address_ptr = &m_assigned_address;
        stats.SetValue("oob_allocated", ParamValue::Integer(1));
        GetSiParser().SetInrouteGroup(kGroup);
    }
    ExtIntf* ext = nullptr;

protected:
    ExtIntf* GetExt() override { return ext; }
};

template <class M>
void Feed(M& message, FuzzTdma& remote, bool (FuzzTdma::*handler)(const uint8_t*, uint32_t))
{
    uint8_t area[4096];
    uint32_t size = sizeof area;
    if (message.Encode(area, &size))
        (remote.*handler)(area, size);
}

void LoadTables(FuzzReader& in, FuzzTdma& remote, uint8_t version)
{
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;
    for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
        h->SetInrouteGroupId(kGroup);
        h->SetVersion(version);
    }
    sct.SetNcr(in.U32(), in.U32());
    sct.SetSequenceNumber(static_cast<uint16_t>(in.U32()));
    sct.SetInrouteDuration(in.U32() % 8000000);
    sct.AddId(1);
    const uint8_t types = 1 + in.U8() % 4;
    for (uint8_t t = 0; t < types; ++t) {
        TctRcs::Entry e;
        e.upstream_mode_type = in.U8() % 4;
        e.symbol_rate = in.U8() & 1 ? 0 : in.U32() % 20000000;
        e.timeslot_duration = in.U32() % 200000;
        e.burst_offset = in.U32() % 100000;
        e.block_size = in.U8() % 4;
        e.fec = 1 + in.U8() % 8;
        e.modulation = in.U8() % 4;
        tct.FindMatchingEntry(e);
    }
    FctRcs::Frame frame;
    frame.frame_id = 1;
    frame.centre_frequency = 1400000;
    frame.duration = 3375000;
    frame.timeslot_count = static_cast<uint16_t>(in.U32() % 2048);
    const uint8_t entries = 1 + in.U8() % 4;
    for (uint8_t e = 0; e < entries; ++e)
        frame.entries.push_back(
            {static_cast<uint8_t>(in.U8() % (types + 1)), static_cast<uint16_t>(in.U32() % 1024)});
    fct.AddFrame(frame);
    SctRcsMsg s(&sct);
    FctRcsMsg f(&fct);
    TctRcsMsg t(&tct);
    Feed(s, remote, &FuzzTdma::OnSct);
    Feed(f, remote, &FuzzTdma::OnFct);
    if (t.BuildSegments() == 1) {
        t.SetSegment(0);
        Feed(t, remote, &FuzzTdma::OnTct);
    }
}

void SendBuilt(FuzzReader& in, FuzzTdma& remote, uint8_t setup, uint8_t version)
{
    IGrpTimePlanMsg_9_0 msg;
    msg.Reset(static_cast<uint16_t>(in.U32()));
    uint16_t flags = static_cast<uint16_t>(in.U32()) & ~0x7u;
    flags |= (setup >> 4) & 0x3;  // Acq, Sync
    if (setup & 0x40)
        flags |= IGrpTimePlanMsg_9_0::kFake;
    msg.SetFlags(flags);
    msg.SetSiVersions(version, version, version);
    msg.SetSuperframeId(kGroup);
    msg.SetFrameId(1);
    uint16_t first = static_cast<uint16_t>(in.U32() % 2049);
    uint16_t last = static_cast<uint16_t>(first + in.U32() % 513);
    if (last > 2048)
        last = 2048;
    msg.SetSlotRange(first, last);
    const uint32_t owners = in.U8();
    for (uint32_t k = 0; k < owners; ++k) {
        uint32_t slot = first + in.U32() % (last - first + 1u);
        uint16_t id = in.U8() & 1 ? 0x123 : static_cast<uint16_t>(98 + in.U8() % 8);
        msg.SetSlot(slot, id, 0);
    }
    const uint8_t ucp = in.U8() % 4;
    for (uint8_t k = 0; k < ucp; ++k)
        msg.AddUcpEntry(in.U8() & 1 ? 0x123 : in.U32(), static_cast<int16_t>(in.U32()),
                        static_cast<uint16_t>(in.U32()), in.I32(), in.I32());
    uint8_t area[4096];
    uint32_t size = sizeof area;
    if (!msg.Encode(area, &size))
        return;
    std::unique_ptr<uint8_t[]> body(new uint8_t[size]);
    memcpy(body.get(), area, size);
    remote.OnTimePlan(body.get(), size);
}

struct Rig {
    Rig()
    {
        SilenceLogs();
        SetReportEventSink([](int, int, const char*, va_list) {});
        board = BoardCtrl::Acquire(nullptr);
        for (int id = 1; id < kDeviceSlots; ++id)
            if (id != DEV_COMMON_EXT)
                board->SetDevice(id, std::make_unique<TableControl>(board, id, 4, &table));
        ext = new ExtIntf(board, DEV_COMMON_EXT, 4);
        table.Set(E_Event_GetFSD, 3374973);
        remote.reset(new FuzzTdma(&state));
        remote->ext = ext;
        remote->Assign();
    }
    AnswerTable table;
    BoardCtrl* board = nullptr;
    ExtIntf* ext = nullptr;
    uint32_t state = 0;
    std::unique_ptr<FuzzTdma> remote;
};

// Descriptors are written only for inroute 1 with a block size of the coding table.
void CheckTables(const FuzzTdma& remote)
{
    for (uint32_t index = 0; index < OOB::kTdmaTableCount; ++index) {
        const OOB::timeplan_if& table = remote.GetBurstTable(index);
        for (uint32_t p = 0; p < OOB::timeplan_if::kDescriptors; ++p) {
            uint32_t d = table.GetDescriptor(p);
            if (d == 0)
                continue;
            uint32_t block = d >> OOB::timeplan_if::kBlockSizeShift;
            Check((d & OOB::timeplan_if::kDescriptorValid) != 0);
            Check(((d >> OOB::timeplan_if::kInrouteShift) & OOB::timeplan_if::kInrouteMask) == 1);
            Check(block == 100 || block == 170 || block == 438 || block == 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    static uint8_t version = 1;
    static const uint32_t kStates[] = {OOB::kStateOutOfNetwork, OOB::kStateDetected,
                                       OOB::kStateInNetwork};
    FuzzReader in(data, size);
    while (in.More()) {
        uint8_t setup = in.U8();
        rig->state = kStates[(setup & 3) % 3];
        uint32_t in_use = BuffersInUse();
        if (setup & 0x4) {
            version = static_cast<uint8_t>(1 + version % 200);
            LoadTables(in, *rig->remote, version);
        } else if (setup & 0x8) {
            uint32_t length = static_cast<uint32_t>(in.U8()) << 8;
            length |= in.U8();
            std::unique_ptr<uint8_t[]> body(new uint8_t[length ? length : 1]);
            for (uint32_t i = 0; i < length; ++i)
                body[i] = in.U8();
            rig->remote->OnTimePlan(body.get(), length);
        } else {
            SendBuilt(in, *rig->remote, setup, version);
        }
        Check(BuffersInUse() == in_use);
    }
    CheckTables(*rig->remote);
    return 0;
}
