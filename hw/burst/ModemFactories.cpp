#include "hw/burst/ModemFactories.h"

#include "hw/MdmCtrl.h"
#include "hw/burst/BurstEventCtrl.h"
#include "runtime/Print.h"

namespace Corvane {

MdmCtrl* CreateZentaMdmCtrl(Options* options)
{
    PrintLevel(0, "Zenta Remote CreateZentaMdmCtrl\n");
    return MdmCtrl::CreateForFamily(options, MakeBurstEventCtrl);
}

MdmCtrl* CreatePellamMdmCtrl(Options* options)
{
    PrintLevel(0, "Pellam Remote CreatePellamMdmCtrl\n");
    return MdmCtrl::CreateForFamily(options, MakeBurstEventCtrl);
}

MdmCtrl* CreateOstroMdmCtrl(Options* options)
{
    PrintLevel(0, "Ostro Remote CreateOstroMdmCtrl\n");
    return MdmCtrl::CreateForFamily(options, MakeBurstEventCtrl);
}

}  // namespace Corvane
