#include "hw/HwConsole.h"

namespace Corvane {
namespace {

HwCommandRegistrar s_registrar = nullptr;
HwCommandWithdrawer s_withdrawer = nullptr;
HwDebugSessionQuery s_debug_query = nullptr;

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

HwCommandWithdrawer SetHwCommandWithdrawer(HwCommandWithdrawer withdrawer)
{
    HwCommandWithdrawer previous = s_withdrawer;
    s_withdrawer = withdrawer;
    return previous;
}

void WithdrawHwCommand(const char* name, void* context)
{
    if (s_withdrawer)
        s_withdrawer(name, context);
}

HwDebugSessionQuery SetHwDebugSessionQuery(HwDebugSessionQuery query)
{
    HwDebugSessionQuery previous = s_debug_query;
    s_debug_query = query;
    return previous;
}

bool IsHwDebugSession(Writable& out)
{
    return s_debug_query && s_debug_query(out);
}

}  // namespace Corvane
