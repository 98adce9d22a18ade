// Fuzzes the remote's out-of-band layer on arbitrary received packets: the sorting, every
// broadcast handler and the hub's commands. Input: records of a setup byte (bit 0 the link
// layer takes what it is offered, bit 1 the control handler does, bits 2-4 the remote state
// modulo 5, bit 5 sequence printing, bit 6 the SCPC return mode, bit 7 the stack asleep),
// a length byte and that many packet bytes. PushUp always takes the buffer and every buffer
// is released exactly once: none is lost and none is freed twice (ASan).
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "link/DfoeRxOnly.h"
#include "messages/MssgBuf.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "runtime/EventReport.h"

using namespace Corvane;

namespace {

class Sink : public ::Protocol {
public:
    Sink() : Protocol(string("sink", false)) {}
    bool PushUp(MssgBuf* buf) override
    {
        if (!take)
            return false;
        MssgBuf::Release(buf, "sink");
        return true;
    }
    bool take = false;
};

class Stack : public OOB::RemoteStack {
public:
    void OSLevelReset(int) override {}
    bool CheckSystemTime(int64_t) override { return true; }
    void SetTimeReceived(bool) override {}
    FileOptions* GetOptions(bool) override { return nullptr; }
    void SetHubOffsetFlag(bool) override {}
    bool IsPowerAwake() override { return awake; }
    void PowerSleep() override {}
    void PowerWakeup() override {}
    void SetPowerEnabled(bool) override {}
    void SetPowerNetworkUp(bool) override {}
    bool awake = true;
};

class FuzzRemote : public OOB::Remote {
public:
    explicit FuzzRemote(uint32_t* state) : Remote(state, nullptr, nullptr) {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "fuzz");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override { return nullptr; }
    void AppendDemandWord(MssgBuf*) override {}

protected:
    ExtIntf* GetExt() override { return nullptr; }
};

struct Rig {
    Rig() : remote(&state)
    {
        SilenceLogs();
        SetReportEventSink([](int, int, const char*, va_list) {});
        remote.SetUpper(&upper);
        remote.SetControlHandler(&control);
        remote.SetDfoeRxOnly(&dfoe);
        remote.SetStackMgr(&stack);
        remote.SetHubOffsetEnabled(true);
    }
    uint32_t state = 0;
    Sink upper;
    Sink control;
    Stack stack;
    DfoeRxOnly dfoe{"DFOE Rx-Only", 77};
    FuzzRemote remote;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    FuzzReader in(data, size);
    while (in.More()) {
        uint8_t setup = in.U8();
        uint8_t length = in.U8();
        rig->upper.take = setup & 1;
        rig->control.take = (setup & 2) != 0;
        rig->state = ((setup >> 2) & 7) % 5;
        rig->remote.Params().SetValue("show_sequence", ParamValue::Integer((setup >> 5) & 1));
        OOB::Remote::s_return_mode = (setup & 0x40) ? OOB::kReturnScpc : OOB::kReturnTdma;
        rig->stack.awake = !(setup & 0x80);
        MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
        if (!buf)
            return 0;
        uint8_t* area = buf->AddTrailer(length);
        for (uint8_t i = 0; i < length; ++i)
            area[i] = in.U8();
        uint32_t in_use = BuffersInUse();
        Check(rig->remote.PushUp(buf));
        Check(BuffersInUse() == in_use - 1);
    }
    return 0;
}
