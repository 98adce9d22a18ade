/*
 * Ties the names of the three receive tuner classes to makers in the device factory, each of which
 * passes the owner, id and type it is given to the constructor.
 */
#include "rx/tuners/TunerBlock.h"

#include "hw/DeviceFactory.h"
#include "rx/tuners/Max2112Tuner.h"
#include "rx/tuners/Stb6100Tuner.h"
#include "rx/tuners/Stv6111Tuner.h"

namespace Corvane {
namespace {

template <class D>
void Register(const char* name)
{
    RegisterDeviceMaker(name, [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<D>(owner, id, type));
    });
}

}  // namespace

void RegisterRxTuners()
{
    Register<Max2112Device>("Max2112Device");
    Register<Stb6100Device>("Stb6100Device");
    Register<Stv6111Device>("Stv6111Device");
}

}  // namespace Corvane
