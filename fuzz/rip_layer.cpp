// Prefixed packets straight into the RIP layer of a router whose eth0 routes are set up,
// followed by ticks of the route tables and RIP. Byte 0: verify_source on or off and
// standby; the rest is the packet. What RIP hands back is released here; every advertisement
// sent must be a well-formed message. No buffer may be lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/Options.h"
#include "fuzz/FuzzQuiet.h"
#include "messages/MssgBuf.h"
#include "net/core/RIPInterface.h"
#include "net/core/RIPLayer.h"
#include "net/core/RouteTable.h"
#include "net/core/test/RouterFixtures.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SilenceLogs();
    if (size < 1 || size > 1700)
        return 0;
    const uint32_t before = BuffersInUse();
    {
        Router3 r;
        RipVlans enabled;
        RIP::Layer rip(&r.core, &r.eth0, &r.addresses, &enabled);
        rip.SetLower(&r.eth0);
        Group group("RIP");
        group.SetValue("verify_source", (data[0] & 1) ? "1" : "0");
        rip.Reload(1, &group);
        rip.GetParams().Load(&group);
        RIP::Layer::ResetStandby();
        if (data[0] & 2)
            rip.SetStandby(true);
        MssgBuf* buf = BufferWith(Bytes(data + 1, data + size));
        if (buf) {
            buf->m_next_hop_ref = (data[0] & 4) ? static_cast<Layer*>(&r.eth0) : nullptr;
            if (!rip.PushUp(buf))
                MssgBuf::Release(buf, "fuzz");
        }
        for (int tick = 0; tick < 3; ++tick) {
            if (Table* table = r.tables.GetTable(1))
                table->OnTimeout(0);
            rip.OnInterfaceChange(&r.eth0);
            rip.OnTimeout(0);
        }
        RIP::Layer::ResetStandby();
        for (const auto& seen : r.eth0_column.below.seen) {
            const Bytes& b = seen.data;
            if (b.size() < 36 || (b.size() - 36) % 20 != 0 || b.size() > 36 + 25 * 20 ||
                LoadBe16(&b[6]) != b.size() - 4)
                abort();
        }
    }
    if (BuffersInUse() != before) {
        fprintf(stderr, "rip_layer: a buffer was lost\n");
        abort();
    }
    return 0;
}
