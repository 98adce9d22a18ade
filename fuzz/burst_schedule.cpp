// Fuzzes the burst event control over arbitrary SI tables and bursts: the input builds one
// SI set (frames, timeslot types, slots), then runs a script of ConfigureBurst,
// ScheduleBursts, skip-next, changed-marks and FSD adjustments. Each frame may write only
// into the page it took: the other pages and the guard words around the area stay as they
// were, and every ready header counts the words of one page at most.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzQuiet.h"
#include "FuzzReader.h"
#include "config/Options.h"
#include "runtime/Mem.h"
#include "hw/BoardCtrl.h"
#include "hw/CharDevice.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/burst/BurstEventCtrl.h"
#include "hw/carrier/CarrierGroup.h"
#include "messages/FctRcsMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "oob/tables/SiParser.h"

using namespace Corvane;
using namespace Corvane::BurstEvents;

namespace {

// 64 words put 256 bytes of guard on each side of the area, so a write that overshoots by less
// than that lands in memory the comparison after ScheduleBursts looks at.
constexpr size_t kGuardWords = 64;
constexpr uint32_t kGuard = 0x5A5A5A5A;

// One vector serves the whole process. AreaDevice hands out a raw pointer into it, so it must
// never be resized or reassigned: the mapped address would go stale.
std::vector<uint32_t>& Area()
{
    // Page p starts at word 64 + p * kPageWords of this vector, the header word first.
    static std::vector<uint32_t> area(kGuardWords * 2 + kAreaBytes / 4);
    return area;
}
uint32_t* Pages()
{
    return Area().data() + kGuardWords;
}

// Stands in for the board's character device, with the static vector as its mapped memory. Reads
// and writes fail, so the pages are the only data path it offers.
class AreaDevice : public CharDevice {
public:
    int Fd() const override { return -1; }
    bool SetNonBlocking() override { return true; }
    // The request number is ignored: each ioctl is answered with the area size, so the caller's
    // argument must have room for a whole RcsMacInfo.
    int Ioctl(unsigned long, void* argument) override
    {
        const RcsMacInfo info{0, 0, uint32_t(kAreaBytes)};
        memcpy(argument, &info, sizeof info);
        return 0;
    }
    // Length and offset are ignored too. The memory belongs to the static vector, which is why
    // Unmap has nothing to release.
    void* Map(size_t, off_t) override { return Pages(); }
    int Unmap(void*, size_t) override { return 0; }
    ssize_t Read(void*, size_t) override { return -1; }
    ssize_t Write(const void*, size_t) override { return -1; }
    ssize_t Writev(const struct iovec*, int) override { return -1; }
};

// The path is ignored. Each call makes a new device object, but all of them map the same area.
std::unique_ptr<CharDevice> OpenArea(const char*, int)
{
    return std::make_unique<AreaDevice>();
}

// Sends a table through its real wire encoding rather than setting parser state directly.
// BuildTables ignores the result, so a refused table does not end the run.
template <class M>
bool Feed(M& message, SiParser& parser, bool (SiParser::*process)(const void*, uint32_t))
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    // The buffer is the caller's also when the encoding fails.
    const bool ok =
        message.EncodeAlloc(&buffer, &length, false) && (parser.*process)(buffer, length);
    MemFree(buffer);
    return ok;
}

// Draws the three tables and feeds them to the parser. The frame ids are also collected in ids, so
// that the script can later aim bursts at carriers that exist in the tables.
void BuildTables(FuzzReader& in, SiParser& parser, std::vector<uint16_t>& ids, uint8_t version)
{
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;
    // The group must match the SetInrouteGroup(1) call on the parser, and all three tables carry
    // one version so that they form one set.
    for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
        h->SetInrouteGroupId(1);
        h->SetVersion(version);
    }
    sct.SetInrouteDuration(in.U32() % 4000000);
    const uint8_t types = in.U8() % 12;
    for (uint8_t t = 0; t < types; ++t) {
        TctRcs::Entry e;
        e.upstream_mode_type = in.U8() % 5;
        e.symbol_rate = in.U32() % 20000000;
        e.timeslot_duration = in.U32() % 1000000;
        e.burst_offset = in.U32() % 100000;
        e.block_size = in.U8() % 4;
        e.fec = in.U8() % 10;
        e.modulation = in.U8() % 10;
        // A power of two from 1 to 32: a byte of 13 gives 13 % 6 = 1, hence a spread of 2.
        e.spread = 1u << (in.U8() % 6);
        e.pilot_period = static_cast<uint16_t>(in.U8());
        e.pilot_block_len = in.U8();
        tct.FindMatchingEntry(e);
    }
    const uint8_t frames = in.U8() % 80;
    for (uint8_t f = 0; f < frames; ++f) {
        FctRcs::Frame frame;
        // Ids fall in 0x100 to 0x1FF and are not made unique, so two frames may share one.
        frame.frame_id = static_cast<uint16_t>(0x100 + in.U8());
        frame.centre_frequency = in.U32() % 30000000;
        frame.timeslot_count = static_cast<uint16_t>(in.U8() * 8);
        // The first value of an entry goes up to 15 while at most 11 types are drawn above, so an
        // entry can name a number with no type behind it.
        const uint8_t entries = in.U8() % 24;
        for (uint8_t e = 0; e < entries; ++e)
            frame.entries.push_back({static_cast<uint8_t>(in.U8() % 16),
                                     static_cast<uint16_t>(in.U8() * (in.U8() % 9))});
        ids.push_back(frame.frame_id);
        sct.AddId(frame.frame_id);
        fct.AddFrame(frame);
    }
    SctRcsMsg s(&sct);
    FctRcsMsg fm(&fct);
    TctRcsMsg t(&tct);
    Feed(s, parser, &SiParser::ProcessSct);
    Feed(fm, parser, &SiParser::ProcessFct);
    // Only segment 0 is sent, and nothing at all when no segment could be built.
    if (t.BuildSegments() >= 1) {
        t.SetSegment(0);
        Feed(t, parser, &SiParser::ProcessTct);
    }
    parser.ComputeMaxSlots();
}

// State that is built once and kept across inputs. The device opener is installed before the board
// and ExtIntf objects are made, so that a device opened from then on is an AreaDevice.
struct World {
    World()
    {
        SilenceLogs();
        SetCharDeviceOpener(OpenArea);
        board = BoardCtrl::Acquire(nullptr);
        ext = new ExtIntf(board, 1, 4);
        ext->Init();
        modem = MdmCtrl::Acquire();
        modem->SetExtIntf(ext);
        options.Parse("[TIMEPLAN]\nskip_time = 40500\n", true);
    }
    BoardCtrl* board;
    ExtIntf* ext;
    MdmCtrl* modem;
    Options options;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    FuzzReader in(data, size);
    std::vector<uint32_t>& area = Area();
    // Each input starts from the same pattern. This has to precede ConfigureDevice, or it would
    // wipe what that call may set up in the pages.
    std::fill(area.begin(), area.end(), kGuard);

    SiParser parser;
    parser.SetInrouteGroup(1);
    std::vector<uint16_t> ids;
    const uint8_t version = in.U8();
    BuildTables(in, parser, ids, version);

    // Declared after the parser and therefore destroyed before it, so the parser pointer it is
    // given stays valid for its whole life.
    PellamBurstEventCtrl ctrl(world.ext);
    world.ext->SetBurstCtrl(&ctrl);
    ctrl.ReloadBase(&world.options);
    ctrl.SetSiParser(&parser);
    Check(ctrl.ConfigureDevice());

    std::vector<uint32_t> before(area.size());
    for (int step = 0; step < 200 && in.More(); ++step) {
        switch (in.U8() % 6) {
        case 0:
        case 1: {
            const uint32_t position = in.U8() | (uint32_t(in.U8()) << 8);
            const uint32_t kind = in.U8() % 3;
            const uint64_t time = in.U32() | (uint64_t(in.U8()) << 32);
            // An empty ids list short-circuits to an arbitrary carrier, which also keeps the
            // modulo below from dividing by zero.
            const uint16_t carrier = ids.empty() || (in.U8() & 1) ? static_cast<uint16_t>(in.U32())
                                                                  : ids[in.U8() % ids.size()];
            ctrl.ConfigureBurst(position % 4096, kind, time, carrier,
                                static_cast<uint16_t>(in.U32()));
            break;
        }
        case 2: {
            before = area;
            // Read before the call, because ScheduleBursts may move on to another page and the
            // checks need the one it started with.
            const size_t index = ctrl.GetPageIndex();
            BurstSchedule frame;
            // An odd byte gives the version of the tables; an even one gives an arbitrary version,
            // which usually does not match.
            frame.si_version = (in.U8() & 1) ? version : in.U8();
            frame.sequence = static_cast<uint16_t>(in.U32());
            frame.frame_end = in.U32() | (uint64_t(in.U8() & 0x3) << 32);
            frame.timing_flag = in.U8() & 1;
            frame.timing_value = in.U32();
            ctrl.ScheduleBursts(frame);
            for (size_t w = 0; w < area.size(); ++w) {
                // Wraps to a huge value for the leading guard words (w below 64), which the first
                // condition of in_taken rules out.
                const size_t page_word = w - kGuardWords;
                const bool in_taken = w >= kGuardWords && page_word >= index * kPageWords &&
                                      page_word < (index + 1) * kPageWords;
                if (!in_taken)
                    Check(area[w] == before[w]);
            }
            // The top four bits hold the state and the low 16 the word count; the count is checked
            // only in the ready state.
            const uint32_t header = Pages()[index * kPageWords];
            if ((header & 0xF0000000u) == kHeaderReady)
                Check((header & 0xFFFF) <= kPageWords);
            // The firmware takes every page at once: no page stays busy.
            for (size_t p = 0; p < kPageCount; ++p)
                Pages()[p * kPageWords] = kHeaderFree;
            break;
        }
        case 3:
            ctrl.SetSkipNext();
            break;
        case 4:
            ctrl.MarkChanged();
            break;
        default:
            ctrl.SetFsdAdjust(static_cast<int32_t>(in.U32()));
            break;
        }
    }
    // The ExtIntf outlives this call while ctrl is a local, so the pointer must be cleared before
    // returning.
    world.ext->SetBurstCtrl(nullptr);
    return 0;
}
