#include "tx/calibration/CalibrationMakers.h"

#include "tx/calibration/OstroBoardCalibration.h"
#include "tx/calibration/PellamBoardCalibration.h"
#include "tx/calibration/ZentaBoardCalibration.h"

namespace Corvane {

void RegisterBoardCalibrations()
{
    RegisterCalibrationMaker(
        1, [] { return std::unique_ptr<BCalibration>(new ZentaBoardCalibration()); });
    // A new Pellam object starts with the default phase/gain table and empty sets.
    RegisterCalibrationMaker(
        4, [] { return std::unique_ptr<BCalibration>(new PellamBoardCalibration()); });
    RegisterCalibrationMaker(
        6, [] { return std::unique_ptr<BCalibration>(new OstroBoardCalibration()); });
}

}  // namespace Corvane
