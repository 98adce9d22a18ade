#include "hw/HwConsole.h"

namespace Corvane {
namespace {

HwCommandRegistrar s_registrar = nullptr;
HwCommandWithdrawer s_withdrawer = nullptr;
HwSessionQuery s_session_query = nullptr;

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

HwSessionQuery SetHwSessionQuery(HwSessionQuery query)
{
    HwSessionQuery previous = s_session_query;
    s_session_query = query;
    return previous;
}

bool IsHwDebugSession(Writable& out)
{
    return s_session_query && (s_session_query(out) & kHwSessionDebug);
}

bool IsHwAdminSession(Writable& out)
{
    return s_session_query && (s_session_query(out) & kHwSessionAdmin);
}

}  // namespace Corvane
