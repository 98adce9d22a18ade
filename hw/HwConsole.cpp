#include "hw/HwConsole.h"

namespace Corvane {
namespace {

HwCommandRegistrar s_registrar = nullptr;

}  // namespace

HwCommandRegistrar SetHwCommandRegistrar(HwCommandRegistrar registrar)
{
    HwCommandRegistrar previous = s_registrar;
    s_registrar = registrar;
    return previous;
}

bool RegisterHwCommand(const char* name, const char* help, uint32_t mask, bool debug_only,
                       HwCommandBody body, void* context)
{
    if (!s_registrar)
        return false;
    s_registrar(name, help, mask, debug_only, body, context);
    return true;
}

}  // namespace Corvane
