// Fuzzes the ACM reporting without a modem control: the words of the "dvbs2" command, sense
// ticks, fade evaluations with fuzzed words and the message paths. Input: records of an
// operation byte and its bytes:
//   0 len text  console words separated by blanks;
//   1           a sense tick;
//   2 word      a fade evaluation (end of period when the word's top bit is set);
//   3           a forced send (the lower layer refuses every other one);
//   4           a message produced for opportunistic room, released here.
// Every buffer is released exactly once: none is lost (checked) and none freed twice (ASan).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "messages/MssgBuf.h"
#include "oob/layer/ACMRemote.h"
#include "runtime/Timer.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

class NullWriter : public Writable {
public:
    int write(const char*, int length) override { return length; }
};

class Lower : public ::Protocol {
public:
    Lower() : Protocol(string("lower", false)) {}
    bool PushDown(MssgBuf* buf) override
    {
        if ((++pushes & 1) == 0)
            return false;
        MssgBuf::Release(buf, "lower");
        return true;
    }
    unsigned pushes = 0;
};

class IdleManager : public Timer::Manager {
public:
    IdleManager() : Manager("fuzz", 0) {}
    bool Reschedule() override { return true; }
};

struct Rig {
    Rig() : acm(&opportunistic)
    {
        SilenceLogs();
        acm.SetLower(&lower);
        acm.Reload(&manager, nullptr, &ext);
        acm.SetReportingEnabled(true);
    }
    IdleManager manager;
    OpportunisticSending::Manager opportunistic{"fuzz-opmgr"};
    Lower lower;
    ExtIntf* ext = nullptr;
    ACMRemote acm;
    NullWriter out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    FuzzReader in(data, size);
    while (in.More()) {
        uint8_t op = in.U8() % 5;
        uint32_t in_use = BuffersInUse();
        if (op == 0) {
            uint8_t length = in.U8();
            std::string text;
            for (uint8_t i = 0; i < length; ++i)
                text += static_cast<char>(in.U8());
            std::vector<std::string> words{"dvbs2"};
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find(' ', start);
                if (end == std::string::npos)
                    end = text.size();
                if (end > start)
                    words.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(&w[0]);
            rig->acm.Dvbs2Command(&rig->out, static_cast<int>(argv.size()), argv.data());
            rig->acm.Trace().RemoveMember(&rig->out);
        } else if (op == 1) {
            rig->acm.OnSenseTick();
        } else if (op == 2) {
            uint32_t word = in.U32();
            rig->acm.EvaluateFade((word & 0x80000000u) != 0, word);
        } else if (op == 3) {
            rig->acm.SendACMStatusMssg();
        } else if (MssgBuf* buf = rig->acm.ProduceMessage()) {
            Check(buf->m_length == ACMRemote::kMessageBytes);
            MssgBuf::Release(buf, "fuzz");
        }
        Check(BuffersInUse() == in_use);
    }
    return 0;
}
