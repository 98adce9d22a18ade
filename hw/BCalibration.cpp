#include "hw/BCalibration.h"

#include <map>

namespace Corvane {
namespace {

std::map<int, CalibrationMaker>& Makers()
{
    static std::map<int, CalibrationMaker> makers;
    return makers;
}

}  // namespace

void RegisterCalibrationMaker(int board_type, CalibrationMaker maker)
{
    if (maker)
        Makers()[board_type] = std::move(maker);
    else
        Makers().erase(board_type);
}

std::unique_ptr<BCalibration> MakeCalibration(int board_type)
{
    auto it = Makers().find(board_type);
    return it == Makers().end() ? nullptr : it->second();
}

}  // namespace Corvane
