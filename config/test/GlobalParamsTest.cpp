#include "config/GlobalParams.h"

#include "sorvik/BuildVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/Print.h"
#include "runtime/Radix64.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class GlobalParamsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        GetGlobalParams().ResetAll();
        GetGlobalStats().ResetAll();
    }

    static std::string Run(ParamRegistry& registry, std::initializer_list<const char*> words)
    {
        TextSink out;
        std::vector<const char*> argv(words);
        registry.Command(&out, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    }
};

}  // namespace

TEST_F(GlobalParamsTest, CategoriesAndDefaults)
{
    EXPECT_EQ(Run(GetGlobalParams(), {}),
              "0. GLOBAL\n1. SECURITY\n2. SPOOF\n3. TUNNEL\n4. LL\n5. PAD\n6. MOBILE\n7. TELNET\n");
    EXPECT_EQ(Run(GetGlobalParams(), {"GLOBAL", "show"}), "debug_level = 3\n"
                                                          "initial_mssg_bufs = 30000\n"
                                                          "max_mssg_bufs = 300000\n"
                                                          "pp_id = 0\n"
                                                          "app_id = 0\n"
                                                          "blade_id = 0\n"
                                                          "SIGPIPE_count = 0\n"
                                                          "num_of_rmts_reload_per_call = 1\n"
                                                          "pp_distributor_flush_timeout = 0\n"
                                                          "remote_distributor_flush_timeout = 0\n");
    EXPECT_EQ(Run(GetGlobalParams(), {"LL", "show", "ll_t1_timeout"}), "ll_t1_timeout = 4000\n");
    EXPECT_EQ(Run(GetGlobalParams(), {"XYZ"}),
              "show: category \"XYZ\" not found\nusage:\n show\n reset\n [group] ...\n");
    for (const char* category : {"GLOBAL", "SPOOF", "TUNNEL", "PAD", "MOBILE", "TELNET"})
        EXPECT_NE(GetGlobalParams().FindSet(category), nullptr) << category;
    EXPECT_EQ(GetGlobalParams().FindSet("SPOOF")->GetInteger("spoof_oos_buffer_size"), 32240);

    EXPECT_EQ(Run(GetGlobalStats(), {}), "0. PACKET_SOCKET\n");
    EXPECT_EQ(Run(GetGlobalStats(), {"PACKET_SOCKET"}), "rx_bytes = 0\ntx_bytes = 0\n");
}

// The integer defaults of the categories after GLOBAL (its own are shown whole above).
TEST_F(GlobalParamsTest, IntegerDefaultsOfEachCategory)
{
    struct Case {
        const char* category;
        const char* key;
        long value;
    };
    const Case cases[] = {
        {"SECURITY", "sorvik_console_from_localhost_only", 0},
        {"SPOOF", "spoof_debug_level", 0},
        {"SPOOF", "spoof_passthru", 0},
        {"SPOOF", "spoof_timeout", 5},
        {"SPOOF", "spoof_oos_buffer_size", 32240},
        {"SPOOF", "spoof_window_size_shift", 4},
        {"SPOOF", "spoof_inactivity_secs", 300},
        {"SPOOF", "spoof_inact_timeout_ack_count", 100},
        {"SPOOF", "spoof_compression_on", 1},
        {"SPOOF", "spoof_compression_threshold", 6000},
        {"SPOOF", "spoof_max_compression_fail", 5},
        {"SPOOF", "spoof_max_compression_sessions", 5},
        {"TUNNEL", "tunnel_port", 1301},
        {"TUNNEL", "max_tunnels_per_hdlc_message", 10},
        {"TUNNEL", "max_rmts_per_hdlc_message", 100},
        {"LL", "ll_tx_window", 1024},
        {"LL", "ll_rx_window", 1024},
        {"LL", "ll_t1_timeout", 4000},
        {"LL", "ll_t2_timeout", 1000},
        {"LL", "ll_t3_timeout", 5000},
        {"LL", "ll_t4_timeout", 1500},
        {"LL", "ll_t1_retry_limit", 5},
        {"PAD", "pad_tdma_payload", 402},
        {"MOBILE", "is_mobile", 0},
        {"TELNET", "telnet_negotiation_mode", 0},
    };
    for (const Case& c : cases) {
        ParamSet* set = GetGlobalParams().FindSet(c.category);
        ASSERT_NE(set, nullptr) << c.category;
        EXPECT_EQ(set->GetInteger(c.key), c.value) << c.category << " " << c.key;
    }
}

TEST_F(GlobalParamsTest, DefaultPasswordHashHasTheHashForm)
{
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    ASSERT_NE(security, nullptr);
    const char* hash = security->GetValue("password")->GetText();
    ASSERT_NE(hash, nullptr);
    ASSERT_EQ(strlen(hash), 40u);
    EXPECT_EQ(std::string(hash, 6), "$cvn2$");
    EXPECT_EQ(hash[12], '$');
    unsigned char salt[4];
    unsigned char digest[20];
    EXPECT_TRUE(Radix64Decode(salt, hash + 6, sizeof salt, 6));
    EXPECT_TRUE(Radix64Decode(digest, hash + 13, sizeof digest, 27));
    EXPECT_STREQ(security->GetValue("admin_password")->GetText(), hash);
    EXPECT_STREQ(security->GetValue("os_password")->GetText(), hash);
    EXPECT_EQ(Run(GetGlobalParams(), {"SECURITY", "show", "password"}),
              "password = \"" + std::string(hash) + "\"\n");
}

TEST_F(GlobalParamsTest, LoadsFromTheOptions)
{
    struct Case {
        const char* text;
        int level;
    } cases[] = {{"0x10", 16}, {"010", 8}, {"word", 0}, {"4", 4}};
    for (const Case& c : cases) {
        Options options;
        ASSERT_TRUE(options.Parse(
            ("[GLOBAL]\ndebug_level=" + std::string(c.text) + "\n[LL]\nll_tx_window = 64\n")
                .c_str(),
            true));
        GetGlobalParams().ResetAll();
        EXPECT_TRUE(GetGlobalParams().Load(&options));
        EXPECT_EQ(GetGlobalTraceLevel(), c.level) << c.text;
        EXPECT_EQ(GetGlobalParams().FindSet("LL")->GetInteger("ll_tx_window"), 64);
        EXPECT_EQ(GetGlobalParams().FindSet("LL")->GetInteger("ll_rx_window"), 1024);
    }
}

TEST_F(GlobalParamsTest, TraceLevelHookFiltersByTheGlobalLevel)
{
    // Installed before main, for the levelled hook and its spare twin.
    EXPECT_EQ(GetPrintLevelHook(), &GlobalTraceLevelHook);
    EXPECT_EQ(GetSparePrintLevelHook(), &GlobalTraceLevelHook);

    ASSERT_EQ(GetGlobalTraceLevel(), 3);
    testing::internal::CaptureStderr();
    PrintLevel(4, "dropped %d\n", 4);
    PrintLevel(3, "kept %d\n", 3);
    PrintLevel(-1, "negative levels always pass\n");
    SetGlobalTraceLevel(4);
    PrintLevel(4, "now kept %s\n", "too");
    SetGlobalTraceLevel(-2);
    PrintLevel(0, "dropped below zero\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kept 3\nnegative levels always pass\nnow kept too\n");
}

TEST_F(GlobalParamsTest, SoftwareVersion)
{
    EXPECT_STREQ(GetSoftwareVersion().Text(), SORVIK_VERSION_TEXT);
}
