#include "net/core/RouterInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using Router::Interface;

namespace {

class RecordingHandler : public Interface::Handler {
public:
    void OnInterfaceChange(Interface* iface) override { changed.push_back(iface); }
    std::vector<Interface*> changed;
};

std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    Interface::ForEach(
        [](Interface* iface, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(iface->GetName());
        },
        &names);
    return names;
}

TEST(RouterInterfaceTest, FindComparesWholeNamesWithoutCase)
{
    Interface eth("eth0", 1);
    Interface sat("SAT0", 2);
    Interface sat_late("sat0", 3);  // differs only in case: the earlier one wins

    struct Case {
        const char* name;
        Interface* found;
    };
    const Case cases[] = {
        {"eth0", &eth},     {"ETH0", &eth},    {"sat0", &sat}, {"Sat0", &sat},     {"eth", nullptr},
        {"eth00", nullptr}, {"int0", nullptr}, {"", nullptr},  {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(c.found, Interface::Find(c.name));
    }

    eth.SetName("lan");
    EXPECT_EQ(nullptr, Interface::Find("eth0"));
    EXPECT_EQ(&eth, Interface::Find("LAN"));
}

TEST(RouterInterfaceTest, RegistryFollowsConstructionAndDestruction)
{
    EXPECT_TRUE(RegisteredNames().empty());  // the anchor is never visited
    Interface a("a", 1);
    auto b = std::make_unique<Interface>("b", 1);
    Interface c("c", 1);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), RegisteredNames());

    b.reset();
    EXPECT_EQ(nullptr, Interface::Find("b"));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), RegisteredNames());

    // A visitor may destroy the interface it is handed.
    auto d = new Interface("d", 1);
    Interface::ForEach(
        [](Interface* iface, void*) {
            if (std::string(iface->GetName()) == "d")
                delete iface;
        },
        nullptr);
    (void)d;
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), RegisteredNames());
}

TEST(RouterInterfaceTest, HandlerHearsOnlyRealChangesOfMetricAndUpFlag)
{
    Interface iface("eth0", 1);
    EXPECT_FALSE(iface.IsUp());
    EXPECT_FALSE(iface.IsForced());
    EXPECT_EQ(nullptr, iface.GetHandler());
    iface.SetUp(true);  // no handler yet: stored, nobody told

    RecordingHandler handler;
    iface.SetHandler(&handler);
    iface.SetUp(true);
    iface.SetMetric(1);
    iface.SetForced(true);
    EXPECT_TRUE(handler.changed.empty());
    EXPECT_TRUE(iface.IsForced());

    iface.SetUp(false);
    EXPECT_EQ(std::vector<Interface*>{&iface}, handler.changed);
    EXPECT_FALSE(iface.IsUp());
    iface.SetMetric(5);
    EXPECT_EQ(2u, handler.changed.size());
    EXPECT_EQ(5, iface.GetMetric());
    iface.SetForced(false);
    EXPECT_EQ(2u, handler.changed.size());
}

}  // namespace
