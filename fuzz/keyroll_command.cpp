// Fuzzes the decoding of key-roll commands and the key bytes in them: a command that decodes
// is applied to an AES and a 3DES ring (all or nothing: a refused command leaves the ring as
// it was), re-encoded and decoded again to the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "crypto/core/EncryptionKey.h"
#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/Keyring.h"
#include "messages/CXDR.h"

using namespace Corvane;

namespace {

void ApplyTo(int kind, uint32_t length, const KeyRollCommandMssg& command)
{
    Keyring ring;
    Check(ring.SetUp(length, kind));
    Keyring before = ring;
    string error;
    if (!ring.ApplyKeyrollCommand(command, error))
        Check(ring == before && error.Length() > 0);
    else
        Check(ring.GetActiveIndex() == command.m_active_index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same bytes as one key first.
    {
        EncryptionKey key;
        CXDR xdr(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
        if (key.Xdr(&xdr))
            Check(key.GetLength() <= size);
        SAESeKey aes;
        CXDR again(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
        aes.Xdr(&again);
    }
    KeyRollCommandMssg command;
    if (!command.Decode(data, static_cast<uint32_t>(size)))
        return 0;
    Check(command.m_entries.Count() <= 4);
    ApplyTo(EncryptionKey::kAesKey, 32, command);
    ApplyTo(EncryptionKey::kTripleDesKey, 24, command);

    uint8_t buffer[2048];
    uint32_t length = sizeof buffer;
    if (!command.Encode(buffer, &length))
        return 0;
    KeyRollCommandMssg decoded;
    Check(decoded.Decode(buffer, length));
    Check(decoded.m_active_index == command.m_active_index &&
          decoded.m_roll_time == command.m_roll_time &&
          decoded.m_entries.Count() == command.m_entries.Count());
    auto* a = command.m_entries.First();
    auto* b = decoded.m_entries.First();
    for (; a && b; a = command.m_entries.Next(a), b = decoded.m_entries.Next(b))
        Check(a->Value().m_index == b->Value().m_index &&
              a->Value().m_present == b->Value().m_present &&
              a->Value().m_key.Equals(b->Value().m_key));
    return 0;
}
