/*
 * Keeps one unowned pointer to the role source and answers both role questions through it.
 */
#include "hw/ModemRole.h"

namespace Corvane {
namespace {

ModemRoleSource* s_source = nullptr;

}  // namespace

ModemRoleSource* SetModemRoleSource(ModemRoleSource* source)
{
    ModemRoleSource* previous = s_source;
    // Not owned: remove the source before destroying it.
    s_source = source;
    return previous;
}

ModemRoleSource* GetModemRoleSource()
{
    return s_source;
}

bool ModemHasAlc()
{
    return s_source && s_source->HasAlc();
}

bool ModemIsTransmitRole()
{
    return s_source && s_source->IsTransmitRole();
}

}  // namespace Corvane
