// Shared pieces of the distributor tests: a timer manager that needs no event loop, a
// layer that records what is pushed up to it or asked of it, options from text, captured
// Print output, and a check that every buffer a test took from the pool went back.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/Protocol.h"
#include "qos/core/test/QoSPackets.h"
#include "runtime/Print.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace test {

class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// Above the distributor it keeps the packets pushed up (releasing them at the end); below
// it counts PullDownNeeded.
class RecordingLayer : public Protocol {
public:
    RecordingLayer() : Protocol(string("recorder")) {}
    ~RecordingLayer() override { Clear(); }
    bool PushUp(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        packets.push_back(buf);
        return true;
    }
    int PullDownNeeded() override { return ++pull_needed; }
    void Clear()
    {
        for (MssgBuf* buf : packets)
            MssgBuf::Release(buf, "recorder");
        packets.clear();
    }
    std::vector<MssgBuf*> packets;
    int pull_needed = 0;
    bool refuse = false;
};

inline Options ParseOptions(const char* text)
{
    Options options;
    EXPECT_TRUE(options.Parse(text, true)) << options.GetError();
    return options;
}

// Collects what Print writes while it lives.
class PrintCapture {
public:
    PrintCapture() : m_old(SetPrintHook(&Hook)) { Text().clear(); }
    ~PrintCapture() { SetPrintHook(m_old); }
    static std::string& Text()
    {
        static std::string text;
        return text;
    }

private:
    static int Hook(const char* fmt, va_list args)
    {
        char line[1024];
        int n = vsnprintf(line, sizeof line, fmt, args);
        Text() += line;
        return n;
    }
    PrintHook m_old;
};

class PoolBalance {
public:
    PoolBalance() : m_in_use(InUse()) {}
    ~PoolBalance() { EXPECT_EQ(InUse(), m_in_use) << "buffers leaked"; }
    static uint32_t InUse() { return MssgBuf::TotalCount() - MssgBuf::FreeCount(); }

private:
    uint32_t m_in_use;
};

}  // namespace test
}  // namespace Corvane
