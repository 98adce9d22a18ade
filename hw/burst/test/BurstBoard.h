// The fixture of the burst event control's suites: the carrier group's board
// (hw/carrier/test/CarrierBoard.h) with a stand-in "/dev/rcs-mac" behind the
// character-device seam (an in-memory area the test reads as the firmware would), an SI
// parser fed with encoded tables, and the controller of the board's family made, reloaded
// and configured as the modem control does.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hw/CharDevice.h"
#include "hw/burst/BurstEventCtrl.h"
#include "hw/carrier/test/CarrierBoard.h"
#include "messages/FctRcsMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "messages/test/WireFixture.h"
#include "oob/tables/SiParser.h"

namespace Corvane {

// The stand-in device's area and what it was asked.
struct FakeRcsMac {
    std::vector<uint32_t> area = std::vector<uint32_t>(BurstEvents::kAreaBytes / 4 + 16, 0);
    RcsMacInfo info{0x1f000000u, 0, uint32_t(BurstEvents::kAreaBytes)};
    bool fail_open = false;
    bool fail_info = false;
    bool fail_map = false;
    int opens = 0;
    int unmaps = 0;
    size_t unmapped = 0;  // the length of the last unmap
    int closes = 0;
    off_t map_offset = -1;

    uint32_t* Page(size_t i) { return area.data() + i * BurstEvents::kPageWords; }
    static FakeRcsMac& Get()
    {
        static FakeRcsMac fake;
        return fake;
    }
};

class FakeRcsMacDevice : public CharDevice {
public:
    ~FakeRcsMacDevice() override { ++FakeRcsMac::Get().closes; }
    int Fd() const override { return -1; }
    bool SetNonBlocking() override { return true; }
    int Ioctl(unsigned long request, void* argument) override
    {
        FakeRcsMac& f = FakeRcsMac::Get();
        if (request != kRcsMacInfoRequest || f.fail_info) {
            errno = EIO;
            return -1;
        }
        memcpy(argument, &f.info, sizeof f.info);
        return 0;
    }
    void* Map(size_t, off_t offset) override
    {
        FakeRcsMac& f = FakeRcsMac::Get();
        f.map_offset = offset;
        if (f.fail_map) {
            errno = ENOMEM;
            return nullptr;
        }
        return f.area.data();
    }
    int Unmap(void*, size_t length) override
    {
        ++FakeRcsMac::Get().unmaps;
        FakeRcsMac::Get().unmapped = length;
        return 0;
    }
    ssize_t Read(void*, size_t) override { return -1; }
    ssize_t Write(const void*, size_t) override { return -1; }
    ssize_t Writev(const struct iovec*, int) override { return -1; }
};

inline std::unique_ptr<CharDevice> OpenFakeRcsMac(const char* path, int)
{
    FakeRcsMac& f = FakeRcsMac::Get();
    if (f.fail_open || strcmp(path, kRcsMacPath) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    ++f.opens;
    return std::make_unique<FakeRcsMacDevice>();
}

// One SI version of inroute group 1: frames (id, centre in 100 Hz, slots, entry ids) over a
// TCT.
struct SiTables {
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;

    explicit SiTables(uint8_t version, uint32_t inroute_duration = 3374999)
    {
        for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
            h->SetInrouteGroupId(1);
            h->SetVersion(version);
            h->SetNetworkId(9);
        }
        sct.SetInrouteDuration(inroute_duration);
        sct.SetCentreFrequency(11000000);
    }
    // A TCT entry; its id is the next free one.
    uint8_t AddType(TctRcs::Entry entry)
    {
        return static_cast<uint8_t>(tct.FindMatchingEntry(entry));
    }
    void AddFrame(uint16_t id, uint32_t centre, uint16_t slots, std::vector<uint8_t> types)
    {
        FctRcs::Frame frame;
        frame.frame_id = id;
        frame.centre_frequency = centre;
        frame.timeslot_count = slots;
        // One entry per type; the last covers the slots left over.
        for (uint8_t t : types)
            frame.entries.push_back({t, 0});
        if (slots > types.size() && !frame.entries.empty())
            frame.entries.back().repeat_count = static_cast<uint16_t>(slots - types.size());
        fct.AddFrame(frame);
        sct.AddId(id);
    }
    bool FeedTo(SiParser& parser)
    {
        SctRcsMsg s(&sct);
        FctRcsMsg f(&fct);
        TctRcsMsg t(&tct);
        if (t.BuildSegments() != 1)
            return false;
        t.SetSegment(0);
        Bytes bs = Encode(s), bf = Encode(f), bt = Encode(t);
        return parser.ProcessSct(bs.data(), uint32_t(bs.size())) &&
               parser.ProcessFct(bf.data(), uint32_t(bf.size())) &&
               parser.ProcessTct(bt.data(), uint32_t(bt.size())) &&
               (parser.ComputeMaxSlots(), true);
    }
};

inline TctRcs::Entry TdmaType(uint32_t offset = 50, uint32_t duration = 400000)
{
    TctRcs::Entry e;
    e.upstream_mode_type = TctRcs::kTdma;
    e.symbol_rate = 1000000;
    e.timeslot_duration = duration;
    e.burst_offset = offset;
    e.block_size = 0;
    e.fec = 2;
    e.modulation = 1;
    e.spread = 0;
    e.pilot_block_len = 16;
    e.pilot_period = 116;
    e.pilot_init = 0x1234;
    e.pilot_polynomial = 0x5678;
    return e;
}

class BurstBoard : public CarrierBoard {
protected:
    void SetUp() override
    {
        CarrierBoard::SetUp();
        FakeRcsMac::Get() = FakeRcsMac{};
        m_previous_opener = SetCharDeviceOpener(OpenFakeRcsMac);
        BurstEventCtrl::ResetProcessState();
        parser.SetInrouteGroup(1);
    }
    void TearDown() override
    {
        ctrl.reset();
        SetCharDeviceOpener(m_previous_opener);
        CarrierBoard::TearDown();
    }

    // Programs the board of the model, then makes, reloads and configures the controller
    // (ConfigureDevice's result in configured).
    BurstEventCtrl* Make(int model, const std::string& options_text = "")
    {
        ctrl.reset();  // before the board it refers to is programmed again
        MakeDirs("/proc/board_info/");
        Item("sub_functional_id", "0");  // model 146 reads it
        Start(model, options_text);
        ScriptBurstEvents();
        std::unique_ptr<BurstCtrlLink> made = MakeBurstEventCtrl(GetPlatformFamily(), ext);
        ctrl.reset(static_cast<BurstEventCtrl*>(made.release()));
        if (!ctrl)
            return nullptr;
        ext->SetBurstCtrl(ctrl.get());
        ctrl->Init();
        ctrl->Subscribe();
        reloaded = ctrl->Reload(options);
        ctrl->SetSiParser(&parser);
        configured = ctrl->ConfigureDevice();
        return ctrl.get();
    }

    // The carriers of the scheduling examples: 0x101 (index 0: TDMA configuration 5, offset
    // 50, duration 400,000; ACQ configuration 2, offset 100, timing word 777) and 0x102
    // (index 1, all 0), written to the firmware for the version already, F = 10; the SI
    // parser holds that version with one frame of 100 slots.
    void ExampleCarriers(uint8_t version)
    {
        SiTables tables(version);
        tables.AddType(TdmaType());
        tables.AddFrame(0x101, 10000000, 100, {0});
        ASSERT_TRUE(tables.FeedTo(parser));
        CarrierConfig* c = ctrl->CarrierConfigs();
        c[0].carrier_id = 0x101;
        c[0].tdma_burst_config = 5;
        c[0].tdma_burst_offset = 50;
        c[0].tdma_timeslot_duration = 400000;
        c[0].acq_burst_config = 2;
        c[0].acq_burst_offset = 100;
        c[0].timing_word = 777;
        c[1].carrier_id = 0x102;
        ctrl->SetCounts(2, 6);
        ctrl->SetAppliedVersion(version);
        ctrl->SetFsdAdjust(10);
        group->TakeFrequencyChangedFlag();
    }

    // The transmit control and outdoor unit take the controller's events.
    void ScriptBurstEvents()
    {
        for (int event : {E_Event_EnableDMA, E_Event_DisableDMA, E_Event_SetTdmaTimingModulus,
                          E_Event_SetTdmaTimingWord, E_Event_WatchdogKick, E_Event_ResetBTPCount,
                          E_Event_ResetATDMACount})
            devices[DEV_TX_TXCTRL]->On(event, [](void*) {});
        devices[DEV_TX_TXCTRL]->On(E_Event_GetFwBTPSeqNum, [this](void* d) {
            EventBlock::Write(d, Slots::kWord0, uint32_t{firmware_seq});
        });
        for (int event : {E_Event_SetTxKeyLineHold, E_Event_SetTx27MHzTone})
            devices[DEV_TX_ODU]->On(event, [](void*) {});
    }

    // The page's commands as (control, value) pairs, header excluded.
    std::vector<std::pair<uint32_t, uint32_t>> Commands(size_t page)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const uint32_t* p = FakeRcsMac::Get().Page(page);
        const uint32_t words = p[0] & 0xFFFF;
        for (uint32_t w = 1; w + 1 < words && w + 1 < BurstEvents::kPageWords; w += 2)
            out.emplace_back(p[w], p[w + 1]);
        return out;
    }
    uint32_t Header(size_t page) { return FakeRcsMac::Get().Page(page)[0]; }
    // The firmware takes the page.
    void Consume(size_t page) { FakeRcsMac::Get().Page(page)[0] = BurstEvents::kHeaderFree; }

    // The ids of the events device id received, in order.
    std::vector<int> EventsOf(int id) { return devices[id]->EventIds(); }

    SiParser parser;
    std::unique_ptr<BurstEventCtrl> ctrl;
    bool reloaded = false;
    bool configured = false;
    uint16_t firmware_seq = 0;  // the FPGA's expected BTP sequence number (event 39)

private:
    CharDeviceOpener m_previous_opener = nullptr;
};

}  // namespace Corvane
