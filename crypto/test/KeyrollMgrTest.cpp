/*
 * Checks the manager that holds separate key rings for Tx, Rx and ACC. Init picks the key kind
 * from the algorithm number and sets up the rings; after that each apply, generate, rollover or
 * clear call must change its own ring alone. Commands are built with a single key in the slot they
 * make active, and different key values show which ring received which command.
 */
#include "crypto/KeyrollMgr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/core/KeyRollCommandMssg.h"

namespace Corvane {
namespace {

// The key bytes come from a 32-byte array, so n must not exceed 32.
void Fill(KeyRollCommandMssg& command, int active, uint8_t value, uint32_t n)
{
    command.m_active_index = active;
    KeyRollCommand entry;
    uint8_t bytes[32];
    memset(bytes, value, sizeof bytes);
    entry.Set(active, true, bytes, n);
    command.Add(entry);
}

// A command that makes the slot active with a key of n bytes of the value.
struct CommandFor : KeyRollCommandMssg {
    // Lets a test build a filled command inside the call that applies it.
    CommandFor(int active, uint8_t value, uint32_t n = 32) { Fill(*this, active, value, n); }
};

TEST(KeyrollMgrTest, InitSetsAlgorithmAndRings)
{
    MemoryKeyrollMgr manager;
    EXPECT_FALSE(manager.IsReady());
    EXPECT_EQ(-1, manager.GetAlgorithm());
    struct Case {
        int algorithm;
        bool ok;
    } cases[] = {{500, true}, {506, false}, {507, true}, {508, true}, {509, true}, {510, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, manager.SetAlgorithm(c.algorithm)) << c.algorithm;
    // The refused 510 came last and left the accepted 509 in place.
    EXPECT_EQ(509, manager.GetAlgorithm());

    string error;
    ASSERT_TRUE(manager.Init(507, 32, error, nullptr));
    EXPECT_TRUE(manager.IsReady());
    EXPECT_EQ(EncryptionKey::kAesKey, manager.GetTxKeyRoll()->GetKeyKind());
    EXPECT_EQ(32u, manager.GetAccKeyRoll()->GetKeyLength());
    MemoryKeyrollMgr triple;
    ASSERT_TRUE(triple.Init(500, 24, error, nullptr));
    EXPECT_EQ(EncryptionKey::kTripleDesKey, triple.GetRxKeyRoll()->GetKeyKind());
    // A failed Init also takes away the readiness that the earlier, successful one gave.
    EXPECT_FALSE(triple.Init(501, 24, error, nullptr));
    EXPECT_FALSE(triple.IsReady());
}

TEST(KeyrollMgrTest, EachOperationReachesItsOwnRing)
{
    MemoryKeyrollMgr manager;
    string error;
    ASSERT_TRUE(manager.Init(507, 32, error, nullptr));
    ASSERT_TRUE(manager.ApplyTx(CommandFor(0, 1)));
    ASSERT_TRUE(manager.ApplyRx(CommandFor(1, 2)));
    ASSERT_TRUE(manager.ApplyAcc(CommandFor(2, 3)));
    // This manager accepts no IV command, even a well-formed one.
    EXPECT_FALSE(manager.ApplyIV(CommandFor(0, 4)));
    EXPECT_EQ(0, manager.GetTxKeyRoll()->GetActiveIndex());
    EXPECT_EQ(1, manager.GetRxKeyRoll()->GetActiveIndex());
    EXPECT_EQ(2, manager.GetAccKeyRoll()->GetActiveIndex());
    EXPECT_EQ(3, manager.GetAccKeyRoll()->GetActiveKey()->GetData()[0]);

    EXPECT_FALSE(manager.ApplyTx(CommandFor(1, 5, 16)));  // a key of another length
    // The command asked for slot 1; index 0 shows that it was refused whole.
    EXPECT_EQ(0, manager.GetTxKeyRoll()->GetActiveIndex());
    EXPECT_GT(manager.GetLastError().Length(), 0);

    ASSERT_TRUE(manager.GenerateRx());
    // Generate fills slot 0 as the active key and slot 1 as the next, which is what the rollover
    // below needs.
    EXPECT_EQ(2, manager.GetRxKeyRoll()->CountValidSlots());
    ASSERT_TRUE(manager.RolloverRx());
    EXPECT_EQ(1, manager.GetRxKeyRoll()->GetActiveIndex());
    EXPECT_FALSE(manager.RolloverTx());  // slot 1 of Tx holds no key
    manager.ClearAcc();
    EXPECT_EQ(-1, manager.GetAccKeyRoll()->GetActiveIndex());
    // Clearing ACC leaves Tx as it was; Zeroize then has to empty all three rings.
    EXPECT_EQ(0, manager.GetTxKeyRoll()->GetActiveIndex());
    manager.Zeroize();
    for (Keyring* ring :
         {manager.GetTxKeyRoll(), manager.GetRxKeyRoll(), manager.GetAccKeyRoll()}) {
        EXPECT_EQ(-1, ring->GetActiveIndex());
        EXPECT_EQ(0, ring->CountValidSlots());
        EXPECT_EQ(0, ring->GetKey(0)->GetData()[0]);
    }
}

}  // namespace
}  // namespace Corvane
