// KeyRollCommandMssg: a key-roll command, the body of the messages that carry key rings (the
// hub's key rolls, the checkpoint file). It has no header word. XDR body:
//
//   active index (int), roll time (unsigned, seconds), entry count (unsigned, at most 4),
//   then per entry: slot (int), present (bool), key (EncryptionKey::Xdr: length and bytes).
//
// Two entries of 32-byte keys make 100 bytes.
#pragma once

#include <cstdint>

#include "crypto/core/EncryptionKey.h"
#include "messages/Message.h"
#include "runtime/Dlist.h"

namespace Corvane {

class KeyRollCommandMssg : public Message {
public:
    static const uint32_t kMaxEntries = 4;

    KeyRollCommandMssg();
    ~KeyRollCommandMssg() override;

    // Codes the body in the codec's direction; a decode replaces the entries.
    bool Xdr(CXDR* xdr);
    bool XdrProc(CXDR* xdr) override { return Xdr(xdr); }

    // Adds an entry at the end; false when the list is full or memory fails.
    bool Add(const KeyRollCommand& entry);
    void ClearEntries() { m_entries.Clear(); }

    int32_t m_active_index = -1;
    uint32_t m_roll_time = 0;
    Dlist<KeyRollCommand> m_entries;
};

}  // namespace Corvane
