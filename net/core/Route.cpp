#include "net/core/Route.h"

#include "net/core/RouterInterface.h"

namespace Corvane {
namespace Router {

bool Route::IsSameRoute(const Route& other) const
{
    return m_network == other.m_network && m_mask == other.m_mask && m_gateway == other.m_gateway &&
           m_interface == other.m_interface;
}

bool Route::IsUsable() const
{
    return m_interface && (m_interface->IsUp() || m_interface->IsForced()) && m_age >= 0;
}

unsigned Route::GetCost() const
{
    unsigned cost = m_metric + (m_interface ? m_interface->GetMetric() : 0u);
    return cost > 255 ? 255 : cost;
}

}  // namespace Router
}  // namespace Corvane
