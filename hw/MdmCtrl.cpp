#include "hw/MdmCtrl.h"

#include <cstring>
#include <strings.h>

#include "hw/BoardCtrl.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

MdmCtrl* s_instance = nullptr;
int s_references = 0;

bool IsOneOf(const char* type, const char* const* names)
{
    for (; *names; ++names)
        if (strcasecmp(type, *names) == 0)
            return true;
    return false;
}

const char* const kHubTypes[] = {
    "Hub_RxTx_Solo", "Hub_RxTx_Master",          "Hub_Rx_Slave", "Hub_Rx_Slave_With_TxNoise",
    "Hub_Tx_Master", "Hub_Rx_Slave_FS_Repeater", "Hub_Standby",  nullptr};
const char* const kRemoteTypes[] = {"Remote", "Remote_Rx", nullptr};

}  // namespace

MdmCtrl::MdmCtrl()
{
    strncpy(m_modem_type, "Hub_Rx_Slave", sizeof m_modem_type - 1);
    m_modem_type[sizeof m_modem_type - 1] = '\0';
    if (BoardCtrl* board = BoardCtrl::Instance())
        m_ext = board->GetExtIntf();
}

void MdmCtrl::SetModemType(const char* type)
{
    strncpy(m_modem_type, type ? type : "", sizeof m_modem_type - 1);
    m_modem_type[sizeof m_modem_type - 1] = '\0';
}

bool MdmCtrl::IsHubRole() const
{
    return IsOneOf(m_modem_type, kHubTypes);
}

bool MdmCtrl::IsRemoteRole() const
{
    return IsOneOf(m_modem_type, kRemoteTypes);
}

MdmCtrl* MdmCtrl::Acquire()
{
    if (!s_instance)
        s_instance = new MdmCtrl();
    ++s_references;
    return s_instance;
}

MdmCtrl* MdmCtrl::Instance()
{
    return s_instance;
}

int MdmCtrl::GetReferenceCount() const
{
    return s_references;
}

void MdmCtrl::Release()
{
    PrintLevel(0, "MdmCtrl object Ref. count: %d\n", s_references);
    if (--s_references > 0)
        return;
    PrintLevel(0, "Deleting MdmCtrl object\n");
    s_references = 0;
    if (s_instance == this)
        s_instance = nullptr;
    delete this;
}

}  // namespace Corvane
