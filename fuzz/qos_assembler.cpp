// Fuzzes the distributor's receive side: the input is cut into received buffers, each
// with a source key and, now and then, new assembler parameters; every buffer goes through
// Core::PushUp into the assemblers. Whatever arrives above must be a packet the format
// allows (1 to 1756 bytes), and once the distributor and the layer above are gone every
// buffer must be back in the pool.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/Protocol.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

class Upper : public Protocol {
public:
    Upper() : Protocol(string("fuzz upper")) {}
    bool PushUp(MssgBuf* buf) override
    {
        Check(buf->m_length >= 1 && buf->m_length <= MssgBuf::kDataSize);
        ++count;
        if (count % 5 == 0)
            return false;  // a refusing upper layer now and then
        MssgBuf::Release(buf, "fuzz upper");
        return true;
    }
    int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t in_use = MssgBuf::TotalCount() - MssgBuf::FreeCount();
    {
        PacketIdMgr ids;
        Core core(&ids, Core::kPpDistributor, 0, false);
        Upper upper;
        core.SetUpper(&upper);
        size_t i = 0;
        auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
        while (i < size) {
            const uint8_t control = next();
            const uint16_t key = control & 3;
            if (control & 0x80) {
                // New parameters for that source's assembler, or time passing.
                Assembler* assembler = core.GetAssembler(key);
                const char* set[] = {"set", "trace_error", (control & 0x40) ? "1" : "0"};
                assembler->Command(nullptr, 0, nullptr);
                assembler->GetParams()->Set(nullptr, 3, set);
                assembler->Age(static_cast<uint32_t>(next()) * 1000);
                if (control & 0x20)
                    assembler->ResetAll();
                continue;
            }
            const size_t length = (static_cast<size_t>(next()) << 3 | (control >> 4 & 7)) % 1600;
            const size_t take = length < size - i ? length : size - i;
            MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
            if (!buf)
                break;
            uint8_t* to = buf->AddTrailer(static_cast<uint32_t>(take));
            if (take)
                memcpy(to, data + i, take);
            i += take;
            buf->m_dist_key = key;
            core.PushUp(buf);
        }
    }
    Check(MssgBuf::TotalCount() - MssgBuf::FreeCount() == in_use);
    return 0;
}
