// Fuzzes the SCPC return remote: link-maintenance messages as raw bodies and as messages
// built from fuzzed fields (SI versions, group, authorisation, UCP record), the periodic
// hooks, pulls and the words of the "scpc" command. Input: records of an operation byte and
// its bytes:
//   0 len body     a raw link-maintenance body;
//   1 fields       a message built from: versions (3 bytes), group, authorised, carrier,
//                  HDLC (2 bytes), initial and maximum power (2 bytes each, tenths),
//                  in-network, UCP present, FO (4 bytes), PO (2 bytes);
//   2 hooks        bit 0 the 250 ms hook, bit 1 100 ms, bit 2 1 s, bit 3 the LEDs;
//   3              a pull: a buffer returned is released here;
//   4 len text     console words separated by blanks.
// Every buffer is released exactly once: none is lost (checked) and none freed twice (ASan).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/MssgBuf.h"
#include "oob/layer/ScpcRtnRemote.h"
#include "runtime/EventReport.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

constexpr uint32_t kDid = 77;

class FuzzScpc : public OOB::ScpcRtnRemote {
public:
    explicit FuzzScpc(uint32_t* state) : ScpcRtnRemote(state)
    {
        m_net_key_valid = true;
        SetDid(kDid);
    }

protected:
    ExtIntf* GetExt() override { return nullptr; }
};

class NullWriter : public Writable {
public:
    int write(const char*, int length) override { return length; }
};

struct Rig {
    Rig() : remote(&state)
    {
        SilenceLogs();
        SetReportEventSink([](int, int, const char*, va_list) {});
        remote.Reload(nullptr, 85);
    }
    uint32_t state = 0;
    FuzzScpc remote;
    NullWriter out;
};

void Built(Rig* rig, FuzzReader& in)
{
    LinkMaintenanceMsg_14_0 message;
    uint8_t sct = in.U8();
    uint8_t fct = in.U8();
    uint8_t tct = in.U8();
    message.SetSiVersions(sct, fct, tct);
    message.SetInrouteGroup(in.U8());
    bool authorised = in.U8() & 1;
    uint8_t carrier = in.U8();
    uint16_t hdlc = static_cast<uint16_t>(in.U8() << 8 | in.U8());
    int16_t init_power = static_cast<int16_t>(in.U8() << 8 | in.U8());
    int16_t max_power = static_cast<int16_t>(in.U8() << 8 | in.U8());
    bool in_network = in.U8() & 1;
    bool ucp = in.U8() & 1;
    int32_t fo = in.I32();
    int16_t po = static_cast<int16_t>(in.U8() << 8 | in.U8());
    if (authorised)
        message.AddLinkAuthorization(kDid, carrier, hdlc, init_power, max_power, in_network,
                                     false);
    if (ucp)
        message.AddUcpInfo(fo, po, kDid);
    uint8_t area[2048];
    uint32_t size = sizeof area;
    if (message.Encode(area, &size))
        rig->remote.ProcessLinkMaintenanceMsg(area, size);
}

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
            std::vector<uint8_t> body(length);
            for (uint8_t& b : body)
                b = in.U8();
            rig->remote.ProcessLinkMaintenanceMsg(body.data(), length);
        } else if (op == 1) {
            Built(rig, in);
        } else if (op == 2) {
            uint8_t hooks = in.U8();
            if (hooks & 1)
                rig->remote.OnTick250ms();
            if (hooks & 2)
                rig->remote.OnTick100ms();
            if (hooks & 4)
                rig->remote.OnTick1s();
            if (hooks & 8)
                rig->remote.UpdateLeds();
        } else if (op == 3) {
            if (MssgBuf* buf = rig->remote.PullDown(nullptr))
                MssgBuf::Release(buf, "fuzz");
        } else {
            uint8_t length = in.U8();
            std::string text;
            for (uint8_t i = 0; i < length; ++i)
                text += static_cast<char>(in.U8());
            std::vector<std::string> words{"scpc"};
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
            rig->remote.ScpcCommand(&rig->out, static_cast<int>(argv.size()), argv.data());
        }
        Check(BuffersInUse() == in_use);
    }
    return 0;
}
