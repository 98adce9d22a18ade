/*
 * Exercises a ring of four key slots together with the command message that carries keys between
 * rings. Keys enter a ring by SetSlot, by Generate or by an applied command; Rollover then moves
 * the active index on, and Export turns the active and next slots back into a command. The tests
 * compare whole rings before and after a refused change, so a refusal has to leave no partial
 * effect. Index -1 means that no slot is active. The last test draws every packet number of one
 * key and so makes over four thousand million calls.
 */
#include "crypto/Keyring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "crypto/core/KeyRollCommandMssg.h"
#include "messages/CXDR.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// Builds a key of n equal bytes, so one small number identifies a key in the tests. The length is
// set first because memset then writes n bytes into the key's own buffer.
EncryptionKey KeyOf(uint8_t value, uint32_t n = 32)
{
    EncryptionKey key;
    key.SetLength(n);
    memset(key.GetData(), value, n);
    return key;
}

// The slot is not checked here, which lets tests build commands for slots such as -1 or 4. An
// absent entry still carries n bytes, zeros by default.
KeyRollCommand Entry(int slot, bool present, uint8_t value = 0, uint32_t n = 32)
{
    KeyRollCommand entry;
    EncryptionKey key = KeyOf(value, n);
    entry.Set(slot, present, key.GetData(), n);
    return entry;
}

// Uses EXPECT_TRUE because the ASSERT macros of GoogleTest return without a value and cannot be
// used in a function that returns a ring.
Keyring AesRing()
{
    Keyring ring;
    EXPECT_TRUE(ring.SetUp(32, EncryptionKey::kAesKey));
    return ring;
}

TEST(KeyringTest, CommandWithTwoKeysIs100BytesAndDecodesBack)
{
    KeyRollCommandMssg command;
    command.m_active_index = 2;
    command.m_roll_time = 0x01020304;
    ASSERT_TRUE(command.Add(Entry(2, true, 0xaa)));
    ASSERT_TRUE(command.Add(Entry(3, true, 0xbb)));
    uint8_t buffer[512];
    // Holds the capacity of the buffer on the way in and the encoded length on the way out.
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(command.Encode(buffer, &size));
    ASSERT_EQ(100u, size);
    // Each number is a four-byte big-endian word. The header is active index, roll time and entry
    // count, 12 bytes; an entry is slot, present flag, key length and 32 key bytes, 44 bytes. Two
    // entries give 12 + 2 * 44 = 100. The 25 bytes compared end with the first key byte.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 2, 1, 2, 3, 4, 0, 0, 0,  2,   0,
                                    0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 32, 0xaa}),
              std::vector<uint8_t>(buffer, buffer + 25));

    // Each proper prefix, from 0 to 99 bytes, must be refused. A new message per round keeps one
    // failed decode from influencing the next.
    for (uint32_t n = 0; n < size; ++n) {
        KeyRollCommandMssg cut;
        EXPECT_FALSE(cut.Decode(buffer, n)) << n;
    }
    KeyRollCommandMssg decoded;
    ASSERT_TRUE(decoded.Decode(buffer, size));
    EXPECT_EQ(2, decoded.m_active_index);
    EXPECT_EQ(0x01020304u, decoded.m_roll_time);
    ASSERT_EQ(2, decoded.m_entries.Count());
    EXPECT_EQ(3, decoded.m_entries.Last()->Value().m_index);
    EXPECT_TRUE(decoded.m_entries.Last()->Value().m_key.Equals(KeyOf(0xbb)));

    // More than four entries is no ring.
    buffer[11] = 5;
    // Byte 11 is the low byte of the entry count, so the same buffer now claims five entries.
    KeyRollCommandMssg five;
    EXPECT_FALSE(five.Decode(buffer, size));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(five.Add(Entry(i, false)));
    // The four Adds before this one succeed, so the failed decode left no entries behind; the
    // fifth finds the list full.
    EXPECT_FALSE(five.Add(Entry(0, false)));
}

TEST(KeyringTest, ApplyChecksTheWholeCommandFirst)
{
    Keyring ring = AesRing();
    KeyRollCommandMssg first;
    first.m_active_index = 0;
    first.m_roll_time = 77;
    first.Add(Entry(0, true, 1));
    first.Add(Entry(1, true, 2));
    string error;
    ASSERT_TRUE(ring.ApplyKeyrollCommand(first, error)) << error.Text();
    EXPECT_EQ(0, ring.GetActiveIndex());
    EXPECT_EQ(77u, ring.GetRollTime());
    EXPECT_EQ(2, ring.CountValidSlots());
    EXPECT_TRUE(ring.GetActiveKey()->Equals(KeyOf(1)));
    EXPECT_TRUE(ring.GetActiveKey()->Schedule()->IsReady());
    // A full copy of the ring, against which each refused command below is compared.
    Keyring before = ring;

    // Two cases put a good entry for slot 2 ahead of the bad one. A ring that applied entries one
    // at a time would already have changed slot 2 when it met the fault, and would no longer equal
    // the copy. Active indexes 4 and -2 are the nearest values outside the accepted -1 to 3. A
    // null error means that the refusal is checked but not its wording.
    struct Case {
        const char* what;
        int active;
        std::vector<KeyRollCommand> entries;
        const char* error;
    } cases[] = {
        {"active 4", 4, {}, "Keyroll Command message has invalid active key index 4"},
        {"active -2", -2, {}, "Keyroll Command message has invalid active key index -2"},
        {"a bad slot after a good one", 1, {Entry(2, true, 9), Entry(4, true, 9)}, nullptr},
        {"a short key after a good one", 1, {Entry(2, true, 9), Entry(3, true, 9, 16)}, nullptr},
        {"a negative slot", 1, {Entry(-1, false)}, nullptr},
    };
    for (const Case& c : cases) {
        KeyRollCommandMssg command;
        command.m_active_index = c.active;
        for (const KeyRollCommand& entry : c.entries)
            command.Add(entry);
        string text;
        EXPECT_FALSE(ring.ApplyKeyrollCommand(command, text)) << c.what;
        if (c.error) {
            EXPECT_STREQ(c.error, text.Text());
        }
        EXPECT_TRUE(ring == before) << c.what;
    }

    // An absent entry clears its slot; others stay.
    KeyRollCommandMssg roll;
    roll.m_active_index = 1;
    roll.Add(Entry(0, false));
    roll.Add(Entry(2, true, 3));
    ASSERT_TRUE(ring.ApplyKeyrollCommand(roll, error));
    EXPECT_FALSE(ring.IsValid(0));
    EXPECT_TRUE(ring.IsValid(1) && ring.IsValid(2) && !ring.IsValid(3));
    // The cleared slot keeps its length of 32, since it equals a key of 32 zero bytes.
    EXPECT_TRUE(ring.GetKey(0)->Equals(KeyOf(0)));  // zeroed
    EXPECT_EQ(1, ring.GetActiveIndex());
}

// Empty 3DES slots hold zeros, which no 3DES key accepts: a copy still keeps their length.
TEST(KeyringTest, TripleDesRingCopiesWithEmptySlots)
{
    Keyring ring;
    ASSERT_TRUE(ring.SetUp(24, EncryptionKey::kTripleDesKey));
    Keyring copy = ring;
    EXPECT_TRUE(copy == ring);
    EXPECT_EQ(24u, copy.GetKey(3)->GetLength());
    KeyRollCommandMssg wrong_length;
    wrong_length.m_active_index = 0;
    // The key has 32 bytes and the ring was set up for 24, so the length alone is reason to refuse
    // it.
    wrong_length.Add(Entry(0, true, 0x23, 32));
    string error;
    EXPECT_FALSE(ring.ApplyKeyrollCommand(wrong_length, error));
    EXPECT_TRUE(copy == ring);
    ASSERT_TRUE(ring.Generate(error)) << error.Text();
    EXPECT_TRUE(ring.GetActiveKey()->Schedule()->IsReady());
}

TEST(KeyringTest, ExportTakesTheActiveAndNextSlots)
{
    struct Case {
        int active;
        // The next slot wraps round: for active 3 it is (3 + 1) % 4 = 0. With no active slot there
        // is nothing to export, yet the export succeeds.
        std::vector<int> slots;
    } cases[] = {{-1, {}}, {0, {0, 1}}, {2, {2, 3}}, {3, {3, 0}}};
    for (const Case& c : cases) {
        Keyring ring = AesRing();
        // Slot n holds bytes of value n + 1, so that no filled slot looks like a zeroed one.
        for (int slot = 0; slot < 4; ++slot)
            ring.SetSlot(slot, KeyOf(static_cast<uint8_t>(slot + 1)));
        ring.ClearSlot(0);
        ring.SetActiveIndex(c.active);
        KeyRollCommandMssg command;
        ASSERT_TRUE(ring.Export(command));
        EXPECT_EQ(c.active, command.m_active_index);
        std::vector<int> slots;
        for (const KeyRollCommand& entry : command.m_entries) {
            slots.push_back(entry.m_index);
            // Only slot 0 was cleared. It is still exported, marked absent, so that the receiver
            // clears its own slot 0 too.
            EXPECT_EQ(entry.m_index != 0, entry.m_present);
        }
        EXPECT_EQ(c.slots, slots) << c.active;

        // Exported and applied to an empty ring, the active key and the next come across.
        Keyring copy = AesRing();
        string error;
        ASSERT_TRUE(copy.ApplyKeyrollCommand(command, error)) << error.Text();
        EXPECT_EQ(c.active, copy.GetActiveIndex());
        for (int slot : c.slots)
            EXPECT_EQ(ring.IsValid(slot), copy.IsValid(slot));
    }
}

TEST(KeyringTest, RolloverMovesActiveForward)
{
    Keyring ring = AesRing();
    string error;
    // Nothing is active yet, so there is no slot to move on from.
    EXPECT_FALSE(ring.Rollover(error));
    ASSERT_TRUE(ring.Generate(error));
    // Active 0 -> 1: slot 2 gets a key, slot 3 (behind 0) is cleared.
    struct Step {
        // Going from active a to a + 1, slot a + 2 gets a new key and slot a + 3 is cleared, all
        // modulo 4. From 2 to 3, slot 0 is filled and slot 1 cleared, which gives the third row.
        // The old active slot stays valid, so data under the previous key can still be read.
        int active;
        bool valid[4];
    } steps[] = {{1, {true, true, true, false}},
                 {2, {false, true, true, true}},
                 {3, {true, false, true, true}},
                 {0, {true, true, false, true}}};
    for (const Step& step : steps) {
        SAESeKey next;
        // Copied before the rollover: the key that becomes active must be the one already waiting
        // in the next slot, not a freshly generated one.
        next.Assign(*ring.GetKey((ring.GetActiveIndex() + 1) % 4));
        ASSERT_TRUE(ring.Rollover(error)) << error.Text();
        EXPECT_EQ(step.active, ring.GetActiveIndex());
        EXPECT_TRUE(ring.GetActiveKey()->Equals(next));
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(step.valid[slot], ring.IsValid(slot)) << step.active << " " << slot;
    }
    // The last step left slot 0 active, so slot 1 is the next one and its loss blocks the
    // rollover.
    ring.ClearSlot(1);
    EXPECT_FALSE(ring.Rollover(error));
    EXPECT_STREQ("key 1 is invalid", error.Text());
}

TEST(KeyringTest, PrintShowsValidityOnly)
{
    Keyring ring = AesRing();
    ring.SetSlot(1, KeyOf(0x41));
    ring.SetActiveIndex(1);
    TextSink sink;
    ring.Print(&sink);
    EXPECT_EQ("Keyroll: active key = 1\nKey 0, INVALID\nKey 1, VALID\nKey 2, INVALID\n"
              "Key 3, INVALID\n",
              sink.text);
    Keyring copy = ring;
    EXPECT_TRUE(copy == ring);
    copy.ClearSlot(3);
    EXPECT_TRUE(copy.IsValid(1));
    // Clear drops the active index and overwrites the key bytes with zeros, not just the validity
    // marks.
    ring.Clear();
    EXPECT_EQ(-1, ring.GetActiveIndex());
    EXPECT_TRUE(ring.GetKey(1)->Equals(KeyOf(0)));
}

// SetUp empties the ring whole, times included; every change stamps the change time; slots
// outside 0 to 3 are refused and leave the ring as it was.
TEST(KeyringTest, SetUpEmptiesAndOutsideSlotsAreRefused)
{
    Keyring ring = AesRing();
    EXPECT_EQ(0u, ring.GetChangeTime());
    // Taken before the change. The clock counts whole seconds, so the stamp is checked against a
    // range and not for one exact value.
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    KeyRollCommandMssg command;
    command.m_active_index = 1;
    command.m_roll_time = 77;
    command.Add(Entry(0, true, 1));
    command.Add(Entry(1, true, 2));
    string error;
    ASSERT_TRUE(ring.ApplyKeyrollCommand(command, error)) << error.Text();
    EXPECT_GE(ring.GetChangeTime(), before);
    EXPECT_LE(ring.GetChangeTime(), static_cast<uint32_t>(time(nullptr)));

    Keyring same = ring;
    for (int slot : {-1, 4}) {
        ring.ClearSlot(slot);
        EXPECT_FALSE(ring.SetSlot(slot, KeyOf(5))) << slot;
        EXPECT_FALSE(ring.IsValid(slot)) << slot;
        EXPECT_EQ(nullptr, ring.GetKey(slot)) << slot;
        uint32_t number = 0;
        EXPECT_FALSE(ring.NextPacketNumber(slot, &number)) << slot;
        EXPECT_TRUE(ring == same) << slot;
    }
    // The refused values are 4 and -2, not -1, because -1 is how a ring says that no slot is
    // active.
    EXPECT_FALSE(ring.SetActiveIndex(4));
    EXPECT_FALSE(ring.SetActiveIndex(-2));
    EXPECT_TRUE(ring == same);

    ASSERT_TRUE(ring.SetUp(32, EncryptionKey::kAesKey));
    EXPECT_EQ(-1, ring.GetActiveIndex());
    EXPECT_EQ(0, ring.CountValidSlots());
    EXPECT_EQ(0u, ring.GetRollTime());
    EXPECT_EQ(0u, ring.GetChangeTime());
}

// A key gives 2^32 packet numbers, 0 upwards, and then no more: a CTR number is never used
// twice under one key. A new key in the slot starts again from 0.
TEST(KeyringTest, PacketNumbersRunOutAfterTwoToThe32)
{
    Keyring ring = AesRing();
    ASSERT_TRUE(ring.SetSlot(1, KeyOf(7)));
    uint32_t number = 99;
    ASSERT_TRUE(ring.NextPacketNumber(1, &number));
    EXPECT_EQ(0u, number);
    uint32_t last = 0;
    bool all = true;
    // Number 0 was drawn above, so 2^32 - 1 draws remain and the last gives 0xFFFFFFFF. The
    // counter has 64 bits because a 32-bit one would wrap before reaching the limit and loop for
    // ever. The draw is on the left of && so that an earlier failure does not skip it.
    for (uint64_t i = 1; i < (1ull << 32); ++i)
        all = ring.NextPacketNumber(1, &last) && all;
    EXPECT_TRUE(all);
    EXPECT_EQ(0xFFFFFFFFu, last);
    EXPECT_FALSE(ring.NextPacketNumber(1, &number));
    EXPECT_TRUE(ring.NextPacketNumber(2, &number));  // another slot counts for itself
    ASSERT_TRUE(ring.SetSlot(1, KeyOf(8)));
    ASSERT_TRUE(ring.NextPacketNumber(1, &number));
    EXPECT_EQ(0u, number);
}

}  // namespace
}  // namespace Corvane
