#include "hw/MdmCtrl.h"

#include <cstring>

#include "hw/BoardCtrl.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

MdmCtrl* s_instance = nullptr;
int s_references = 0;

}  // namespace

MdmCtrl::MdmCtrl()
{
    strncpy(m_modem_type, "Hub_Rx_Slave", sizeof m_modem_type - 1);
    m_modem_type[sizeof m_modem_type - 1] = '\0';
    if (BoardCtrl* board = BoardCtrl::Instance())
        m_ext = board->GetExtIntf();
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
