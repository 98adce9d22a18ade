/*
 * Reads the files of both cipher blocks through the simulated value files and compares the bytes
 * with the published AES-256 example. The fixture gives the process a temporary system root and
 * attaches both models to one set of files, so a test can change the key of one block and see that
 * the other keeps its answer.
 */
#include "sim/crypt/CryptKatModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

class CryptKatModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        for (const char* d : {"/proc", "/proc/fpga", "/proc/fpga/crypt", "/proc/fpga/crypt/tx",
                              "/proc/fpga/crypt/rx1", "/var", "/var/sim"})
            mkdir((m_dir.Path() + d).c_str(), 0755);
        m_files.AddModel(&m_tx);
        m_files.AddModel(&m_rx);
    }
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    std::string Read(const std::string& path, size_t size = 32)
    {
        // The answer is raw bytes and may hold zeros, as the example's plain text does in its
        // first byte, so the length comes from the returned count and not from a terminator. A
        // count of 0 or less gives an empty string.
        std::string text(size, '\0');
        int n = m_files.Read(path.c_str(), &text[0], size);
        return n > 0 ? text.substr(0, static_cast<size_t>(n)) : "";
    }
    static std::string Hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            // 0x8e gives index 8, then 14, hence "8e".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    TempDir m_dir;
    SimulatedValueFiles m_files;
    CryptKatModel m_tx{true};
    CryptKatModel m_rx{false};
};

// The firmware's answers are those of the published example, and the ready flags are up.
TEST_F(CryptKatModelTest, BlocksAnswerTheExample)
{
    EXPECT_EQ("1", Read("/proc/fpga/crypt/tx/txkatencready"));
    EXPECT_EQ("1", Read("/proc/fpga/crypt/rx1/katdecready"));
    EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", Hex(Read("/proc/fpga/crypt/tx/kat-text")));
    EXPECT_EQ("00112233445566778899aabbccddeeff", Hex(Read("/proc/fpga/crypt/rx1/kat-text")));
}

// A board whose transmit firmware holds another key answers differently there only; a key
// that is not 64 hex digits leaves the example's.
TEST_F(CryptKatModelTest, BoardFileAltersOneBlock)
{
    // 63 zeros and one final digit make the 64 the model asks for; the 12 in [rx1] is too short
    // and is passed over.
    const std::string other(63, '0');
    ASSERT_TRUE(m_files.Store(CryptKatModel::kBoardFile,
                              "[tx]\nkat_key = " + other + "1\n[rx1]\nkat_key = 12\n"));
    const std::string tx = Hex(Read("/proc/fpga/crypt/tx/kat-text"));
    // The length is checked because an empty answer would also differ from the example.
    EXPECT_EQ(32u, tx.size());
    EXPECT_NE("8ea2b7ca516745bfeafc49904b496089", tx);
    EXPECT_EQ("00112233445566778899aabbccddeeff", Hex(Read("/proc/fpga/crypt/rx1/kat-text")));

    // The new file has no [tx] group, so the transmit block is back on the example's key without
    // being attached again.
    ASSERT_TRUE(m_files.Store(CryptKatModel::kBoardFile, "[rx1]\nkat_key = " + other + "2\n"));
    EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", Hex(Read("/proc/fpga/crypt/tx/kat-text")));
    EXPECT_NE("00112233445566778899aabbccddeeff", Hex(Read("/proc/fpga/crypt/rx1/kat-text")));
}

}  // namespace
