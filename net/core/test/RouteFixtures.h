// Small helpers shared by the route table suites: routes from dotted texts and a
// description of a route for comparisons across tables.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "net/core/Route.h"
#include "net/core/RouterInterface.h"

namespace Corvane {
namespace Router {
namespace test {

inline IpAddr Ip(const char* dotted)
{
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    return IpAddr(reinterpret_cast<const uint8_t*>(&a.s_addr));
}

inline IpAddr MaskOf(int length)
{
    return IpAddr(length == 0 ? 0u : ~0u << (32 - length));
}

// A new route over iface to network/mask via gateway.
inline Route* MakeRoute(Interface* iface, const char* network, const char* mask,
                        const char* gateway = "0.0.0.0", uint8_t metric = 1)
{
    Route* route = new Route(iface);
    route->SetNetwork(Ip(network));
    route->SetMask(Ip(mask));
    route->SetGateway(Ip(gateway));
    route->SetMetric(metric);
    return route;
}

// "network/mask via gateway dev name", or "none".
inline std::string Describe(const Route* route)
{
    if (!route)
        return "none";
    return std::string(route->GetNetwork().ToString().Text()) + "/" +
           route->GetMask().ToString().Text() + " via " + route->GetGateway().ToString().Text() +
           " dev " + (route->GetInterface() ? route->GetInterface()->GetName() : "-");
}

// An interface that is up unless told otherwise.
class TestInterface : public Interface {
public:
    explicit TestInterface(const char* name, uint8_t metric = 1, bool up = true)
        : Interface(name, metric)
    {
        SetUp(up);
    }
};

}  // namespace test
}  // namespace Router
}  // namespace Corvane
