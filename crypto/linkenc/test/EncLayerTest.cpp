#include "crypto/linkenc/EncLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/core/Digest.h"
#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/UlmexInterface.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/Radix64.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 5)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    return bytes;
}

// The static key text: radix-64 of the key bytes and the first 4 bytes of their SHA-1.
std::string KeyText(const std::vector<uint8_t>& key)
{
    Sha1Context sha;
    uint8_t digest[kSha1Length];
    Sha1Init(&sha);
    Sha1Update(&sha, key.data(), key.size());
    Sha1Final(&sha, digest);
    std::vector<uint8_t> bytes = key;
    bytes.insert(bytes.end(), digest, digest + 4);
    char text[128];
    Radix64Encode(text, bytes.data(), sizeof text, bytes.size());
    return text;
}

// The neighbour of the layer on both sides: takes what is pushed to it (keeping the bytes),
// answers CanPushDown with the flag and records the length it was asked about.
class Neighbour : public ::Protocol {
public:
    Neighbour() : Protocol(string("neighbour")) {}
    bool PushDown(MssgBuf* buf) override { return Take(buf, down); }
    bool PushUp(MssgBuf* buf) override { return Take(buf, up); }
    bool CanPushDown(MssgBuf* buf) override
    {
        asked.push_back(buf->m_length);
        return room;
    }

    bool room = true;
    bool take = true;
    std::vector<uint32_t> asked;
    std::vector<std::vector<uint8_t>> down;
    std::vector<std::vector<uint8_t>> up;

private:
    bool Take(MssgBuf* buf, std::vector<std::vector<uint8_t>>& into)
    {
        if (!take)
            return false;
        into.emplace_back(buf->Data(), buf->Data() + buf->m_length);
        MssgBuf::Release(buf, "neighbour");
        return true;
    }
};

class EncLayerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        m_layer.reset(new EncLayer());
        m_layer->SetLower(&m_lower);
        m_layer->SetUpper(&m_upper);
        m_layer->SetTxKeyMissingCallback(MakeCallback(this, &EncLayerTest::OnTxMissing));
        m_layer->SetRxKeyMissingCallback(MakeCallback(this, &EncLayerTest::OnRxMissing));
    }
    void TearDown() override
    {
        m_layer.reset();  // gives its probe buffer back
        PoolBooksTest::TearDown();
    }

    void OnTxMissing() { ++m_tx_missing; }
    void OnRxMissing(KeyrollMgr* manager) { m_rx_missing.push_back(manager); }

    bool Reload(std::initializer_list<std::pair<const char*, std::string>> keys)
    {
        Group group("ENC");
        for (const auto& key : keys)
            group.SetValue(key.first, key.second.c_str());
        return m_layer->Reload(&group);
    }

    // A buffer holding the bytes; the caller hands it on or releases it.
    static MssgBuf* Packet(const std::vector<uint8_t>& bytes)
    {
        MssgBuf* buf = NewBuffer("EncLayerTest");
        memcpy(buf->AddTrailer(static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
        return buf;
    }

    // Every counter of the layer, in table order (the two texts left out).
    std::vector<long> Counters() const
    {
        std::vector<long> counts;
        for (int i = EncLayer::kEncrypted; i < EncLayer::kStatCount; ++i)
            counts.push_back(m_layer->GetStat(static_cast<EncLayer::StatIndex>(i)));
        return counts;
    }

    Neighbour m_lower;
    Neighbour m_upper;
    std::unique_ptr<EncLayer> m_layer;
    int m_tx_missing = 0;
    std::vector<KeyrollMgr*> m_rx_missing;
};

TEST_F(EncLayerTest, DisabledPassesBothWaysUnchangedAndCountsNothing)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "0"}, {"enc_algorithm", "AES"}}));
    EXPECT_EQ(nullptr, m_layer->GetEngine());
    std::vector<uint8_t> payload = Pattern(77);
    EXPECT_TRUE(m_layer->PushDown(Packet(payload)));
    EXPECT_TRUE(m_layer->PushUp(Packet(payload)));
    ASSERT_EQ(1u, m_lower.down.size());
    ASSERT_EQ(1u, m_upper.up.size());
    EXPECT_EQ(payload, m_lower.down[0]);
    EXPECT_EQ(payload, m_upper.up[0]);
    EXPECT_EQ(std::vector<long>(7, 0), Counters());

    // Without neighbours nothing is taken.
    EncLayer alone;
    MssgBuf* buf = Packet(payload);
    EXPECT_FALSE(alone.PushDown(buf));
    EXPECT_FALSE(alone.PushUp(buf));
    EXPECT_FALSE(alone.CanPushDown(buf));
    MssgBuf::Release(buf, "EncLayerTest");
}

TEST_F(EncLayerTest, DynamicWithoutAlgorithmRefusesEveryPacket)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    EXPECT_FALSE(m_layer->IsReady());
    MssgBuf* buf = Packet(Pattern(40));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(m_layer->PushDown(buf));
        EXPECT_FALSE(m_layer->PushUp(buf));
    }
    EXPECT_FALSE(m_layer->CanPushDown(buf));
    MssgBuf::Release(buf, "EncLayerTest");
    EXPECT_EQ(3, m_tx_missing);
    EXPECT_TRUE(m_rx_missing.empty());
    EXPECT_EQ(std::vector<long>(7, 0), Counters());
    EXPECT_TRUE(m_lower.down.empty());
    EXPECT_TRUE(m_lower.asked.empty());
}

TEST_F(EncLayerTest, KeyedEngineWithoutActiveKeyRefusesAndAsksForOne)
{
    ASSERT_TRUE(Reload(
        {{"enc_layer_enabled", "1"}, {"enc_algorithm", "AES"}, {"enc_algorithm_mode", "CBC"}}));
    ASSERT_TRUE(m_layer->IsReady());
    MssgBuf* buf = Packet(Pattern(40));
    EXPECT_FALSE(m_layer->PushDown(buf));
    EXPECT_EQ(1, m_tx_missing);
    ASSERT_TRUE(m_layer->GenerateTx());
    EXPECT_TRUE(m_layer->PushDown(buf));
    EXPECT_EQ(1, m_tx_missing);
    EXPECT_EQ(1, m_layer->GetStat(EncLayer::kEncrypted));
}

TEST_F(EncLayerTest, SetAlgorithmMakesTheEngineOnceAndKeepsItsKeys)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    EXPECT_EQ(-1, m_layer->GetAlgorithm());
    ASSERT_TRUE(m_layer->SetAlgorithm(509)) << m_layer->GetLastError().Text();
    UlmexInterface* engine = m_layer->GetEngine();
    ASSERT_NE(nullptr, engine);
    EXPECT_STREQ("AES_SW", engine->GetName());
    EXPECT_STREQ("CTR", engine->GetCipherModeName());
    EXPECT_EQ(509, m_layer->GetAlgorithm());
    ASSERT_TRUE(m_layer->GenerateTx());
    std::vector<uint8_t> key(m_layer->GetTxKeyRoll()->GetKey(0)->GetData(),
                             m_layer->GetTxKeyRoll()->GetKey(0)->GetData() + 32);

    ASSERT_TRUE(m_layer->SetAlgorithm(509));
    EXPECT_EQ(engine, m_layer->GetEngine());
    EXPECT_EQ(0, memcmp(key.data(), m_layer->GetTxKeyRoll()->GetKey(0)->GetData(), 32));

    // Another mode replaces the engine, and its keys with it.
    ASSERT_TRUE(m_layer->SetAlgorithm(507));
    EXPECT_EQ(507, m_layer->GetAlgorithm());
    EXPECT_EQ(-1, m_layer->GetTxKeyRoll()->GetActiveIndex());
    ASSERT_TRUE(m_layer->SetAlgorithm(500));
    EXPECT_STREQ("3DES_OPENSSL", m_layer->GetEngine()->GetName());
    EXPECT_EQ(500, m_layer->GetAlgorithm());
}

TEST_F(EncLayerTest, SetAlgorithmRefusals)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "0"}}));
    EXPECT_FALSE(m_layer->SetAlgorithm(509));
    EXPECT_STREQ("not enabled", m_layer->GetLastError().Text());

    ASSERT_TRUE(Reload(
        {{"enc_layer_enabled", "1"}, {"enc_algorithm", "AES"}, {"enc_algorithm_mode", "CBC"}}));
    UlmexInterface* engine = m_layer->GetEngine();
    EXPECT_FALSE(m_layer->SetAlgorithm(509));
    EXPECT_STREQ("Cannot dynamically update enc layer, its algorithm must be set to dynamic",
                 m_layer->GetLastError().Text());
    EXPECT_EQ(engine, m_layer->GetEngine());

    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    EXPECT_FALSE(m_layer->SetAlgorithm(12));
    EXPECT_EQ(nullptr, m_layer->GetEngine());
    EXPECT_NE(nullptr, strstr(m_layer->GetLastError().Text(), "Failed to initialize algorithm"));
}

TEST_F(EncLayerTest, KeyRollOperationsWithAndWithoutEngine)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    KeyRollCommandMssg command;
    EXPECT_EQ(nullptr, m_layer->GetTxKeyRoll());
    EXPECT_STREQ("no encryption mode setup", m_layer->GetLastError().Text());
    EXPECT_EQ(nullptr, m_layer->GetRxKeyRoll());
    EXPECT_FALSE(m_layer->ApplyTx(command));
    EXPECT_FALSE(m_layer->ApplyRx(command));
    EXPECT_STREQ("no encryption mode setup", m_layer->GetLastError().Text());
    EXPECT_FALSE(m_layer->GenerateTx());
    EXPECT_FALSE(m_layer->GenerateRx());
    EXPECT_FALSE(m_layer->RolloverTx());
    EXPECT_FALSE(m_layer->RolloverRx());
    m_layer->ClearTx();
    m_layer->ClearRx();

    ASSERT_TRUE(m_layer->SetAlgorithm(507));
    struct Acc {
        bool (*call)(EncLayer&);
        const char* error;
    } acc[] = {
        {[](EncLayer& l) { return l.GetAccKeyRoll() != nullptr; },
         "should not reach EncLayer::GetAccKeyRoll"},
        {[](EncLayer& l) { return l.ApplyAcc(KeyRollCommandMssg()); },
         "should not reach EncLayer::ApplyAcc"},
        {[](EncLayer& l) { return l.GenerateAcc(); }, "should not reach EncLayer::GenerateAcc"},
        {[](EncLayer& l) { return l.RolloverAcc(); }, "should not reach EncLayer::RolloverAcc"},
    };
    for (const Acc& a : acc) {
        EXPECT_FALSE(a.call(*m_layer)) << a.error;
        EXPECT_STREQ(a.error, m_layer->GetLastError().Text());
    }
    KeyrollMgr* manager = m_layer.get();
    EXPECT_FALSE(manager->ApplyIV(command));

    ASSERT_TRUE(manager->GenerateTx());
    ASSERT_TRUE(manager->GenerateRx());
    EXPECT_EQ(&m_layer->GetEngine()->GetTxKeyring(), manager->GetTxKeyRoll());
    EXPECT_EQ(&m_layer->GetEngine()->GetRxKeyring(), manager->GetRxKeyRoll());
    ASSERT_TRUE(manager->RolloverTx());
    EXPECT_EQ(1, manager->GetTxKeyRoll()->GetActiveIndex());
    EXPECT_EQ(0, manager->GetRxKeyRoll()->GetActiveIndex());
    ASSERT_TRUE(manager->GetTxKeyRoll()->Export(command));
    ASSERT_TRUE(manager->ApplyRx(command));
    EXPECT_EQ(1, manager->GetRxKeyRoll()->GetActiveIndex());
    command.m_active_index = 7;
    EXPECT_FALSE(manager->ApplyTx(command));
    EXPECT_NE(nullptr, strstr(manager->GetLastError().Text(), "invalid active key index 7"));
    m_layer->DropKeys();
    EXPECT_EQ(-1, manager->GetTxKeyRoll()->GetActiveIndex());
    EXPECT_FALSE(manager->GetRxKeyRoll()->IsValid(1));
    manager->ClearTx();
    EXPECT_EQ(0, manager->GetTxKeyRoll()->CountValidSlots());
}

TEST_F(EncLayerTest, ReceivedPacketForAnEmptySlotAsksForTheKey)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    ASSERT_TRUE(m_layer->SetAlgorithm(507));
    ASSERT_TRUE(m_layer->GenerateTx());
    ASSERT_TRUE(m_layer->PushDown(Packet(Pattern(60))));
    ASSERT_EQ(1u, m_lower.down.size());

    MssgBuf* buf = Packet(m_lower.down[0]);  // slot 0 of the receive ring is empty
    EXPECT_FALSE(m_layer->PushUp(buf));
    MssgBuf::Release(buf, "EncLayerTest");
    ASSERT_EQ(1u, m_rx_missing.size());
    EXPECT_EQ(static_cast<KeyrollMgr*>(m_layer.get()), m_rx_missing[0]);
    EXPECT_EQ(1, m_layer->GetStat(EncLayer::kFailedToDecrypt));
    EXPECT_TRUE(m_upper.up.empty());

    // A frame with no valid header, and one whose padding is wrong, are dropped and counted.
    *m_layer->GetRxKeyRoll() = *m_layer->GetTxKeyRoll();
    std::vector<uint8_t> spoiled = m_lower.down[0];
    spoiled.back() ^= 0x5A;
    EXPECT_TRUE(m_layer->PushUp(Packet({0x00, 0x01, 0x02})));
    EXPECT_TRUE(m_layer->PushUp(Packet(spoiled)));
    EXPECT_EQ(3, m_layer->GetStat(EncLayer::kFailedToDecrypt));
    EXPECT_EQ(1u, m_rx_missing.size());
    EXPECT_TRUE(m_upper.up.empty());
    EXPECT_TRUE(m_layer->PushUp(Packet(m_lower.down[0])));
    ASSERT_EQ(1u, m_upper.up.size());
    EXPECT_EQ(Pattern(60), m_upper.up[0]);
    EXPECT_EQ(1, m_layer->GetStat(EncLayer::kDecrypted));
}

TEST_F(EncLayerTest, ProbeAsksTheLowerLayerAboutTheEncryptedSize)
{
    struct Case {
        int algorithm;
        uint32_t length;
        uint32_t asked;
    } cases[] = {
        {509, 100, 100 + 0 + 5},  {507, 100, 100 + 28 + 2}, {507, 96, 96 + 32 + 2},
        {508, 100, 100 + 16 + 2}, {500, 100, 100 + 12 + 2}, {509, 1623, 1628},
        {509, 1624, 0},  // does not fit the probe: it keeps its last length
    };
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    uint32_t last = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(m_layer->SetAlgorithm(c.algorithm));
        m_lower.asked.clear();
        MssgBuf* buf = Packet(Pattern(c.length));
        EXPECT_TRUE(m_layer->CanPushDown(buf));
        MssgBuf::Release(buf, "EncLayerTest");
        ASSERT_EQ(1u, m_lower.asked.size());
        EXPECT_EQ(c.asked ? c.asked : last, m_lower.asked[0]) << c.algorithm << " " << c.length;
        last = m_lower.asked[0];
    }
}

TEST_F(EncLayerTest, LowerLayerRefusalsAndFailures)
{
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"}}));
    ASSERT_TRUE(m_layer->SetAlgorithm(508));
    ASSERT_TRUE(m_layer->GenerateTx());
    std::vector<uint8_t> payload = Pattern(50);

    // Refused at the probe: not taken, untouched.
    m_lower.room = false;
    MssgBuf* buf = Packet(payload);
    EXPECT_FALSE(m_layer->PushDown(buf));
    EXPECT_FALSE(m_layer->CanPushDown(buf));
    EXPECT_EQ(payload, std::vector<uint8_t>(buf->Data(), buf->Data() + buf->m_length));
    EXPECT_EQ(2, m_layer->GetStat(EncLayer::kPushThruRefused));

    // Accepted at the probe, refused afterwards: taken and released by the layer.
    m_lower.room = true;
    m_lower.take = false;
    uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_TRUE(m_layer->PushDown(buf));
    EXPECT_EQ(free_before + 1, MssgBuf::FreeCount());
    EXPECT_EQ(1, m_layer->GetStat(EncLayer::kPushThruFailed));
    EXPECT_EQ(1, m_layer->GetStat(EncLayer::kEncrypted));

    // A packet that would not fit once encrypted fails to encrypt and stays the caller's.
    m_lower.take = true;
    buf = MssgBuf::Allocate("EncLayerTest", 10);
    buf->AddTrailer(MssgBuf::kDataSize - 10);
    EXPECT_FALSE(m_layer->PushDown(buf));
    MssgBuf::Release(buf, "EncLayerTest");
    EXPECT_EQ(1, m_layer->GetStat(EncLayer::kFailedToEncrypt));
    EXPECT_TRUE(m_lower.down.empty());
}

TEST_F(EncLayerTest, TwoLayersBackToBackCarryPacketsInEveryMode)
{
    for (int algorithm : {507, 508, 509, 500}) {
        EncLayer receiver;
        Neighbour top;
        receiver.SetUpper(&top);
        Group group("ENC");
        group.SetValue("enc_layer_enabled", "1");
        ASSERT_TRUE(m_layer->Reload(&group));
        ASSERT_TRUE(receiver.Reload(&group));
        ASSERT_TRUE(m_layer->SetAlgorithm(algorithm));
        ASSERT_TRUE(receiver.SetAlgorithm(algorithm));
        ASSERT_TRUE(m_layer->GenerateTx());
        KeyRollCommandMssg command;
        ASSERT_TRUE(m_layer->GetTxKeyRoll()->Export(command));
        ASSERT_TRUE(receiver.ApplyRx(command)) << receiver.GetLastError().Text();

        m_lower.down.clear();
        for (size_t length : {1u, 15u, 16u, 17u, 1400u}) {
            std::vector<uint8_t> payload = Pattern(length, static_cast<uint8_t>(length));
            ASSERT_TRUE(m_layer->PushDown(Packet(payload)));
            ASSERT_FALSE(m_lower.down.empty());
            EXPECT_NE(payload, m_lower.down.back());
            ASSERT_TRUE(receiver.PushUp(Packet(m_lower.down.back())));
            ASSERT_FALSE(top.up.empty());
            EXPECT_EQ(payload, top.up.back()) << algorithm << " " << length;
        }
        EXPECT_EQ(5, receiver.GetStat(EncLayer::kDecrypted));
    }
}

TEST_F(EncLayerTest, StaticKeyReloads)
{
    std::vector<uint8_t> key = Pattern(32, 9);
    std::vector<uint8_t> other = Pattern(32, 77);
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"},
                        {"enc_algorithm", "AES"},
                        {"enc_algorithm_mode", "CBC"},
                        {"enc_static", "1"},
                        {"enc_key", KeyText(key)}}))
        << m_layer->GetLastError().Text();
    UlmexInterface* engine = m_layer->GetEngine();
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(0, memcmp(key.data(), engine->GetTxKeyring().GetKey(0)->GetData(), 32));

    // Only the key changes: the same engine takes the new key.
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"},
                        {"enc_algorithm", "AES"},
                        {"enc_algorithm_mode", "CBC"},
                        {"enc_static", "1"},
                        {"enc_key", KeyText(other)}}));
    EXPECT_EQ(engine, m_layer->GetEngine());
    EXPECT_EQ(0, memcmp(other.data(), engine->GetRxKeyring().GetKey(0)->GetData(), 32));

    // "disabled" clears the rings.
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"},
                        {"enc_algorithm", "AES"},
                        {"enc_algorithm_mode", "CBC"},
                        {"enc_static", "1"},
                        {"enc_key", "disabled"}}));
    EXPECT_EQ(engine, m_layer->GetEngine());
    EXPECT_EQ(-1, engine->GetTxKeyring().GetActiveIndex());
    EXPECT_EQ(0, engine->GetRxKeyring().CountValidSlots());

    // A bad key: the reason, never the key text.
    std::string spoiled = KeyText(key);
    spoiled[3] = spoiled[3] == 'a' ? 'b' : 'a';
    {
        LogCapture log;
        EXPECT_FALSE(Reload({{"enc_layer_enabled", "1"},
                             {"enc_algorithm", "AES"},
                             {"enc_algorithm_mode", "CBC"},
                             {"enc_static", "1"},
                             {"enc_key", spoiled}}));
        EXPECT_STREQ("Failed to SetKeyWithChksum: key checksum mismatch",
                     m_layer->GetLastError().Text());
        for (const std::string& line : log.lines)
            EXPECT_EQ(std::string::npos, line.find(spoiled)) << line;
    }

    // A change of mode replaces the engine; a static key in CTR fails the set-up, printed.
    {
        LogCapture log;
        EXPECT_FALSE(Reload({{"enc_layer_enabled", "1"},
                             {"enc_algorithm", "AES"},
                             {"enc_algorithm_mode", "CTR"},
                             {"enc_static", "1"},
                             {"enc_key", KeyText(key)}}));
        EXPECT_EQ(nullptr, m_layer->GetEngine());
        EXPECT_TRUE(log.Has("0:EncLayer: Failed to set static key: a static key is never used "
                            "in CTR mode\n"));
        for (const std::string& line : log.lines)
            EXPECT_EQ(std::string::npos, line.find(KeyText(key))) << line;
    }
    EXPECT_FALSE(Reload(
        {{"enc_layer_enabled", "1"}, {"enc_algorithm", "AES"}, {"enc_algorithm_mode", "OFB"}}));
    EXPECT_NE(nullptr, strstr(m_layer->GetLastError().Text(), "Failed to"));

    // Disabling deletes the engine.
    ASSERT_TRUE(Reload(
        {{"enc_layer_enabled", "1"}, {"enc_algorithm", "3DES"}, {"enc_algorithm_mode", "CBC"}}));
    ASSERT_NE(nullptr, m_layer->GetEngine());
    ASSERT_TRUE(Reload(
        {{"enc_layer_enabled", "0"}, {"enc_algorithm", "3DES"}, {"enc_algorithm_mode", "CBC"}}));
    EXPECT_EQ(nullptr, m_layer->GetEngine());
}

// A reload that turns the static key on and changes nothing else loads the key that was
// already there into the same engine.
TEST_F(EncLayerTest, TurningTheStaticKeyOnAloneLoadsIt)
{
    std::vector<uint8_t> key = Pattern(32, 21);
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"},
                        {"enc_algorithm", "AES"},
                        {"enc_algorithm_mode", "CBC"},
                        {"enc_static", "0"},
                        {"enc_key", KeyText(key)}}))
        << m_layer->GetLastError().Text();
    UlmexInterface* engine = m_layer->GetEngine();
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(0, engine->GetRxKeyring().CountValidSlots());

    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"},
                        {"enc_algorithm", "AES"},
                        {"enc_algorithm_mode", "CBC"},
                        {"enc_static", "1"},
                        {"enc_key", KeyText(key)}}))
        << m_layer->GetLastError().Text();
    ASSERT_EQ(engine, m_layer->GetEngine());
    ASSERT_NE(nullptr, engine->GetTxKeyring().GetKey(0));
    EXPECT_EQ(0, memcmp(key.data(), engine->GetTxKeyring().GetKey(0)->GetData(), 32));
}

TEST_F(EncLayerTest, StatsViewZeroizeAndHiddenKey)
{
    std::vector<uint8_t> key = Pattern(32, 9);
    ASSERT_TRUE(Reload({{"enc_layer_enabled", "1"},
                        {"enc_algorithm", "AES"},
                        {"enc_algorithm_mode", "CFB"},
                        {"enc_static", "1"},
                        {"enc_key", KeyText(key)}}));
    m_layer->UpdateStats();
    TextSink out;
    m_layer->GetStats().Show(&out, 0, nullptr);
    std::string stats = out.Take();
    EXPECT_NE(std::string::npos, stats.find("CurrentEncryptor = \"AES_SW\"\n")) << stats;
    EXPECT_NE(std::string::npos, stats.find("CurrentEncryptorMode = \"CFB\"\n")) << stats;
    m_layer->ShowConfig(&out);
    std::string config = out.Take();
    EXPECT_EQ(std::string::npos, config.find(KeyText(key)));
    EXPECT_NE(std::string::npos, config.find("enc_key = \"<hidden>\"\n")) << config;
    EXPECT_NE(std::string::npos, config.find("enc_algorithm = \"AES\"\n")) << config;

    m_layer->Zeroize();
    EXPECT_EQ(0, m_layer->GetEngine()->GetTxKeyring().CountValidSlots());
    EXPECT_FALSE(m_layer->IsEnabled());
    std::vector<uint8_t> payload = Pattern(20);
    EXPECT_TRUE(m_layer->PushDown(Packet(payload)));
    ASSERT_EQ(1u, m_lower.down.size());
    EXPECT_EQ(payload, m_lower.down[0]);
    m_layer->UpdateStats();
    m_layer->ShowConfig(&out);
    EXPECT_EQ(std::string::npos, out.Take().find(KeyText(key)));

    ASSERT_TRUE(Reload({}));
    m_layer->UpdateStats();
    m_layer->GetStats().Show(&out, 1, std::vector<const char*>{"CurrentEncryptor"}.data());
    EXPECT_EQ("CurrentEncryptor = \"none\"\n", out.Take());
}

}  // namespace
}  // namespace Corvane
