// Installs the calibration makers of the three board families (hw/BCalibration.h).
#pragma once

namespace Corvane {

void RegisterBoardCalibrations();

}  // namespace Corvane
