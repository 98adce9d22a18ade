/*
 * Exercises a registry of transmit-disable owners kept behind free functions: an owner is one bit,
 * allocation hands it out, setting it adds it to a shared mask, and a notifier hears when the mask
 * fills or empties. The state belongs to the process, so the fixture resets it before and after
 * each test.
 */
#include "hw/TxDisableOwners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace {

class TxDisableOwnersTest : public testing::Test {
protected:
    void SetUp() override { ResetTxDisableOwners(); }
    void TearDown() override { ResetTxDisableOwners(); }

    std::vector<std::string> Listed()
    {
        // Room for 32 names is enough, as at most 31 owners exist, bits 31 to 1.
        char names[32][kTxDisableNameSize];
        int n = ListTxDisableOwners(names);
        std::vector<std::string> listed;
        // A name that fills all kTxDisableNameSize bytes has no terminator, hence the bounded
        // length: 40 letters come back as 32.
        for (int i = 0; i < n; ++i)
            listed.push_back(std::string(names[i], strnlen(names[i], kTxDisableNameSize)));
        return listed;
    }
};

struct Recorder : CallbackBuffer1<bool> {
    void Invoke(bool on) override { calls.push_back(on); }
    std::vector<bool> calls;
};

TEST_F(TxDisableOwnersTest, OwnersComeFromBit31DownAndNeverBit0)
{
    EXPECT_EQ(0x80000000u, AllocateTxDisableOwner("first"));
    EXPECT_EQ(0x40000000u, AllocateTxDisableOwner("second"));
    for (int bit = 29; bit >= 1; --bit)
        EXPECT_EQ(uint32_t{1} << bit, AllocateTxDisableOwner("x"));
    EXPECT_EQ(0u, AllocateTxDisableOwner("full"));
    FreeTxDisableOwner(0x40000000u);
    EXPECT_EQ(0x40000000u, AllocateTxDisableOwner("again"));
}

TEST_F(TxDisableOwnersTest, TheMaskListsItsOwnersFromBit31)
{
    uint32_t a = AllocateTxDisableOwner("antenna");
    uint32_t b = AllocateTxDisableOwner(std::string(40, 'n').c_str());
    uint32_t c = AllocateTxDisableOwner("mobile");
    SetTxDisableOwner(true, c);
    SetTxDisableOwner(true, a);
    EXPECT_EQ(a | c, GetTxDisableMask());
    EXPECT_EQ((std::vector<std::string>{"antenna", "mobile"}), Listed());
    SetTxDisableOwner(true, b);
    EXPECT_EQ((std::vector<std::string>{"antenna", std::string(32, 'n'), "mobile"}), Listed());
    SetTxDisableOwner(false, a);
    // Freeing an owner that is still set also takes its bit out of the mask, leaving b.
    FreeTxDisableOwner(c);
    EXPECT_EQ(b, GetTxDisableMask());
    SetTxDisableOwner(true, c);  // a freed owner sets nothing
    SetTxDisableOwner(true, 0x1);
    EXPECT_EQ(b, GetTxDisableMask());
}

TEST_F(TxDisableOwnersTest, TheNotifierHearsOnlyEmptyToSetAndBack)
{
    auto* recorder = new Recorder;
    SetTxDisableNotifier(recorder);
    uint32_t a = AllocateTxDisableOwner("a");
    uint32_t b = AllocateTxDisableOwner("b");
    SetTxDisableOwner(true, a);  // not enabled yet
    EnableTxDisableNotifier(true);
    SetTxDisableOwner(false, a);
    SetTxDisableOwner(true, a);
    SetTxDisableOwner(true, b);
    SetTxDisableOwner(false, a);
    // Freeing b, the last owner set, empties the mask and is heard as the closing false. Setting b
    // and clearing a before it are silent because the mask stays non-empty.
    FreeTxDisableOwner(b);
    EXPECT_EQ((std::vector<bool>{false, true, false}), recorder->calls);
    recorder->Release();
}

}  // namespace
