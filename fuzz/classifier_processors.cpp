// Fuzzes the packet field processors on buffers of every length: each processor of every
// registry cell reads the input as a packet twice, once with ones and once with zeros behind
// the data, and must give the same answer and value both times (nothing behind the data is
// read), then tests the value against the full space of its kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/MssgBuf.h"
#include "qos/classifier/ProcessorTable.h"

using namespace Corvane;

namespace {

MssgBuf* Buffer(const uint8_t* data, size_t size, uint8_t fill)
{
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    memcpy(buf->AddTrailer(static_cast<uint32_t>(size)), data, size);
    memset(buf->Data() + size, fill, MssgBuf::kDataSize - buf->m_offset - size);
    return buf;
}

std::string Value(MssgProcessor* p)
{
    if (p->GetValueKind() == kValueIPv6)
        return static_cast<IPv6AddrProcessor*>(p)->Value().ToHexString().Text();
    return std::to_string(static_cast<IntProcessor*>(p)->Value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1500)
        return 0;
    MssgBuf* ones = Buffer(data, size, 0xFF);
    MssgBuf* zeros = Buffer(data, size, 0x00);
    ones->m_dist_key = zeros->m_dist_key = size > 0 ? data[0] & 1 : 0;
    for (int id = 0; id < kPredicateCount; ++id) {
        for (int protocol : {0, 6, 17}) {
            for (int ipv6 = 0; ipv6 < 2; ++ipv6) {
                for (int fast = 0; fast < 2; ++fast) {
                    MssgProcessor* p = ProcessorTable::Get(id, protocol, ipv6, fast);
                    if (!p)
                        continue;
                    bool a = p->Extract(ones);
                    std::string first = Value(p);
                    bool b = p->Extract(zeros);
                    if (a != b || first != Value(p))
                        abort();
                    if (b && p->GetValueKind() != kValueIPv6 &&
                        static_cast<IntProcessor*>(p)->Value() > p->Highest())
                        abort();  // a value outside the field's range
                    if (b && !p->Evaluate(zeros, &FullSpaceInterval(p->GetValueKind())))
                        abort();
                }
            }
        }
    }
    MssgBuf::Release(ones, "fuzz");
    MssgBuf::Release(zeros, "fuzz");
    return 0;
}
