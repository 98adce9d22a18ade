#include <cstring>
#include <functional>

#include "devices/CommonDevices.h"
#include "devices/CryptDevice.h"
#include "devices/GdCompMonitorDevice.h"
#include "devices/OduDevice.h"
#include "devices/PllDevice.h"
#include "devices/ScpcDevices.h"
#include "devices/TxPowerDevice.h"
#include "devices/test/DevicesTestBoard.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

// One event in: the block as the sender fills it, the writes it makes, the answer it gets.
struct EventCase {
    const char* name;
    int device;
    int event;
    std::function<void(EventBlock&)> fill;
    std::vector<std::string> writes;
    std::function<void(const EventBlock&)> check;
};

template <class T>
std::function<void(EventBlock&)> Put(Slot<T> slot, T value)
{
    return [=](EventBlock& b) { b.Set(slot, value); };
}

template <class T>
std::function<void(const EventBlock&)> Expect(Slot<T> slot, T value)
{
    return [=](const EventBlock& b) { EXPECT_EQ(value, b.Get(slot)); };
}

class BoardDevicesTest : public DevicesTestBoard {
protected:
    void RunCases(const std::vector<EventCase>& cases)
    {
        for (const EventCase& c : cases) {
            SCOPED_TRACE(c.name);
            files.ClearJournal();
            EventBlock block;
            if (c.fill)
                c.fill(block);
            EXPECT_TRUE(Send(c.event, c.device, block));
            EXPECT_EQ(c.writes, Writes());
            if (c.check)
                c.check(block);
        }
    }
};

TEST_F(BoardDevicesTest, EveryClassIsMadeAsItsRealClass)
{
    Model(103);
    RegisterBoardDevices();
    struct {
        const char* name;
        int id;
        std::function<bool(Device*)> is;
    } cases[] = {
        {"HdlcDevice", 12, [](Device* d) { return dynamic_cast<HdlcDevice*>(d) != nullptr; }},
        {"FanDevice", 11, [](Device* d) { return dynamic_cast<FanDevice*>(d) != nullptr; }},
        {"OduDevice", 16, [](Device* d) { return dynamic_cast<OduDevice*>(d) != nullptr; }},
        {"AntennaPointerDevice", 13,
         [](Device* d) { return dynamic_cast<AntennaPointerDevice*>(d) != nullptr; }},
        {"TxPowerDevice", 24, [](Device* d) { return dynamic_cast<TxPowerDevice*>(d) != nullptr; }},
        {"SoftwareScpcFllDevice", 29,
         [](Device* d) { return dynamic_cast<SoftwareScpcFllDevice*>(d) != nullptr; }},
        {"PllDevice", 25, [](Device* d) { return dynamic_cast<PllDevice*>(d) != nullptr; }},
        {"GdCompMonitorDevice", 45,
         [](Device* d) { return dynamic_cast<GdCompMonitorDevice*>(d) != nullptr; }},
        {"ScpcRtnLFODevice", 28,
         [](Device* d) { return dynamic_cast<ScpcRtnLFODevice*>(d) != nullptr; }},
        {"CryptDevice", 26, [](Device* d) { return dynamic_cast<CryptDevice*>(d) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Device> device = MakeDevice(c.name, nullptr, c.id, 1);
        ASSERT_NE(nullptr, device);
        EXPECT_TRUE(c.is(device.get()));
        EXPECT_EQ(nullptr, dynamic_cast<StubDevice*>(device.get()));
    }
    // hw's own makers are stand-ins that answer nothing.
    ResetDeviceMakers();
    for (const auto& c : cases)
        EXPECT_NE(nullptr, dynamic_cast<StubDevice*>(MakeDevice(c.name, nullptr, c.id, 1).get()))
            << c.name;
}

TEST_F(BoardDevicesTest, EachDeviceAnswersOnlyItsOwnEvents)
{
    struct {
        int model;
        const char* options;
        int device;
        std::vector<int> events;
    } cases[] = {
        {103, kTdma, DEV_COMMON_FAN, {16, 238, 239, 240}},
        {103, kTdma, DEV_COMMON_HDLC, {396, 397}},
        {103,
         kTdma,
         DEV_TX_ODU,
         {376, 377, 378, 379, 380, 381, 382, 383, 384, 385, 386, 387, 388, 407, 412, 413, 426, 427,
          428}},
        {103, kTdma, DEV_TX_POWER, {123, 313, 314, 315, 340}},
        {103, kTdma, DEV_TX_PLL, {53, 93, 119, 120}},
        {139, kTdma, DEV_RX1_PLL, {53, 93, 119, 120}},
        {103, kTdma, DEV_TX_CRYPT, {5, 6, 7, 11, 79, 133, 164, 347, 403, 404, 454}},
        {103, kScpc, DEV_TX_LFO, {299, 300, 301, 308, 336, 337}},
        {103, kScpc, DEV_TX_SCPCFLL, {16}},
        {128, kTdma, DEV_RX1_GDC, {16, 266}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Program(c.model, c.options);
        for (int event = 0; event <= kMaxEventId; ++event) {
            bool listed = std::find(c.events.begin(), c.events.end(), event) != c.events.end();
            if (c.device == DEV_TX_CRYPT && CryptCtrl::Handles(event))
                listed = true;
            EventBlock block;
            if (event == E_Event_SetMgr)
                block.Set(ManagerEvent::kManager, static_cast<Timer::Manager*>(nullptr));
            EXPECT_EQ(listed, Send(event, c.device, block)) << "event " << event;
        }
        board->Release();
    }
}

TEST_F(BoardDevicesTest, DevicesExistOnTheirBoardsAndModes)
{
    struct {
        int model;
        const char* options;
        std::vector<int> present;
        std::vector<int> absent;
    } cases[] = {
        {103, kTdma, {11, 12, 16, 24, 25, 26, 32, 41, 42}, {28, 29, 45, 13}},
        {128, kScpc, {11, 12, 16, 24, 28, 29, 42, 45}, {25, 26, 41}},
        {139, kTdma, {16, 24, 41, 42}, {25, 26, 28, 29, 45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Program(c.model, c.options);
        for (int id : c.present)
            EXPECT_NE(nullptr, board->GetDevice(id)) << id;
        for (int id : c.absent)
            EXPECT_EQ(nullptr, board->GetDevice(id)) << id;
        board->Release();
    }
}

TEST_F(BoardDevicesTest, FanAndHdlc)
{
    Program(103, kTdma, "123456");                        // low 16 bits: 57920
    EXPECT_EQ("57920", Read("/proc/fpga/hdlc/address"));  // written by the reload
    RunCases({{"no speed reading", 11, 240, nullptr, {}, Expect(Slots::kWord0, 0u)}});
    files.Store("/proc/fpga/fan/fail-mask", "4");
    files.Store("/proc/fpga/fan/speed", "2900");
    modem->On(E_Event_GetFanBoardOption,
              [](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{1}); });
    RunCases({
        {"fan 0 ok", 11, 238, Put(Slots::kWord0, 0u), {}, Expect(Slots::kByte0, uint8_t{1})},
        {"fan 2 failed", 11, 238, Put(Slots::kWord0, 2u), {}, Expect(Slots::kByte0, uint8_t{0})},
        {"fan 40 is no fan",
         11,
         238,
         Put(Slots::kWord0, 40u),
         {},
         Expect(Slots::kByte0, uint8_t{0})},
        {"not all fans", 11, 239, nullptr, {}, Expect(Slots::kByte0, uint8_t{0})},
        {"speed", 11, 240, nullptr, {}, Expect(Slots::kWord0, 2900u)},
        {"init address", 12, 396, nullptr, {"/proc/fpga/hdlc/address=57920"}, nullptr},
        {"set address",
         12,
         397,
         Put(Slots::kWord0, 0x12345u),
         {"/proc/fpga/hdlc/address=9029"},
         nullptr},
    });
    // No fan board: all fans are well whatever the mask says; a clear mask is well too.
    modem->On(E_Event_GetFanBoardOption,
              [](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{0}); });
    RunCases({{"no fan board", 11, 239, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})}});
    modem->On(E_Event_GetFanBoardOption,
              [](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{1}); });
    files.Store("/proc/fpga/fan/fail-mask", "0");
    RunCases({{"mask clear", 11, 239, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})}});
}

TEST_F(BoardDevicesTest, OutdoorUnitOverTheCpldAndTheLnbSupply)
{
    Program(103);
    const std::string lnb = "/sys/bus/i2c/devices/0-0008/";
    RunCases({
        {"tx 10 MHz on",
         16,
         376,
         Put(Slots::kByte0, uint8_t{1}),
         {"/proc/cpld/tx/ifl-10m-en=1"},
         nullptr},
        {"tx 10 MHz read", 32, 386, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"tx DC on (any flag is 1)",
         16,
         377,
         Put(Slots::kByte0, uint8_t{2}),
         {"/proc/cpld/tx/ifl-pwr-en=1"},
         nullptr},
        {"tx DC read", 16, 378, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"lnb off voltage", 32, 379, Put(Slots::kWord0, 99u), {}, Expect(Slots::kWord0, 0u)},
        {"lnb 18 V", 32, 426, Put(Slots::kWord0, 18u), {lnb + "vsel=6", lnb + "enb=1"}, nullptr},
        {"lnb voltage", 32, 379, nullptr, {}, Expect(Slots::kWord0, 18u)},
        {"lnb dc read", 32, 380, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"lnb 40 V clamps",
         32,
         426,
         Put(Slots::kWord0, 40u),
         {lnb + "vsel=15", lnb + "enb=1"},
         nullptr},
        {"lnb 5 V clamps",
         32,
         426,
         Put(Slots::kWord0, 5u),
         {lnb + "vsel=0", lnb + "enb=1"},
         nullptr},
        {"lnb 0 V off", 32, 426, Put(Slots::kWord0, 0u), {lnb + "enb=0"}, nullptr},
        {"lnb set on tx does nothing", 16, 426, Put(Slots::kWord0, 13u), {}, nullptr},
        {"lnb dc on", 32, 381, Put(Slots::kByte0, uint8_t{1}), {lnb + "enb=1"}, nullptr},
        {"rx 10 MHz on",
         32,
         383,
         Put(Slots::kByte0, uint8_t{1}),
         {"/proc/cpld/rx/ifl-10m-en=1"},
         nullptr},
        {"rx 10 MHz read", 32, 382, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"tone on", 32, 428, Put(Slots::kByte0, uint8_t{1}), {lnb + "ent=1"}, nullptr},
        {"tone read", 32, 427, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"tone set on tx does nothing", 16, 428, Put(Slots::kByte0, uint8_t{1}), {}, nullptr},
        {"tone read on tx is off", 16, 427, nullptr, {}, Expect(Slots::kByte0, uint8_t{0})},
        {"external disable", 16, 384, nullptr, {}, Expect(Slots::kByte0, uint8_t{0})},
        {"key line hold not 132", 16, 385, Put(Slots::kByte0, uint8_t{1}), {}, nullptr},
        {"sspa switch",
         16,
         388,
         Put(Slots::kByte0, uint8_t{1}),
         {"/proc/cpld/misc2/tx-amps-en=1"},
         nullptr},
        {"sspa switch rx does nothing", 32, 388, Put(Slots::kByte0, uint8_t{1}), {}, nullptr},
        {"ref clock not board 6", 16, 407, Put(Slots::kWord0, 50000000u), {}, nullptr},
        {"27 MHz tone not 146", 16, 412, Put(Slots::kWord0, 1u), {}, nullptr},
        {"restart reference",
         16,
         387,
         nullptr,
         {"/proc/cpld/tx/ifl-10m-en=0", "/proc/cpld/tx/ifl-10m-en=1"},
         nullptr},
        {"restart on rx does nothing", 32, 387, nullptr, {}, nullptr},
    });
    EXPECT_EQ(std::vector<unsigned>{1000}, Waits());

    // The queries answer their register files, whatever they hold.
    struct {
        int device;
        int event;
        std::string file;
        std::vector<std::pair<const char*, uint32_t>> answers;  // file value -> answer
        bool word;                                              // the answer in word 0
    } reads[] = {
        {16, 378, "/proc/cpld/tx/ifl-pwr-en", {{"1", 1}, {"0", 0}}, false},
        {16, 386, "/proc/cpld/tx/ifl-10m-en", {{"1", 1}, {"0", 0}}, false},
        {32, 386, "/proc/cpld/tx/ifl-10m-en", {{"1", 1}, {"0", 0}}, false},
        {32, 380, lnb + "enb", {{"1", 1}, {"0", 0}}, false},
        {32, 382, "/proc/cpld/rx/ifl-10m-en", {{"1", 1}, {"0", 0}}, false},
        {16, 384, "/proc/cpld/tx/external-disable", {{"1", 1}, {"0", 0}}, false},
        {32, 427, lnb + "ent", {{"1", 1}, {"0", 0}}, false},
        {16, 413, "/proc/cpld/tx/ifl-pwr-sts", {{"43981", 0xABCD}, {"70000", 4464}}, true},
    };
    for (const auto& r : reads) {
        for (const auto& [text, answer] : r.answers) {
            SCOPED_TRACE(r.file + "=" + text + " event " + std::to_string(r.event));
            files.Store(r.file, text);
            EventBlock block;
            block.Set(Slots::kWord0, 0xFFFFFFFFu);
            ASSERT_TRUE(Send(r.event, r.device, block));
            if (r.word) {
                EXPECT_EQ(answer, block.Get(Slots::kWord0));
            } else {
                EXPECT_EQ(answer, block.Get(Slots::kByte0));
            }
        }
    }
}

TEST_F(BoardDevicesTest, OutdoorUnitModelsAndBoardSix)
{
    Program(132);
    RunCases({
        {"132 key line hold",
         16,
         385,
         Put(Slots::kByte0, uint8_t{1}),
         {"/proc/cpld/tx/external-disable=0"},
         nullptr},
        {"132 key line mode",
         16,
         385,
         Put(Slots::kByte0, uint8_t{0}),
         {"/proc/cpld/tx/external-disable=1"},
         nullptr},
    });
    board->Release();
    Program(146);
    ASSERT_EQ(6, board->GetBoardType());
    RunCases({
        {"146 tone", 16, 412, Put(Slots::kWord0, 2u), {"/proc/fpga/odu/tx-27mhz-tone=2"}, nullptr},
        {"10 MHz by default",
         16,
         376,
         Put(Slots::kByte0, uint8_t{1}),
         {"/proc/cpld/tx/ref-10-on=1", "/proc/cpld/tx/ref-50-on=0"},
         nullptr},
        {"50 MHz re-applies",
         16,
         407,
         Put(Slots::kWord0, 50000000u),
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=1"},
         nullptr},
        {"reads either", 16, 386, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"off",
         16,
         376,
         Put(Slots::kByte0, uint8_t{0}),
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=0"},
         nullptr},
        {"50 MHz while off stays off",
         16,
         407,
         Put(Slots::kWord0, 50000000u),
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=0"},
         nullptr},
        {"restart",
         16,
         387,
         nullptr,
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=0", "/proc/cpld/tx/ref-10-on=1"},
         nullptr},
        {"the restart turned it on",
         16,
         407,
         Put(Slots::kWord0, 10000000u),
         {"/proc/cpld/tx/ref-10-on=1", "/proc/cpld/tx/ref-50-on=0"},
         nullptr},
        {"ref clock on rx does nothing", 32, 407, Put(Slots::kWord0, 50000000u), {}, nullptr},
    });
    board->Release();
    Program(139);  // board 6, not model 146
    RunCases({{"27 MHz tone not 146", 16, 412, Put(Slots::kWord0, 2u), {}, nullptr}});
}

TEST_F(BoardDevicesTest, TransmitPowerPerBoard)
{
    // Each board's block as its transmit control fills it, and what the calibration (188 to
    // the modem control) must be asked.
    struct {
        int model;
        std::function<void(EventBlock&)> fill;
        std::function<void(const void*)> asked;
        std::vector<std::string> writes;
    } cases[] = {
        {103,
         [](EventBlock& b) {
             b.Set(ProgramPowerEvent::kPowerMode, uint8_t{1});
             b.Set(ProgramPowerEvent::kBand, uint8_t{1});
             b.Set(ProgramPowerEvent::kBandedModulation, 7u);
         },
         [](const void* b) {
             EXPECT_EQ(1450000000u, EventBlock::Read(b, ComputeAttenEvent::kFrequency));
             EXPECT_EQ(1, EventBlock::Read(b, ComputeAttenEvent::kHoldAlc));
             EXPECT_EQ(1, EventBlock::Read(b, ComputeAttenEvent::kHighBand));
             EXPECT_EQ(7, EventBlock::Read(b, ComputeAttenEvent::kModCode));
         },
         {"/proc/fpga/txpower/alc-dac=700", "/proc/fpga/txpower/atten=33"}},
        {128,
         [](EventBlock& b) { b.Set(ProgramPowerEvent::kModulation, 2u); },
         [](const void* b) {
             EXPECT_EQ(1450000000u, EventBlock::Read(b, ComputeAttenEvent::kFrequency));
             EXPECT_EQ(2, EventBlock::Read(b, ComputeAttenEvent::kModCode));
         },
         {"/proc/fpga/txpower/atten1=700", "/proc/fpga/txpower/atten2=33"}},
        {139,
         [](EventBlock& b) { b.Set(ProgramPowerEvent::kModulation, 2u); },
         [](const void* b) {
             EXPECT_EQ(1450000000.0, EventBlock::Read(b, ComputeAttenEvent::kFrequencyDouble));
             EXPECT_EQ(2, EventBlock::Read(b, ComputeAttenEvent::kModCode));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Program(c.model);
        std::vector<std::vector<uint8_t>> asked;
        modem->On(E_Event_ComputeAtten, [&](void* d) {
            asked.emplace_back(static_cast<uint8_t*>(d),
                               static_cast<uint8_t*>(d) + EventBlock::kSize);
            EventBlock::Write(d, ComputeAttenEvent::kFirst, int32_t{700});
            EventBlock::Write(d, ComputeAttenEvent::kSecond, int32_t{33});
        });
        uint16_t adrf = 0;
        if (ScriptedDevice* synth = devices[DEV_TX_ADRF6755])
            synth->On(E_Event_SetAdrf6755Attenuator,
                      [&](void* d) { adrf = EventBlock::Read(d, Slots::kHalf0); });
        for (int event : {E_Event_ProgramPower, E_Event_ScpcPrgmPwr}) {
            files.ClearJournal();
            EventBlock block;
            block.Set(ProgramPowerEvent::kPower, -12.5);
            block.Set(ProgramPowerEvent::kFrequency, 1450000000u);
            c.fill(block);
            ASSERT_TRUE(Send(event, DEV_TX_POWER, block));
            EXPECT_EQ(c.writes, Writes());
        }
        ASSERT_EQ(2u, asked.size());
        for (const std::vector<uint8_t>& b : asked) {
            EXPECT_EQ(-12.5, EventBlock::Read(b.data(), ComputeAttenEvent::kPower));
            c.asked(b.data());
        }
        EXPECT_EQ(c.model == 139 ? 700 : 0, adrf);
        board->Release();
    }
    // Without an answer from the calibration nothing is written: no handler, or one that
    // leaves the results as they were (the modem control without a calibration).
    for (bool handler : {false, true}) {
        SCOPED_TRACE(handler);
        Program(103);
        if (handler)
            modem->On(E_Event_ComputeAtten, [](void*) {});
        files.ClearJournal();
        EventBlock block;
        block.Set(ProgramPowerEvent::kPower, -12.5);
        ASSERT_TRUE(Send(E_Event_ProgramPower, DEV_TX_POWER, block));
        EXPECT_TRUE(Writes().empty());
        board->Release();
    }
    Program(103);
    RunCases({
        {"alc dac", 24, 313, Put(Slots::kWord0, 812u), {"/proc/fpga/txpower/alc-dac=812"}, nullptr},
        {"atten", 24, 314, Put(Slots::kWord0, 20u), {"/proc/fpga/txpower/atten=20"}, nullptr},
        {"alc dac read", 24, 340, nullptr, {}, Expect(Slots::kWord0, 812u)},
    });
}

TEST_F(BoardDevicesTest, PllSelectsAndPulses)
{
    Program(103);
    LogCapture log;
    RunCases({
        {"30 MHz", 25, 119, Put(Slots::kWord0, 30000000u), {"/proc/fpga/pll/tx/select=0"}, nullptr},
        {"39.9 MHz",
         25,
         119,
         Put(Slots::kWord0, 39999999u),
         {"/proc/fpga/pll/tx/select=0"},
         nullptr},
        {"40 MHz", 25, 119, Put(Slots::kWord0, 40000000u), {"/proc/fpga/pll/tx/select=1"}, nullptr},
        {"60 MHz",
         41,
         119,
         Put(Slots::kWord0, 60000000u),
         {"/proc/fpga/pll/rx1/select=1"},
         nullptr},
        {"29 MHz", 25, 119, Put(Slots::kWord0, 29999999u), {}, nullptr},
        {"61 MHz", 25, 119, Put(Slots::kWord0, 60000001u), {}, nullptr},
        {"rate below",
         41,
         93,
         Put(Slots::kWord0, 1406250u),
         {"/proc/fpga/pll/rx1/select=0"},
         nullptr},
        {"rate at", 41, 93, Put(Slots::kWord0, 1406251u), {"/proc/fpga/pll/rx1/select=1"}, nullptr},
        {"tx pll reset",
         25,
         120,
         nullptr,
         {"/proc/cpld/misc1/tx-pll/reset=1", "/proc/cpld/misc1/tx-pll/reset=0"},
         nullptr},
        {"modem reset",
         41,
         53,
         nullptr,
         {"/proc/fpga/pll/rx1/modem-reset=1", "/proc/fpga/pll/rx1/modem-reset=0"},
         nullptr},
    });
    EXPECT_TRUE(log.Has("0:PLL: invalid clock 29999999 Hz\n")) << log.Text();
}

TEST_F(BoardDevicesTest, CryptFilesByEventName)
{
    struct {
        int event;
        const char* file;
    } names[] = {
        {E_Event_GetAccTxPktCount, "acctxpktcount"},
        {E_Event_RstAccTxPktCount, "acctxpktcount"},
        {E_Event_ResetMcfpIntegrityErrorCount, "mcfpintegrityerrorcount"},
        {E_Event_GetIVKeyId, "ivkeyid"},
        {E_Event_GetMcastfpEncIcData, "mcastfpencicdata"},
        {E_Event_RxSetDecrypReady, "decryptready"},
        {E_Event_SetDecrypReady, "decryptready"},
        {E_Event_RstMcastfpEncFKEC, "mcfpencfkec"},
        {E_Event_GetMcfpEncFKEC, "mcfpencfkec"},
        {E_Event_RstMcastfpEncIKEC, "mcfpencikec"},
        {E_Event_SetTxEncFlag, "txencflag"},
        {E_Event_GetTxAccSyncEnable, "txaccsyncenable"},
        {E_Event_SetAdrf6755Attenuator, ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.file, CryptCtrl::FileName(n.event)) << n.event;

    Program(103);
    const std::string tx = "/proc/fpga/crypt/tx/";
    const std::string rx = "/proc/fpga/crypt/rx1/";
    files.Store(tx + "acctxpktcount", "17");
    files.Store(rx + "keyidvalid-2", "1");
    files.Store(rx + "keyidvalid-4", "1");  // no such slot
    RunCases({
        {"get word", 26, 144, nullptr, {}, Expect(Slots::kWord0, 17u)},
        {"reset answers and clears",
         26,
         149,
         nullptr,
         {tx + "acctxpktcount=0"},
         Expect(Slots::kWord0, 17u)},
        {"set word",
         26,
         134,
         Put(Slots::kWord0, 3u),
         {tx + "activekeyid=3"},
         Expect(Slots::kByte0, uint8_t{1})},
        {"get word 2", 26, 141, nullptr, {}, Expect(Slots::kWord2, 0u)},
        {"tx enc flag",
         26,
         347,
         Put(Slots::kByte0, uint8_t{1}),
         {tx + "txencflag=1"},
         Expect(Slots::kByte8, uint8_t{1})},
        {"decrypt ready",
         42,
         164,
         Put(Slots::kByte0, uint8_t{1}),
         {rx + "decryptready=1"},
         Expect(Slots::kByte8, uint8_t{0})},
        {"a flag is its byte only",
         42,
         70,
         [](EventBlock& b) {
             b.Set(Slots::kByte0, uint8_t{1});
             b.Set(Slot<uint8_t>{1}, uint8_t{1});
         },
         {rx + "encflag=1"},
         nullptr},
        {"slot valid",
         42,
         11,
         [](EventBlock& b) {
             b.Set(KeyValid::kKeyId, 1u);
             b.Set(KeyValid::kValidWord, 1u);
         },
         {rx + "keyidvalid-1=1"},
         Expect(KeyValid::kResult, uint8_t{1})},
        {"slot valid byte",
         42,
         170,
         [](EventBlock& b) {
             b.Set(KeyValid::kKeyId, 3u);
             b.Set(KeyValid::kValidByte, uint8_t{1});
             b.Set(Slot<uint8_t>{5}, uint8_t{0xFF});  // not part of the flag
         },
         {rx + "ivkeyidvalid-3=1"},
         Expect(KeyValid::kResult, uint8_t{1})},
        {"slot out of range",
         42,
         11,
         Put(KeyValid::kKeyId, 4u),
         {},
         Expect(KeyValid::kResult, uint8_t{0})},
        {"slot query", 42, 86, Put(Slots::kWord0, 2u), {}, Expect(Slots::kWord0, 1u)},
        {"slot query out of range", 42, 86, Put(Slots::kWord0, 4u), {}, Expect(Slots::kWord0, 0u)},
        {"acc sync board 1",
         26,
         403,
         Put(Slots::kByte0, uint8_t{1}),
         {tx + "txaccsyncenable=1"},
         nullptr},
        {"acc sync read", 26, 404, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"acc sync off",
         26,
         403,
         Put(Slots::kByte0, uint8_t{0}),
         {tx + "txaccsyncenable=0"},
         nullptr},
        {"acc sync read off", 26, 404, nullptr, {}, Expect(Slots::kByte0, uint8_t{0})},
    });

    // Key exports go in one write to the slot's existing file; KAT texts come back by word.
    files.Store(tx + "key-2", "");
    files.Store(
        rx + "kat-text",
        std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
    uint8_t key[260];  // 240 exported; the rest lets a refused length be read
    for (size_t i = 0; i < sizeof key; ++i)
        key[i] = static_cast<uint8_t>(i);
    EventBlock exp;
    exp.Set(KeyExport::kKeySlot, 2u);
    exp.Set(KeyExport::kKey, static_cast<const uint8_t*>(key));
    exp.Set(KeyExport::kLength, 240u);
    ASSERT_TRUE(Send(E_Event_SetTxExportKeyToFw, DEV_TX_CRYPT, exp));
    EXPECT_EQ(1, exp.Get(KeyExport::kResult));
    char back[300] = {};
    ASSERT_EQ(240, files.Read((tx + "key-2").c_str(), back, sizeof back));
    EXPECT_EQ(0, memcmp(key, back, 240));
    exp.Set(KeyExport::kKeySlot, 1u);  // no such file: never created
    ASSERT_TRUE(Send(E_Event_SetTxExportKeyToFw, DEV_TX_CRYPT, exp));
    EXPECT_EQ(0, exp.Get(KeyExport::kResult));
    exp.Set(KeyExport::kKeySlot, 7u);
    ASSERT_TRUE(Send(E_Event_SetTxExportKeyToFw, DEV_TX_CRYPT, exp));
    EXPECT_EQ(0, exp.Get(KeyExport::kResult));
    // No key, or more than a key register holds, is refused and leaves the file.
    exp.Set(KeyExport::kKeySlot, 2u);
    for (uint32_t length : {0u, 257u}) {
        exp.Set(KeyExport::kLength, length);
        exp.Set(KeyExport::kResult, uint8_t{1});
        files.ClearJournal();
        ASSERT_TRUE(Send(E_Event_SetTxExportKeyToFw, DEV_TX_CRYPT, exp));
        EXPECT_EQ(0, exp.Get(KeyExport::kResult)) << length;
        EXPECT_TRUE(Writes().empty()) << length;
    }
    // The bounds themselves are written: a single byte and a whole key register.
    for (uint32_t length : {1u, 256u}) {
        exp.Set(KeyExport::kLength, length);
        files.ClearJournal();
        ASSERT_TRUE(Send(E_Event_SetTxExportKeyToFw, DEV_TX_CRYPT, exp));
        EXPECT_EQ(1, exp.Get(KeyExport::kResult)) << length;
        EXPECT_EQ(1u, Writes().size()) << length;
    }
    for (uint32_t word = 0; word < 5; ++word) {
        EventBlock kat;
        kat.Set(TwoWordQuery::kArg0, word);
        ASSERT_TRUE(Send(E_Event_GetKatDecPlainText, DEV_RX1_CRYPT, kat));
        const uint32_t expected[] = {0x00112233, 0x44556677, 0x8899aabb, 0xccddeeff, 0};
        EXPECT_EQ(expected[word], kat.Get(TwoWordQuery::kResult)) << word;
    }
    board->Release();
    Program(128);  // ACC sync is board 1's only
    files.Store("/proc/fpga/crypt/rx1/txaccsyncenable", "1");
    RunCases({
        {"acc sync elsewhere", 42, 403, Put(Slots::kByte0, uint8_t{1}), {}, nullptr},
        {"acc sync read elsewhere",
         42,
         404,
         Put(Slots::kByte0, uint8_t{7}),
         {},
         Expect(Slots::kByte0, uint8_t{0})},
    });
}

TEST_F(BoardDevicesTest, ScpcReturnLocalOscillatorOffset)
{
    Program(103, "[OPTIONS_FILE]\nupstream_product_mode = "
                 "corvane_scpc\n[LOCAL_FREQ_CTRL]\nlfo_correction_algo = 2\n");
    const uint32_t f = 1400000000u;  // f >> 17 = 10681
    RunCases({
        {"algorithm", 28, 300, Put(Slots::kWord1, 0xFFFFFFFFu), {}, Expect(Slots::kWord1, 2u)},
        {"available", 28, 308, nullptr, {}, Expect(Slots::kByte0, uint8_t{1})},
        {"ppb clamps", 28, 336, Put(Slots::kInt0, int32_t{100000}), {}, nullptr},
        // 65536 x 10681 / 7630 = 91741.8: no limit yet.
        {"no limit", 28, 301, Put(Slots::kWord0, f), {}, Expect(Slots::kInt2, int32_t{91741})},
        {"last", 28, 299, nullptr, {}, Expect(Slots::kInt0, int32_t{91741})},
        {"ppb negative", 28, 336, Put(Slots::kInt0, int32_t{-1000}), {}, nullptr},
        {"limit", 28, 337, Put(Slots::kInt0, int32_t{500}), {}, nullptr},
        // Target -1399.9 truncates to -1399; moved from 91741 by at most 500.
        {"limited", 28, 301, Put(Slots::kWord0, f), {}, Expect(Slots::kInt2, int32_t{91241})},
        {"limit 0", 28, 337, Put(Slots::kInt0, int32_t{0}), {}, nullptr},
        {"held", 28, 301, Put(Slots::kWord0, f), {}, Expect(Slots::kInt2, int32_t{91241})},
        {"no limit again", 28, 337, Put(Slots::kInt0, int32_t{-1}), {}, nullptr},
        {"truncates toward zero",
         28,
         301,
         Put(Slots::kWord0, f),
         {},
         Expect(Slots::kInt2, int32_t{-1399})},
    });
    board->Release();
    Program(103, kScpc);
    RunCases({{"default algorithm", 28, 300, nullptr, {}, Expect(Slots::kWord1, 1u)}});
}

}  // namespace
}  // namespace Corvane
