#include "hw/HwConsole.h"

namespace Corvane {
namespace {

HwCommandRegistrar s_registrar = nullptr;
HwSession* s_session = nullptr;
HwCommandWithdrawer s_withdrawer = nullptr;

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

HwSession* CurrentHwSession()
{
    return s_session;
}

HwSession* SetCurrentHwSession(HwSession* session)
{
    HwSession* previous = s_session;
    s_session = session;
    return previous;
}

bool CurrentHwSessionIsAdmin()
{
    return s_session && (s_session->GetUserLevel() & kHwAdminLevel) != 0;
}

bool CurrentHwSessionIsDebug()
{
    return s_session && s_session->IsDebugMode();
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

bool HwCommandList::Add(const char* name, const char* help, uint32_t mask, bool debug_only,
                        HwCommandBody body, void* context)
{
    if (!RegisterHwCommand(name, help, mask, debug_only, body, context))
        return false;
    m_commands.emplace_back(name ? name : "", context);
    return true;
}

void HwCommandList::WithdrawAll()
{
    while (!m_commands.empty()) {
        WithdrawHwCommand(m_commands.back().first.c_str(), m_commands.back().second);
        m_commands.pop_back();
    }
}

}  // namespace Corvane
