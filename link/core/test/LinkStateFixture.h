// A Link::Layer under test: a fake upper layer, a hand-driven timer manager on a fake tick,
// a trace sink at the highest level, and steps to pull frames and push the peer's frames.
#pragma once

#include <string>
#include <vector>

#include "link/core/LLState.h"
#include "link/core/LinkFrame.h"
#include "link/core/LinkLayer.h"
#include "link/core/test/LinkFixtures.h"
#include "runtime/test/TextSink.h"

namespace Corvane {

class LinkStateTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        layer.reset(new Link::Layer(&timers));
        layer->SetUpper(&upper);
        upper.SetLower(layer.get());
        Mgr().Trace().AddMember(9, &trace);
    }
    void TearDown() override
    {
        layer.reset();
        upper.Clear();
        PoolBooksTest::TearDown();
    }

    LLStateMgr& Mgr() { return layer->GetStateMgr(); }
    const char* StateName() { return Mgr().State()->Name(); }
    long Stat(LLStateMgr::Stat s) { return Mgr().GetStat(s); }
    LLStateMgr::Session& Session() { return Mgr().GetSession(); }

    // Loads parameters as an "LL" group would.
    void Params(const std::vector<std::pair<const char*, const char*>>& keys)
    {
        Options options;
        for (const auto& key : keys)
            options.SetValue("LL", key.first, key.second);
        layer->ReloadSection(options);
    }
    // One pull from below: the frame's bytes (empty for none).
    std::vector<uint8_t> Pull() { return TakeBytes(layer->PullDown(nullptr)); }
    // The peer's frame with that control word (and payload) pushed up.
    void Push(uint32_t control, uint32_t payload = 0)
    {
        layer->PushUp(ControlFrame(control, payload));
    }
    // An I-frame from the peer carrying number as its payload's first word.
    void PushI(uint16_t ns, uint16_t nr, uint32_t number)
    {
        MssgBuf* frame = ControlFrame(0, 12);
        uint8_t* control = frame->Data() + 2;
        LinkFrame::SetNs(control, ns);
        LinkFrame::SetNr(control, nr);
        StoreBe32(frame->Data() + 6, number);
        layer->PushUp(frame);
    }
    // Moves the tick on and fires what is due.
    void Elapse(uint32_t ms)
    {
        tick.Advance(ms);
        timers.FireExpired();
    }
    // Opening (open active) -> Established by the peer's UA.
    void Establish()
    {
        Push(0xC6000000);
        ASSERT_STREQ("Established", StateName());
    }
    static uint32_t Control(const std::vector<uint8_t>& frame)
    {
        return frame.size() >= 6 ? LoadBe32(&frame[2]) : 0;
    }
    static uint16_t Ns(const std::vector<uint8_t>& frame) { return LinkFrame::GetNs(&frame[2]); }
    static uint16_t Nr(const std::vector<uint8_t>& frame) { return LinkFrame::GetNr(&frame[2]); }

    FakeTick tick{1000};
    HandManager timers;
    FakeUpper upper;
    TextSink trace;
    std::unique_ptr<Link::Layer> layer;
};

}  // namespace Corvane
