// DTClassifier against a plain model: the rules exactly as configured (none dropped as
// unreachable), tested one after the other in id order with the general field processors,
// under the filter and service-rule decision. Random options of up to 126 rules and random
// packets of every IP version but 6; the tree must give every packet the same answer.
#include "qos/classifier/DTClassifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/Options.h"
#include "qos/classifier/ProcessorTable.h"
#include "qos/classifier/test/LinearModel.h"
#include "qos/classifier/test/TestPackets.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

// The build logs every unreachable rule and every field it could not split on: keep it off
// the test's output.
class QuietLog {
public:
    QuietLog() : m_print(SetPrintHook(Nothing)), m_level(SetPrintLevelHook(NothingLevel)) {}
    ~QuietLog()
    {
        SetPrintHook(m_print);
        SetPrintLevelHook(m_level);
    }

private:
    static int Nothing(const char*, va_list) { return 0; }
    static int NothingLevel(int, const char*, va_list) { return 0; }
    PrintHook m_print;
    PrintLevelHook m_level;
};

// Random options and packets over small value pools, so that rules overlap and packets hit
// their edges.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    int Below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T>
    T Pick(const std::vector<T>& values)
    {
        return values[Below(static_cast<int>(values.size()))];
    }

    // Mostly a few rules on up to three fields each; a large set (up to 63 of each kind)
    // constrains one or two fields per rule, which keeps its tree small enough to build fast.
    std::string Options(bool large)
    {
        std::ostringstream text;
        if (Chance(70))
            text << "[QOS]\ndefault_allow = " << Below(2) << "\n";
        const int filters = large ? 32 + Below(32) : Below(6);
        const int services = large ? 32 + Below(32) : Below(12);
        m_fields = large ? 2 : 3;
        for (int n = 1; n <= filters; ++n) {
            text << "[FILTER_RULE_" << n << "]\n" << Predicates();
            if (Chance(60))
                text << "allow = " << Below(2) << "\n";
        }
        for (int n = 1; n <= services; ++n)
            text << "[RULE_" << n << "]\n"
                 << Predicates() << "service_level = " << Below(6) << "\n";
        // Service levels 0 to 5 on carriers 0 to 2, each present or not.
        for (int carrier = 0; carrier < 3; ++carrier)
            for (int level = 0; level < 6; ++level)
                if (Chance(carrier == 0 ? 50 : 25))
                    text << "[SERVICE_LEVEL_" << carrier << "x" << level
                         << "]\nservice_level_id = " << level << "\ncarrier_id = " << carrier
                         << "\nname = L" << carrier << "x" << level << "\n";
        return text.str();
    }

    // A packet of any IP version but 6: options, VLAN tags, mesh keys, carriers, cut ones.
    std::vector<uint8_t> Packet(MssgBuf** out)
    {
        Ipv4Fields f;
        f.version = static_cast<uint8_t>(Chance(85) ? 4 : Pick<int>({0, 1, 5, 7, 15}));
        f.ihl = static_cast<uint8_t>(Chance(80) ? 5 : Below(16));
        f.tos = static_cast<uint8_t>(Below(256));
        f.protocol = static_cast<uint8_t>(Pick<int>({6, 6, 17, 17, 1, 0, 255, Below(256)}));
        f.src = Address();
        f.dst = Address();
        f.sport = static_cast<uint16_t>(Port());
        f.dport = static_cast<uint16_t>(Port());
        f.tag =
            static_cast<uint16_t>((Below(8) << 13) | Pick<int>({0, 1, 2, 3, 5, 4095, Below(4096)}));
        std::vector<uint8_t> bytes = Ipv4Packet(f);
        size_t length = Chance(10) ? static_cast<size_t>(Below(static_cast<int>(bytes.size()) + 1))
                                   : bytes.size();
        TestBuffer* buf = new TestBuffer(bytes, length);
        (*buf)->m_dist_key = Chance(30) ? 0x100u + Below(5) : 0;
        (*buf)->m_carrier_id = Pick<int>({0, 0, 1, 2, 3});
        m_held.emplace_back(buf);
        *out = buf->get();
        return bytes;
    }

private:
    uint32_t Address()
    {
        return Pick<uint32_t>(
            {0x0A000001, 0x0A000002, 0x0A0100FF, 0xC0A80001, 0, 0xFFFFFFFF, Random32()});
    }
    uint32_t Port()
    {
        return static_cast<uint32_t>(
            Pick<int>({0, 1, 53, 79, 80, 81, 443, 1023, 1024, 2047, 65535, Below(65536)}));
    }

    // A number of a field's range from a pool near its edges.
    uint32_t Value(uint32_t highest)
    {
        if (highest == 65535)
            return Port();
        if (Chance(20))
            return static_cast<uint32_t>(Below(static_cast<int>(highest) + 1));
        return std::min<uint32_t>(highest, Pick<uint32_t>({0, 1, 2, 3, 5, 6, 8, 17, 46, highest}));
    }

    std::string Items(uint32_t highest)
    {
        std::vector<uint32_t> points;
        int count = 1 + Below(3);
        for (int i = 0; i < count * 2; ++i)
            points.push_back(Value(highest));
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        std::string text;
        uint64_t previous = 0;
        bool first = true;
        for (size_t i = 0; i + 1 <= points.size(); i += 2) {
            uint32_t a = points[i];
            uint32_t b = i + 1 < points.size() ? points[i + 1] : a;
            if (!first && a <= previous + 1)
                continue;
            if (Chance(40))
                b = a;
            text += (first ? "" : ",") + std::to_string(a);
            if (b != a)
                text += "-" + std::to_string(b);
            previous = b;
            first = false;
        }
        return text;
    }

    std::string AddressItems()
    {
        auto dotted = [](uint32_t a) {
            return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                   std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
        };
        // Ascending, as the parser wants them (a common mask keeps the order).
        uint32_t a = Address(), b = Address();
        std::string text = dotted(std::min(a, b));
        if (Chance(30) && a != b)
            text += "," + dotted(std::max(a, b));
        if (Chance(50))
            text += " " + Pick<std::string>({"255.0.0.0", "255.255.0.0", "255.255.255.0", "0.0.0.0",
                                             "255.255.255.255", "255.255.255.254"});
        return text;
    }

    std::string Predicates()
    {
        struct Key {
            const char* name;
            uint32_t highest;
        };
        const Key keys[] = {{"SOURCE_IP_ADDR", 0}, {"DEST_IP_ADDR", 0}, {"SOURCE_PORT", 65535},
                            {"DEST_PORT", 65535},  {"PROTOCOL", 255},   {"DSCP", 63},
                            {"TOS", 15},           {"PRECEDENCE", 7},   {"VLAN_ID", 4095},
                            {"IS_MESH", 1},        {"IS_IPv6", 1}};
        std::string text;
        const int count = 1 + Below(m_fields);
        for (int i = 0; i < count; ++i) {
            const Key& key = keys[Below(11)];
            if (text.find(std::string(key.name) + " ") != std::string::npos)
                continue;
            text += std::string(key.name) + " = " + (Chance(25) ? "NOT_EQUAL " : "EQUAL ");
            if (key.highest == 0) {
                text += AddressItems() + "\n";
                continue;
            }
            text += Items(key.highest);
            if (Chance(15))
                text += " " + std::to_string(Pick<uint32_t>(
                                  {0xFFFFFFF0, 0xFC00, 0x38, 0x0C, 0x1, 0x6, 0xF0F0, Random32()}));
            text += "\n";
        }
        return text;
    }

    uint32_t Random32() { return static_cast<uint32_t>(m_random()); }

    std::mt19937 m_random;
    int m_fields = 3;
    std::vector<std::unique_ptr<TestBuffer>> m_held;
};

}  // namespace

TEST(DTClassifier, AgreesWithTheRulesTestedOneByOne)
{
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Generator generator(seed);
        const std::string text = generator.Options(seed % 25 == 0);
        QuietLog quiet;
        Options options;
        ASSERT_TRUE(options.Parse(text.c_str(), true)) << text;
        DTClassifier classifier;
        const bool reloaded = classifier.Reload(&options);
        ASSERT_TRUE(reloaded) << text;
        LinearModel model;
        ASSERT_TRUE(model.Load(&options)) << text;
        for (int p = 0; p < 150; ++p) {
            MssgBuf* buf = nullptr;
            generator.Packet(&buf);
            int tree_carrier = -1, model_carrier = -1;
            const ServiceLevel* expected = model.Classify(classifier, buf, &model_carrier);
            const ServiceLevel* got = classifier.Classify(buf, &tree_carrier);
            ASSERT_EQ(got, expected)
                << "seed " << seed << " packet " << p << "\n"
                << text << "\ngot " << (got ? got->Name().Text() : "denied") << ", expected "
                << (expected ? expected->Name().Text() : "denied");
            if (got) {
                ASSERT_EQ(tree_carrier, model_carrier) << "seed " << seed << "\n" << text;
            }
        }
    }
}
