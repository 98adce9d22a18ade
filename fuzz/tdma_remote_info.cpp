// Fuzzes the TDMA remote's handlers of the hub's network-information, position and
// satellite ARP broadcasts on arbitrary message bodies. Input: records of a setup byte
// (bits 0-2 the remote state modulo 5, bits 3-4 the handler: 0 network information, 1
// position, 2 and 3 ARP update; bit 5 receive-only mode off; bit 6 the assigned inroute
// group taken from the next byte), a big-endian 16-bit length and that many body bytes. The
// body lies in an allocation of exactly its length, so a read past it is caught (ASan);
// the handlers allocate no buffer and leave none behind.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "messages/MssgBuf.h"
#include "oob/layer/TdmaRemote.h"
#include "runtime/EventReport.h"

using namespace Corvane;

namespace {

class FuzzTdma : public OOB::TdmaRemote {
public:
    explicit FuzzTdma(uint32_t* state) : TdmaRemote(state, nullptr, nullptr) {}
    using TdmaRemote::OnArpUpdate;
    using TdmaRemote::OnGeoLocation;
    using TdmaRemote::OnOobInfo;
    void SetGroup(uint16_t group) { m_assigned_inroute = group; }
    void SetRxOnly(bool on) { m_rx_only = on; }

protected:
    ExtIntf* GetExt() override { return nullptr; }
};

struct Rig {
    Rig() : remote(new FuzzTdma(&state))
    {
        SilenceLogs();
        SetReportEventSink([](int, int, const char*, va_list) {});
    }
    uint32_t state = 0;
    std::unique_ptr<FuzzTdma> remote;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    FuzzReader in(data, size);
    while (in.More()) {
        uint8_t setup = in.U8();
        rig->state = (setup & 7) % 5;
        rig->remote->SetRxOnly((setup & 0x20) == 0);
        if (setup & 0x40)
            rig->remote->SetGroup(in.U8());
        uint32_t length = static_cast<uint32_t>(in.U8()) << 8;
        length |= in.U8();
        std::unique_ptr<uint8_t[]> body(new uint8_t[length ? length : 1]);
        for (uint32_t i = 0; i < length; ++i)
            body[i] = in.U8();
        uint32_t in_use = BuffersInUse();
        switch ((setup >> 3) & 3) {
        case 0:
            rig->remote->OnOobInfo(body.get(), length);
            break;
        case 1:
            rig->remote->OnGeoLocation(body.get(), length);
            break;
        default:
            rig->remote->OnArpUpdate(body.get(), length);
            break;
        }
        Check(BuffersInUse() == in_use);
    }
    return 0;
}
