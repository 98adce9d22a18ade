// Fuzzes DecryptPacket of every engine and mode: the first input byte picks the engine, the
// rest is a received packet. A packet that decrypts must come out shorter than it went in;
// then the same bytes, sent as a payload, must survive EncryptPacket and DecryptPacket.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "fuzz/FuzzCheck.h"
#include "crypto/core/EncryptionKey.h"
#include "crypto/UlmexInterface.h"
#include "messages/MssgBuf.h"
#include "runtime/String.h"

using namespace Corvane;

namespace {

struct Engines {
    std::unique_ptr<UlmexInterface> engine[4];
    Engines()
    {
        const char* names[4][2] = {{"AES", "CBC"}, {"AES", "CFB"}, {"AES", "CTR"}, {"3DES", "CBC"}};
        for (int i = 0; i < 4; ++i) {
            string error;
            engine[i].reset(CreateUlmexEngineByName(names[i][0], nullptr, names[i][1], error));
            Check(engine[i] != nullptr);
            // Fixed keys in slots 0 and 2, so that slot 1 and 3 packets find none.
            std::unique_ptr<EncryptionKey> key(engine[i]->NewKey());
            uint32_t n = engine[i]->GetKeyLength();
            uint8_t bytes[32];
            for (int slot : {0, 2}) {
                for (uint32_t b = 0; b < n; ++b)
                    bytes[b] = static_cast<uint8_t>(0x41 + 3 * b + slot);
                TripleDesKey::SetOddParity(bytes, n);
                Check(key->SetLength(n) && key->SetData(n, bytes));
                Check(engine[i]->GetTxKeyring().SetSlot(slot, *key));
                Check(engine[i]->GetRxKeyring().SetSlot(slot, *key));
            }
            engine[i]->GetTxKeyring().SetActiveIndex(0);
            engine[i]->GetRxKeyring().SetActiveIndex(0);
        }
    }
};

MssgBuf* Packet(const uint8_t* data, size_t n)
{
    MssgBuf* buf = MssgBuf::Allocate("fuzz", 0);
    Check(buf != nullptr);
    uint8_t* at = buf->AddTrailer(static_cast<uint32_t>(n));
    Check(at != nullptr);
    memcpy(at, data, n);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Engines engines;
    if (size < 1 || size - 1 > MssgBuf::kDataSize)
        return 0;
    UlmexInterface& engine = *engines.engine[data[0] & 3];
    const uint8_t* packet = data + 1;
    size_t n = size - 1;

    MssgBuf* received = Packet(packet, n);
    int result = engine.DecryptPacket(received);
    Check(result >= 0 && result <= 3);
    if (result == UlmexInterface::kDecrypted)
        Check(received->m_length < n);
    MssgBuf::Release(received, "fuzz");

    MssgBuf* sent = Packet(packet, n);
    if (engine.EncryptPacket(sent, n ? packet[0] % 4 : 0)) {
        Check(sent->m_length == n + engine.GetPadLength(static_cast<uint32_t>(n)) +
                                    (engine.GetCipherMode() == UlmexInterface::kModeCtr ? 5 : 2));
        Check(engine.DecryptPacket(sent) == UlmexInterface::kDecrypted);
        Check(sent->m_length == n && memcmp(sent->Data(), packet, n) == 0);
    }
    MssgBuf::Release(sent, "fuzz");
    return 0;
}
