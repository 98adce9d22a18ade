/*
 * Drives whole classifier layers from option text to the packets that reach the layer below. A
 * Layer joins a Classifier to a console session, its options and a Below that collects what is
 * passed on; tests reload it, push small IPv4 packets and compare buffer fields, command output
 * and log text. Layers with equal options share a classifier through the process-wide
 * ClassifierPool, so the expected pool sizes depend on which layers are alive at that moment.
 */
#include "qos/classifier/Classifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "net/core/test/PoolBooks.h"
#include "qos/classifier/DTClassifier.h"
#include "qos/classifier/test/TestPackets.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// The layer below: keeps what it is given, gives it back at the end.
class Below : public ::Protocol {
public:
    Below() : ::Protocol(string("below")) {}
    ~Below() override
    {
        for (MssgBuf* buf : taken)
            MssgBuf::Release(buf, "below");
    }
    bool PushDown(MssgBuf* buf) override
    {
        // Returning true takes over the buffer, which is why the destructor has to release it.
        taken.push_back(buf);
        return true;
    }
    std::vector<MssgBuf*> taken;
};

// Protocol 1 meets the filter, and protocol 6 with port 80 gets level 3. Tests edit copies by
// searching for "name = web", "EQUAL 80" and "default_allow = 1" with fixed lengths 10, 8 and 17,
// so a change to those texts must be carried over there.
const char* const kRules =
    "[QOS]\ndefault_allow = 1\n"
    "[FILTER_RULE_1]\nPROTOCOL = EQUAL 1\n"
    "[RULE_1]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 80\nservice_level = 3\n"
    "[SERVICE_LEVEL_WEB]\nservice_level_id = 3\nname = web\nvirtual_remote_id = 7\n"
    "fast_path_address = 0xffe5\n";

// Member order matters: destruction runs upward from the bottom, so the classifier goes first,
// while the lower layer, the options and the session it was given still exist.
struct Layer {
    Layer() { classifier.SetLower(&below); }
    bool Reload(const std::string& text)
    {
        // A parse error is recorded but does not stop the reload; the result returned is the
        // classifier's own, so tests can expect false.
        EXPECT_TRUE(options.Parse(text.c_str(), true));
        return classifier.Reload(&options);
    }
    // The words from the same console session each time.
    std::string Command(const std::vector<const char*>& words)
    {
        // Take empties the session, so a later Take shows just what was written since, such as the
        // trace of one packet.
        classifier.Command(&session, static_cast<int>(words.size()), words.data());
        return session.Take();
    }
    bool Push(const Ipv4Fields& fields)
    {
        MssgBuf* buf = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
        std::vector<uint8_t> bytes = Ipv4Packet(fields);
        memcpy(buf->AddTrailer(static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
        // Stored before the push, since afterwards the buffer may belong to the lower layer, be
        // released, or still be the caller's to release.
        last = buf;
        return classifier.PushDown(buf);
    }

    TextSink session;
    Options options;
    Below below;
    Classifier classifier;
    MssgBuf* last = nullptr;
};

Ipv4Fields Web()
{
    Ipv4Fields f;
    f.protocol = 6;
    f.dport = 80;
    return f;
}

Ipv4Fields Ping()
{
    Ipv4Fields f;
    f.protocol = 1;
    return f;
}

// The log is a fixture member, so it outlives the layers that are local to a test body.
class ClassifierTest : public PoolBooksTest {
protected:
    LogCapture m_log;
};

}  // namespace

TEST_F(ClassifierTest, ClassifiesDeniesAndCounts)
{
    Layer layer;
    ASSERT_TRUE(layer.Reload(kRules)) << m_log.Text();
    ASSERT_TRUE(layer.Push(Web()));
    ASSERT_EQ(layer.below.taken.size(), 1u);
    MssgBuf* web = layer.below.taken[0];
    // Rule 1 selects level 3, whose record supplies virtual-remote id 7 and next hop 0xFFE5.
    EXPECT_EQ(web->m_key, 3u);
    EXPECT_EQ(web->m_vrid, 7);
    EXPECT_EQ(web->m_next_hop, 0xFFE5u);

    // A denied packet is released here under the layer's name and still taken.
    ASSERT_TRUE(layer.Push(Ping()));
    EXPECT_EQ(layer.below.taken.size(), 1u);
    EXPECT_STREQ(layer.last->m_released_by, "Classifier");
    EXPECT_EQ(layer.classifier.FilteredPackets(), 1);

    std::string rules = layer.Command({"rules"});
    // rfind with position 0 can match at the start only, so this means "begins with".
    EXPECT_EQ(rules.rfind("Filtered packets: 1\r\n\nStar Service Levels:\r\n", 0), 0u) << rules;
    EXPECT_NE(rules.find("\tService Level: web\n\t\toverall number of hits: 1\n"),
              std::string::npos)
        << rules;
    // The overall count belongs to the service level and the local one to this layer; with one
    // layer and one web packet both are 1.
    EXPECT_NE(rules.find("\t\tlocal number of hits: 1\n"), std::string::npos) << rules;
    EXPECT_NE(
        rules.find("QoS Rules (Default Allow: Accept)\n\trule(filter) id: 1\r\n"
                   "\t\tnumber of matches: 1\r\n\t\tfilter action: Deny\r\n\t\tProtocol: 1\r\n\n"),
        std::string::npos)
        << rules;

    layer.Command({"reset"});
    EXPECT_EQ(layer.classifier.FilteredPackets(), 0);
    rules = layer.Command({"rules"});
    // This shorter text occurs in both the overall and the local line, so one search covers the
    // two counters.
    EXPECT_EQ(rules.find("number of hits: 1"), std::string::npos) << rules;
    EXPECT_EQ(rules.find("number of matches: 1"), std::string::npos) << rules;
    EXPECT_TRUE(layer.classifier.LocalHits().empty());

    // Without a lower layer the buffer stays with the caller.
    layer.classifier.SetLower(nullptr);
    EXPECT_FALSE(layer.Push(Web()));
    MssgBuf::Release(layer.last, "test");
}

TEST_F(ClassifierTest, LayersWithEqualOptionsShareOneClassifier)
{
    // Held by pointer so that each layer can be destroyed at a chosen point below.
    auto first = std::make_unique<Layer>();
    auto second = std::make_unique<Layer>();
    ASSERT_TRUE(first->Reload(kRules));
    // Each layer parses its own Options object, so sharing must come from equal content, not from
    // the same address.
    ASSERT_TRUE(second->Reload(std::string(kRules)));
    EXPECT_EQ(first->classifier.GetDTClassifier(), second->classifier.GetDTClassifier());
    EXPECT_NE(second->Command({"dtree"}).find("with reference count: 2\n"), std::string::npos);
    std::string list = first->Command({"pool", "list"});
    EXPECT_NE(list.find(",  Reference Count = 2\n"), std::string::npos) << list;

    // A service level's name does not shape classification: no rebuild.
    DTClassifier* shared = first->classifier.GetDTClassifier();
    std::string renamed = kRules;
    renamed.replace(renamed.find("name = web"), 10, "name = www");
    ASSERT_TRUE(second->Reload(renamed));
    EXPECT_EQ(second->classifier.GetDTClassifier(), shared);

    // Changed rules: a new classifier with count 1, the old one keeps its other holder.
    std::string changed = kRules;
    changed.replace(changed.find("EQUAL 80"), 8, "EQUAL 81");
    ASSERT_TRUE(second->Reload(changed));
    EXPECT_NE(second->classifier.GetDTClassifier(), shared);
    // The first layer still holds the port 80 classifier and the second now holds one for port 81,
    // hence two entries.
    EXPECT_EQ(second->classifier.PoolEntry().count, 1);
    EXPECT_EQ(ClassifierPool::Instance(false)->Entries().size(), 2u);

    std::string pool_entry = first->Command({"pool", "0"});
    EXPECT_NE(
        pool_entry.find("Classifier is built from: \n[QOS]\ndefault_allow = 1\n[FILTER_RULE_1]\n"
                        "\tPROTOCOL = EQUAL 1\n[RULE_1]\n"),
        std::string::npos)
        << pool_entry;
    // The pool's text leaves the level's name out, in line with the rename above causing no
    // rebuild.
    EXPECT_EQ(pool_entry.find("name ="), std::string::npos) << pool_entry;

    Layer third;
    std::string other = kRules;
    other.replace(other.find("default_allow = 1"), 17, "default_allow = 0");
    // A different default allow is enough for a separate classifier, so the pool now has three
    // entries and number 5 does not exist.
    ASSERT_TRUE(third.Reload(other));
    EXPECT_EQ(third.Command({"pool", "5"}), "Classifier 5 does not exists\n");
    EXPECT_EQ(third.Command({"pool"}), "list | num");
    EXPECT_EQ(third.Command({"pool", "list", "more"}), "list | num");
    // A word that is not a number is taken as entry 0.
    EXPECT_EQ(third.Command({"pool", "x"}).rfind("Classifier 0: Address at 0X", 0), 0u);
    EXPECT_EQ(third.Command({}), "Usage: rules|dtree|dtrace {* | mssg proc's names}|reset|pool");

    // Destroying a layer gives its reference back; the last one deletes the classifier.
    first.reset();
    // The second layer's port 81 classifier and the third's remain; after the next reset just the
    // third's is left.
    EXPECT_EQ(ClassifierPool::Instance(false)->Entries().size(), 2u);
    second.reset();
    EXPECT_EQ(ClassifierPool::Instance(false)->Entries().size(), 1u);
}

TEST_F(ClassifierTest, AFailedReloadLeavesTheLayerWithoutAClassifier)
{
    Layer layer;
    // The reload must fail as a whole: the layer ends with a null classifier, not a partly built
    // one.
    EXPECT_FALSE(layer.Reload("[RULE_1]\nDEST_PORT = EQUAL 80,81\n"));
    EXPECT_TRUE(m_log.Has("print:DTClassifierPtr::GetClassifier: failed to Reload\n"))
        << m_log.Text();
    EXPECT_EQ(layer.classifier.GetDTClassifier(), nullptr);
    Ipv4Fields ping = Ping();
    ASSERT_TRUE(layer.Push(ping));
    // Packets still flow without a classifier and carry neutral values. The at call throws if
    // nothing arrived, where an index would read past the end.
    MssgBuf* passed = layer.below.taken.at(0);
    EXPECT_EQ(passed->m_key, 0u);
    EXPECT_EQ(passed->m_next_hop, 0u);
    EXPECT_EQ(passed->m_flags & (MssgBuf::kFlagStarOnly | MssgBuf::kFlagAccelerate), 0u);
    // The single hit is the packet pushed just above.
    EXPECT_EQ(
        layer.Command({"rules"}),
        "Filtered packets: 0\r\n\nClassifier has not been built yet. Default service level is "
        "used and hit by 1 times\n");
    EXPECT_EQ(layer.Command({"dtree"}), "classification tree has not been created yet\n");

    // A good reload after a failed one builds again, and a later failure lets go of it.
    ASSERT_TRUE(layer.Reload(kRules));
    EXPECT_NE(layer.classifier.GetDTClassifier(), nullptr);
    // The earlier default hit is gone once a classifier has been built.
    EXPECT_EQ(layer.classifier.DefaultHits(), 0u);
    EXPECT_FALSE(layer.Reload("[RULE_1]\nservice_level = 40\nDSCP = EQUAL 1\n"));
    EXPECT_EQ(layer.classifier.GetDTClassifier(), nullptr);
    // This layer was the sole holder, so the failed reload must also empty the pool.
    EXPECT_TRUE(ClassifierPool::Instance(false)->Entries().empty());
    // Without options a classifier builds nothing and says so.
    DTClassifier bare;
    EXPECT_FALSE(bare.Reload(nullptr));
    EXPECT_TRUE(m_log.HasPart("DTClassifier::Reload(), options is null!\n")) << m_log.Text();
}

TEST_F(ClassifierTest, TraceCommands)
{
    Layer layer;
    ASSERT_TRUE(layer.Reload(kRules));
    // Without names the command toggles tracing for the whole tree; the same words further down
    // switch it off.
    std::string on = layer.Command({"dtrace"});
    EXPECT_EQ(on.rfind("classifier trace on\n", 0), 0u) << on;
    EXPECT_NE(on.find("enable member trace on"), std::string::npos) << on;

    ASSERT_TRUE(layer.Push(Ping()));
    // The ping is decided on its protocol branch alone, so no field evaluation shows between the
    // branch line and the denial.
    EXPECT_EQ(layer.session.Take(), "FastMssgProcessor::GetChild(1) on PROTOCOL\npacket denied\n");
    ASSERT_TRUE(layer.Push(Web()));
    std::string matched = layer.session.Take();
    // Protocol 6 leads to a node whose one rule still has its port open, so 80 is tested there
    // against the rule's interval. Just the beginning is compared, as the rest of the service
    // level's text follows.
    EXPECT_EQ(matched.rfind("FastMssgProcessor::GetChild(6) on PROTOCOL\n"
                            "Evaluate(80) by DEST_PORT against interval 80\n"
                            "Matched service level \n \tService Level: web\n",
                            0),
              0u)
        << matched;

    std::string off = layer.Command({"dtrace"});
    EXPECT_EQ(off.rfind("classifier trace off\n", 0), 0u) << off;
    EXPECT_NE(off.find("disable member trace on"), std::string::npos) << off;

    // With names, just the destination port's processor is traced and the protocol's stays silent.
    std::string ports = layer.Command({"dtrace", "Dest", "Port"});
    EXPECT_NE(ports.find("enable member trace on IPv4TcpDestPortProcessor\n"), std::string::npos)
        << ports;
    EXPECT_EQ(ports.find("Protocol"), std::string::npos) << ports;
    // The bare command turns off a trace that was started with names as well.
    EXPECT_EQ(layer.Command({"dtrace"}).rfind("classifier trace off\n", 0), 0u);
}
