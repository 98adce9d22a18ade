// Fuzzes the recovery stack's receive chain on arbitrary receive records: the recovery
// out-of-band layer (control address only), the link multicast layer (UD frames only), the
// VLAN layer in its 2-byte-id mode and the recovery layer in front of the own host. Every
// buffer is released exactly once (the pool balances after each input), nothing is read
// outside it (ASan), and what reaches the own host is the record without its 6-byte link
// header and 2-byte VLAN id.
#include <cstdint>
#include <cstring>
#include <vector>

#include "control/RecoverySorvikStackMgr.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "link/core/LinkMesh.h"
#include "messages/MssgBuf.h"
#include "net/ConfigReaders.h"
#include "net/core/VLANLayer.h"
#include "oob/layer/RecoveryOOB.h"

using namespace Corvane;

namespace {

class Host : public ::Protocol {
public:
    Host() : Protocol(string("host", false)) {}
    bool PushUp(MssgBuf* buf) override
    {
        reached.assign(buf->Data(), buf->Data() + buf->m_length);
        ++count;
        MssgBuf::Release(buf, "host");
        return true;
    }
    std::vector<uint8_t> reached;
    int count = 0;
};

struct Chain {
    Chain() : vlan(&vlans)
    {
        oob.SetControlHandler(&multicast);
        multicast.SetUpper(&vlan);
        vlan.GetParams().SetValue("mode", ParamValue::Integer(1));
        vlan.SetUpper(&recovery);
        recovery.SetUpper(&host);
    }
    Config::VLANInterface vlans;
    OOB::RecoveryOOB oob;
    Link::Multicast multicast;
    VLAN::Layer vlan;
    SatRecoverySorvikStackMgr::RecoveryLayer recovery;
    Host host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Chain* chain = [] {
        SilenceLogs();
        return new Chain;
    }();
    const size_t length = size > 1500 ? 1500 : size;
    const uint32_t before = BuffersInUse();
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return 0;
    if (length)
        memcpy(buf->AddTrailer(uint32_t(length)), data, length);
    const int count = chain->host.count;
    Check(chain->oob.PushUp(buf));
    Check(BuffersInUse() == before);
    if (chain->host.count != count) {
        Check(length > 8);
        Check(chain->host.reached == std::vector<uint8_t>(data + 8, data + length));
    }
    return 0;
}
