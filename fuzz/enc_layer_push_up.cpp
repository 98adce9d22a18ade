// Fuzzes the link encryption layer's receive side. The first input byte picks the
// algorithm (low two bits: AES-CBC, AES-CFB, AES-CTR, 3DES-CBC); with bit 2 set the rest is
// a payload that a sending layer encrypts first and the receiver must give back unchanged,
// otherwise the rest is a received frame. Every buffer is accounted for: taken by the layer
// (delivered upward or released) or handed back to the caller.
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/linkenc/EncLayer.h"
#include "fuzz/FuzzCheck.h"
#include "messages/MssgBuf.h"
#include "net/core/Protocol.h"

using namespace Corvane;

namespace {

class Sink : public ::Protocol {
public:
    Sink() : Protocol(string("fuzz sink")) {}
    bool PushUp(MssgBuf* buf) override { return Keep(buf); }
    bool PushDown(MssgBuf* buf) override { return Keep(buf); }
    bool CanPushDown(MssgBuf*) override { return true; }

    bool Keep(MssgBuf* buf)
    {
        bytes.assign(buf->Data(), buf->Data() + buf->m_length);
        ++count;
        MssgBuf::Release(buf, "fuzz sink");
        return true;
    }
    std::vector<uint8_t> bytes;
    int count = 0;
};

struct Pair {
    EncLayer sender;
    EncLayer receiver;
    Sink below;
    Sink above;

    explicit Pair(int algorithm)
    {
        Group group("ENC");
        group.SetValue("enc_layer_enabled", "1");
        Check(sender.Reload(&group) && receiver.Reload(&group));
        Check(sender.SetAlgorithm(algorithm) && receiver.SetAlgorithm(algorithm));
        Check(sender.GenerateTx());
        KeyRollCommandMssg command;
        Check(sender.GetTxKeyRoll()->Export(command));
        Check(receiver.ApplyRx(command));
        sender.SetLower(&below);
        receiver.SetUpper(&above);
    }
};

Pair& PairFor(int index)
{
    static const int algorithms[4] = {507, 508, 509, 500};
    static Pair* pairs[4] = {};
    if (!pairs[index])
        pairs[index] = new Pair(algorithms[index]);
    return *pairs[index];
}

MssgBuf* Packet(const uint8_t* data, size_t n)
{
    // An encrypted frame can outgrow the standard headroom's room: less headroom then.
    uint32_t headroom = n + MssgBuf::kDefaultHeadroom <= MssgBuf::kDataSize
                            ? MssgBuf::kDefaultHeadroom
                            : static_cast<uint32_t>(MssgBuf::kDataSize - n);
    MssgBuf* buf = MssgBuf::Allocate("fuzz", headroom);
    Check(buf != nullptr);
    uint8_t* at = buf->AddTrailer(static_cast<uint32_t>(n));
    Check(at != nullptr);
    if (n)
        memcpy(at, data, n);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom + 1)
        return 0;
    Pair& pair = PairFor(data[0] & 3);
    const bool round_trip = (data[0] & 4) != 0;
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    const uint32_t in_use = MssgBuf::TotalCount() - MssgBuf::FreeCount();
    int delivered = pair.above.count;

    if (round_trip) {
        int sent = pair.below.count;
        MssgBuf* buf = Packet(body, n);
        if (!pair.sender.PushDown(buf)) {
            MssgBuf::Release(buf, "fuzz");  // too long to encrypt: still ours
        } else {
            Check(pair.below.count == sent + 1);
            std::vector<uint8_t> frame = pair.below.bytes;
            MssgBuf* up = Packet(frame.data(), frame.size());
            Check(pair.receiver.PushUp(up));
            Check(pair.above.count == delivered + 1);
            Check(pair.above.bytes == std::vector<uint8_t>(body, body + n));
        }
    } else {
        MssgBuf* buf = Packet(body, n);
        if (!pair.receiver.PushUp(buf)) {
            Check(pair.above.count == delivered);  // a key slot without a key: not taken
            MssgBuf::Release(buf, "fuzz");
        } else if (pair.above.count == delivered + 1) {
            Check(pair.above.bytes.size() < n);  // header and padding went
        }
    }
    Check(MssgBuf::TotalCount() - MssgBuf::FreeCount() == in_use);
    return 0;
}
