#include "qos/classifier/ServiceLevel.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Options.h"
#include "qos/classifier/DTClassifier.h"
#include "qos/classifier/test/TestPackets.h"
#include "runtime/AddressText.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

bool Load(ServiceLevel* level, const std::string& body)
{
    Options options;
    EXPECT_TRUE(options.Parse(("[SERVICE_LEVEL_A]\n" + body + "\n").c_str(), true));
    return level->Reload(options.GetGroup("SERVICE_LEVEL_A"));
}

}  // namespace

TEST(ServiceLevel, Keys)
{
    struct Case {
        const char* body;
        bool ok;
        const char* log;  // a line that must be logged
        int carrier;
        bool star_only;
        uint16_t fast_path;
    };
    const Case cases[] = {
        {"service_level_id = 3", true, nullptr, 0, true, 0},
        {"service_level_id = 3\ncarrier_id = 2", true, nullptr, 2, false, 0},
        {"service_level_id = 3\ncarrier_id = 2\nstar_only = 1", true, nullptr, 2, true, 0},
        {"service_level_id = 3\nstar_only = 0", true, nullptr, 0, false, 0},
        {"service_level_id = 3\nfast_path_address = 0xffe5", true, nullptr, 0, true, 0xFFE5},
        {"service_level_id = 3\nfast_path_address = 0xFFEF", true, nullptr, 0, true, 0xFFEF},
        {"service_level_id = 3\nfast_path_address = 0XFFEF", true, nullptr, 0, true, 0},
        {"service_level_id = 3\nfast_path_address = 65509", true, nullptr, 0, true, 0},
        {"service_level_id = 3\nfast_path_address = 0xFFF0", false,
         "5:SERviceLevel reload: m_name=Default, m_service_id=3,fast_path_address=fff0 out of "
         "range(0xFFE0,0xFFEF) return false\n",
         0, true, 0xFFF0},
        {"name = x", false, "2:ServiceLevel::Reload(), service_level_id missing!\n", 0, false, 0},
        {"service_level_id = 32", false,
         "2:ServiceLevel::Reload(), invalid service_level_id = 32\n", 0, false, 0},
        {"service_level_id = 1\nvirtual_remote_id = -1", false,
         "2:ServiceLevel::Reload(), invalid virtual_remote_id \"-1\"\n", 0, false, 0},
        {"service_level_id = 1\ncarrier_id = -4", false,
         "2:ServiceLevel::Reload(), invalid carrier_id\"-4\"\n", -4, false, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ServiceLevel level;
        EXPECT_EQ(Load(&level, c.body), c.ok) << c.body << log.Text();
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << c.body << "\n" << log.Text();
        }
        if (!c.ok)
            continue;
        EXPECT_EQ(level.CarrierId(), c.carrier) << c.body;
        EXPECT_EQ(level.StarOnly(), c.star_only) << c.body;
        EXPECT_EQ(level.FastPathAddress(), c.fast_path) << c.body;
    }
}

TEST(ServiceLevel, ApplyWritesTheBuffer)
{
    LogCapture log;
    ServiceLevel level;
    ASSERT_TRUE(Load(&level, "service_level_id = 5\nvirtual_remote_id = 9\naccelerate = 0\n"
                             "trigger_wakeup = 1\nTOS_MARK = 0x1b8\nfast_path_address = 0xffe5"));
    // TOS_MARK reads decimal: "0x1b8" is 0.
    EXPECT_EQ(level.TosMark(), 0);
    ASSERT_TRUE(Load(&level, "service_level_id = 5\nvirtual_remote_id = 9\naccelerate = 0\n"
                             "trigger_wakeup = 1\nTOS_MARK = 440\nfast_path_address = 0xffe5"));
    EXPECT_EQ(level.TosMark(), 0xB8);

    TestBuffer buf(Ipv4Packet(Ipv4Fields()));
    buf->m_flags = MssgBuf::kFlagAccelerate | MssgBuf::kFlagUnreliable;
    buf->m_dist_key = 77;
    level.Apply(buf.get());
    EXPECT_EQ(buf->m_vrid, 9);
    EXPECT_EQ(buf->m_key, 5u);
    EXPECT_EQ(buf->m_flags,
              MssgBuf::kFlagStarOnly | MssgBuf::kFlagWakeUp | MssgBuf::kFlagUnreliable);
    EXPECT_EQ(buf->m_dist_key, 0u);  // star only
    EXPECT_EQ(IpAddrToString(buf->m_next_hop).Text(), std::string("0.0.255.229"));
    EXPECT_EQ(buf->m_next_hop_ref, &buf->m_next_hop);
    const uint8_t* ip = buf->Data() + 4;
    EXPECT_EQ(ip[1], 0xB8);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(ip));

    // Only an IPv4 header that the buffer holds whole is marked.
    Ipv4Fields options;
    options.ihl = 7;
    std::vector<uint8_t> bytes = Ipv4Packet(options);
    TestBuffer cut(bytes, 4 + 24);
    level.Apply(cut.get());
    EXPECT_EQ(cut->Data()[5], 0);
    TestBuffer v6(Ipv6Packet(0x60, 0, 6, {}, 1, 2));
    level.Apply(v6.get());
    EXPECT_EQ(v6->Data()[5], 0);

    ServiceLevel::ApplyNone(buf.get());
    EXPECT_EQ(buf->m_vrid, 0);
    EXPECT_EQ(buf->m_key, 0u);
    EXPECT_EQ(buf->m_flags, MssgBuf::kFlagUnreliable);
    EXPECT_EQ(buf->m_next_hop, 0u);
    // A buffer that pointed at another next hop points at its own, which is none.
    TestBuffer other(Ipv4Packet(Ipv4Fields()));
    other->m_next_hop_ref = &buf->m_next_hop;
    ServiceLevel::ApplyNone(other.get());
    EXPECT_EQ(other->m_next_hop_ref, &other->m_next_hop);

    // A trigger_wakeup of 0 leaves the wake-up flag off.
    ASSERT_TRUE(Load(&level, "service_level_id = 5\ntrigger_wakeup = 0"));
    EXPECT_FALSE(level.TriggerWakeup());
}

TEST(ServiceLevel, TableAndReport)
{
    struct Case {
        const char* options;
        bool ok;
        const char* log;
    };
    const Case cases[] = {
        {"[SERVICE_LEVEL_A]\nservice_level_id = 3\n[SERVICE_LEVEL_B]\nservice_level_id = 3\n",
         false,
         "2:DTClassifier::Reload [SERVICE_LEVEL_B], duplicate service level for carrier_id = 0, "
         "sl_id = 3\n"},
        {"[SERVICE_LEVEL_A]\nservice_level_id = 3\n[SERVICE_LEVEL_B]\nservice_level_id = "
         "3\ncarrier_id = 1\n",
         true, nullptr},
        {"[SERVICE_LEVEL_A]\nservice_level_id = 99\n", false,
         "0:DTClassifier::Reload [SERVICE_LEVEL_A] ServiceLevel failed!\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Options options;
        ASSERT_TRUE(options.Parse(c.options, true));
        DTClassifier classifier;
        EXPECT_EQ(classifier.Reload(&options), c.ok) << c.options << log.Text();
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << log.Text();
        }
    }

    Options options;
    ASSERT_TRUE(
        options.Parse("[SERVICE_LEVEL_GOLD]\nservice_level_id = 2\nname = Gold\n"
                      "virtual_remote_id = 4\n[SERVICE_LEVEL_M]\nservice_level_id = 1\n"
                      "carrier_id = 3\nname = Mesh\n[SERVICE_LEVEL_X_Y]\nservice_level_id = 9\n",
                      true));
    LogCapture log;
    DTClassifier classifier;
    ASSERT_TRUE(classifier.Reload(&options));
    ServiceLevelHits hits;
    hits[0][2] = 7;
    EXPECT_EQ(
        classifier.ServiceLevelReport(&hits).Text(),
        std::string("Star Service Levels:\r\n"
                    "\tService Level: Default\n\t\toverall number of hits: 0\n"
                    "\t\tservice level id: 0\n\t\tcarrier id:    0  vr_id:    0\n"
                    "\t\tstar only:   NO  Accelerate:   NO\r\n\t\tlocal number of hits: 0\n"
                    "\tService Level: Gold\n\t\toverall number of hits: 0\n"
                    "\t\tservice level id: 2\n\t\tcarrier id:    0  vr_id:    4\n"
                    "\t\tstar only:  YES  Accelerate:  YES\r\n\t\tlocal number of hits: 7\n"
                    "\nMesh Service Levels:\r\nCarrier id 3 Service levels:\r\n"
                    "\tService Level: Mesh\n\t\toverall number of hits: 0\n"
                    "\t\tservice level id: 1\n\t\tcarrier id:    3  vr_id:    0\n"
                    "\t\tstar only:   NO  Accelerate:  YES\r\n\t\tlocal number of hits: 0\n"));
}
