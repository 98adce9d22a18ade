// The modem control's board-family factories, which program control calls at start-up in
// the DVB-S2 product mode: each logs its line and returns the one modem control, made by
// the first call (hw/MdmCtrl.h, CreateForFamily) with the burst event control of the
// board's family (hw/burst/BurstEventCtrl.h).
#pragma once

namespace Corvane {

class MdmCtrl;
class Options;

MdmCtrl* CreateZentaMdmCtrl(Options* options);
MdmCtrl* CreatePellamMdmCtrl(Options* options);
MdmCtrl* CreateOstroMdmCtrl(Options* options);

}  // namespace Corvane
