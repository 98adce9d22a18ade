#include "hw/MdmCtrl.h"

#include <cstring>
#include <strings.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "hw/BoardCtrl.h"
#include "hw/ExtIntf.h"
#include "runtime/Callback.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace {

MdmCtrl* s_instance = nullptr;
int s_references = 0;
// The instance a factory made: later factory calls return it.
MdmCtrl* s_factory_instance = nullptr;

struct RoleRow {
    const char* type;
    bool hub;
    bool remote;
    bool point_to_point;
    bool transmit;
};

const RoleRow kRoles[] = {
    {"Hub_RxTx_Solo", true, false, false, true},
    {"Hub_RxTx_Master", true, false, false, true},
    {"Hub_Rx_Slave", true, false, false, false},
    {"Hub_Rx_Slave_With_TxNoise", true, false, false, false},
    {"Hub_Tx_Master", true, false, false, true},
    {"Hub_Rx_Slave_FS_Repeater", true, false, false, false},
    {"Hub_Standby", true, false, false, false},
    {"Remote", false, true, false, true},
    {"Remote_Rx", false, true, false, false},
    {"Pnt_To_Pnt", false, false, true, true},
};

const RoleRow* FindRole(const char* type)
{
    for (const RoleRow& row : kRoles)
        if (strcasecmp(row.type, type) == 0)
            return &row;
    return nullptr;
}

constexpr double kNcrHz = 27000000.0;

}  // namespace

MdmCtrl::MdmCtrl()
{
    strncpy(m_modem_type, "Hub_Rx_Slave", sizeof m_modem_type - 1);
    m_modem_type[sizeof m_modem_type - 1] = '\0';
    if (BoardCtrl* board = BoardCtrl::Instance())
        m_ext = board->GetExtIntf();
    SetModemRoleSource(this);
}

MdmCtrl::~MdmCtrl()
{
    if (GetModemRoleSource() == this)
        SetModemRoleSource(nullptr);
    // The burst control unsubscribes from the board control as it goes: it goes first.
    m_burst.reset();
    m_mobile.reset();
    if (m_board)
        m_board->Release();
}

void MdmCtrl::SetModemType(const char* type)
{
    strncpy(m_modem_type, type ? type : "", sizeof m_modem_type - 1);
    m_modem_type[sizeof m_modem_type - 1] = '\0';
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

ExtIntf* MdmCtrl::InstanceExtIntf()
{
    return s_instance ? s_instance->GetExtIntf() : nullptr;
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
    if (s_factory_instance == this)
        s_factory_instance = nullptr;
    delete this;
}

MdmCtrl* MdmCtrl::CreateForFamily(Options* options, BurstCtrlMaker maker)
{
    if (s_factory_instance)
        return s_factory_instance;
    MdmCtrl* modem = Acquire();
    modem->m_burst_maker = maker;
    if (!modem->m_board)
        modem->m_board = BoardCtrl::Acquire(modem);
    modem->m_board->ProgramDevices(options);  // its result is not a reason to stop
    if (!modem->m_ext)
        modem->m_ext = modem->m_board->GetExtIntf();
    modem->m_mobile = MakeMobileRemote(options);
    if (modem->m_board->GetUpstreamMode() == kUpstreamTdma)
        modem->CreateBurstEventCtrl();
    s_factory_instance = modem;
    return modem;
}

void MdmCtrl::CreateBurstEventCtrl()
{
    if (!m_burst_maker || !m_ext)
        return;
    std::unique_ptr<BurstCtrlLink> burst = m_burst_maker(GetPlatformFamily(), m_ext);
    if (!burst)
        return;
    m_burst = std::move(burst);
    m_ext->SetBurstCtrl(m_burst.get());
    m_burst->Init();
    m_burst->Subscribe();
    auto relay = MakeCallback(this, &MdmCtrl::OnPayload);
    m_burst->SetPayloadRelayTarget(relay.Get());
}

bool MdmCtrl::Init()
{
    if (!m_board || !m_board->ReloadDevices())
        return false;
    m_board->StartDevices();
    if (m_board->GetUpstreamMode() == kUpstreamTdma && m_burst && !m_burst->ConfigureDevice())
        return false;
    if (m_mobile && !m_mobile->Init()) {
        PrintLevel(0, "MobileRmt Init failed\n");
        return false;
    }
    return true;
}

int MdmCtrl::Reload(Options* options)
{
    // 1. The modem type, when the options name one.
    Group* file = options ? options->GetGroup("OPTIONS_FILE") : nullptr;
    if (const char* type = GetOptionString(file, "modem_type", nullptr)) {
        strncpy(m_modem_type, type, sizeof m_modem_type - 1);
        m_modem_type[sizeof m_modem_type - 1] = '\0';
    }
    // 2. The temperature limits.
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    GetOptionFloat(modem, "max_temp", &m_max_temp, 75.0f);
    GetOptionFloat(modem, "min_temp", &m_min_temp, -30.0f);
    GetOptionFloat(modem, "delta_temp_min", &m_delta_min, 5.0f);
    GetOptionFloat(modem, "delta_temp_max", &m_delta_max, 5.0f);
    // 3. The mobile remote.
    if (m_mobile && !m_mobile->Reload(options)) {
        PrintLevel(0, "Mobile Reload failed\n");
        return kMdmMobileFailed;
    }
    // 4., 5. The burst control, then the devices' timers.
    if (m_burst && !m_burst->Reload(options)) {
        PrintLevel(0, "Burst Event Ctrl Reload failed\n");
        return kMdmReloadFailed;
    }
    if (m_board)
        m_board->ActivateTimer();
    PrintLevel(0, "modem_control reload returns with return value of: %d\n", 1);
    return kMdmReloaded;
}

bool MdmCtrl::HasAlc() const
{
    return m_ext && m_ext->HasAlc();
}

bool MdmCtrl::IsRemoteRole() const
{
    const RoleRow* row = FindRole(m_modem_type);
    return row && row->remote;
}

bool MdmCtrl::IsHubRole() const
{
    const RoleRow* row = FindRole(m_modem_type);
    return row && row->hub;
}

bool MdmCtrl::IsPointToPointRole() const
{
    const RoleRow* row = FindRole(m_modem_type);
    return row && row->point_to_point;
}

bool MdmCtrl::IsTransmitRole() const
{
    const RoleRow* row = FindRole(m_modem_type);
    return row && row->transmit;
}

int MdmCtrl::ComputeTxTimingOffset(const CartesianPoint& position, const CartesianPoint& second)
{
    if (!m_ext)
        return -1;
    // 1. The TDMA timing word.
    if (m_ext->GetTdmaTimingWord() == 0)
        return -1;
    // 2. The receive side (symbol rate and product mode are asked, not used).
    m_ext->GetRxSR();
    m_ext->GetProductMode();
    const uint32_t r = m_ext->RxGetGndDelay();
    // 3. The round trips of a mobile remote.
    double d1 = 0.0, d2 = 0.0;
    if (!position.IsZero()) {
        if (!m_mobile)
            return -1;
        d1 = m_mobile->GetPositions(position, second);
        if (d1 < 0)
            return -1;
        d2 = m_mobile->ComputeRoundTripDelay(position, second);
    }
    // 4. In ticks.
    const uint32_t a = SaturatingCast<uint32_t>(d1 * kNcrHz);
    const uint32_t b = SaturatingCast<uint32_t>(d2 * kNcrHz + 0.5);
    // 5., 6. The remainder within the timing modulus (none: no offset).
    const uint32_t x = m_ext->GetTdmaTimingWord();
    const uint32_t y = m_ext->GetTdmaTimingModulus();
    if (y == 0)
        return -1;
    const uint32_t u = (b + y - x) % y;
    m_last_tx_timing = u;
    if (u > kTdmaTimingPeriod)
        return -1;
    // 7. The offset within one period.
    const uint32_t s = r * 27 / 1000 + a + (kTdmaTimingPeriod - u);
    const uint32_t result = kTdmaTimingPeriod - s % kTdmaTimingPeriod;
    return result == kTdmaTimingPeriod ? 0 : static_cast<int>(result);
}

}  // namespace Corvane
