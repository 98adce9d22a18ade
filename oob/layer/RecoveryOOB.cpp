/*
 * Runs a minimal link protocol that keeps the modem trying to acquire the network and passes
 * control traffic on. Start paints the LEDs from the current NCR lock and starts a periodic timer
 * that asks the modem to check its acquisition; the lock and unlock callbacks then repaint the
 * LEDs. Each received packet is first tested for a hub reset order and then goes to the control
 * handler or is released. Two console commands show the counters and the modem state.
 */
#include "oob/layer/RecoveryOOB.h"

#include <cstring>

#include "config/PVDID.h"
#include "console/Command.h"
#include "console/Session.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/String.h"

namespace Corvane {
namespace OOB {

namespace {

const char kName[] = "recovery_oob";
// The top bit is not part of the address: 0xFFFF and 0x7FFF both compare as 0x7FFF.
constexpr uint16_t kAddressMask = 0x7FFF;
// Broadcasts: the address 0x7FFF, or a control code 0x7FFC-0x7FFF, after the address word.
constexpr uint16_t kBroadcastAddress = 0x7FFF;
constexpr uint16_t kBroadcastCode = 0x7FFC;
// The address word is at offset 0 and the control code at offset 2; the message body starts after
// these six bytes.
constexpr uint32_t kLinkHeaderBytes = 6;
constexpr int kResetEventCode = 11;

// Bump picks a counter by its Stat value and not by name, so the rows must stay in the order of
// that enumeration.
const ParamDefinition kStatDefinitions[RecoveryOOB::kStatCount] = {
    {"rx_packets", ParamValue::Integer(0)},
    {"rx_dropped", ParamValue::Integer(0)},
    {"rx_lock_status", ParamValue::Integer(0)},
};

// The texts carry their own line end, so the caller's format string has none.
const char* TxLedText(int value)
{
    switch (value) {
    case kLedOn:
        return "ON\n";
    case kLedError:
        return "ERROR\n";
    case kLedWarning:
        return "Warning\n";
    default:
        return "OFF\n";
    }
}

}  // namespace

RecoveryOOB::RecoveryOOB()
    : Protocol(string(kName)), Timer::Periodic(kName),
      m_stats(kStatCount, m_stat_values, kStatDefinitions), m_did(GetDeviceDIDNumber())
{
    m_stats.Reset();
}

RecoveryOOB::~RecoveryOOB()
{
    // The modem interface may outlive this object, so it must not keep a listener pointer to it.
    if (ExtIntf* ext = GetExt())
        ext->SetListener(nullptr);
}

ExtIntf* RecoveryOOB::GetExt()
{
    // Looked up on each call and not stored, so callers must handle null whenever there is no
    // modem.
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetExtIntf() : nullptr;
}

bool RecoveryOOB::NcrLocked()
{
    ExtIntf* ext = GetExt();
    return ext && ext->GetNcrLockStatus();
}

void RecoveryOOB::Bump(Stat stat)
{
    m_stats.Increment(stat);
}

bool RecoveryOOB::IsResetOrder(const MssgBuf* buf) const
{
    // This check keeps both word reads below inside the buffer and the length subtraction from
    // wrapping round.
    if (buf->m_length < kLinkHeaderBytes)
        return false;
    const uint8_t* data = buf->Data();
    const uint16_t address = LoadBe16(data) & kAddressMask;
    const uint16_t code = LoadBe16(data + 2);
    // Either sign of a broadcast is enough. The code mask drops the low two bits: 0x7FFD becomes
    // 0x7FFC and matches, while 0x7FFB becomes 0x7FF8 and does not.
    if (address != kBroadcastAddress && (code & 0xFFFCu) != kBroadcastCode)
        return false;
    const uint8_t* body = data + kLinkHeaderBytes;
    const uint32_t length = buf->m_length - kLinkHeaderBytes;
    switch (Message::PeekType(body, length)) {
    case PanicMsg::kType: {
        PanicMsg panic;
        // A message that does not decode is no order, and a decoded one must also address this
        // unit's number.
        return panic.Decode(body, length) && panic.Addresses(m_did);
    }
    case ResetMsg::kType: {
        ResetMsg reset;
        return reset.Decode(body, length) && reset.Addresses(m_did);
    }
    default:
        return false;
    }
}

// Returns true in every case, because the buffer is always dealt with here: either the handler
// accepted it or it is released.
bool RecoveryOOB::PushUp(MssgBuf* buf)
{
    if (IsResetOrder(buf)) {
        // The hub's over-the-air reset of this unit (or of every unit); the packet itself is
        // dropped like every broadcast.
        ReportEvent(0, kResetEventCode, "Resetting Modem (OTA Command)");
        // Runs while the buffer is still held; if the callback returns, the packet takes the
        // normal path below.
        m_reset_callback.Invoke();
    }
    const bool control =
        buf->m_length >= 2 && (LoadBe16(buf->Data()) & kAddressMask) == kControlAddress;
    // A handler that returns false has not taken the buffer, which is then released and counted as
    // dropped.
    if (control && m_control_handler && m_control_handler->PushUp(buf)) {
        Bump(kRxPackets);
        return true;
    }
    MssgBuf::Release(buf, kName);
    Bump(kRxDropped);
    return true;
}

void RecoveryOOB::OnTimeout(uint32_t)
{
    if (ExtIntf* ext = GetExt())
        ext->CheckAcqStatus();
}

bool RecoveryOOB::Start(Timer::Manager* manager)
{
    // Read again, since the number may have been set after construction; IsResetOrder compares
    // against it.
    m_did = GetDeviceDIDNumber();
    if (NcrLocked())
        IndicateRxLocked();
    else
        IndicateRxUnlocked();
    SetManager(manager);
    return Timer::Periodic::Start(kAcquisitionPeriodMs);
}

// Receive lock alone is not network membership, so the transmit and network LEDs stay off and the
// network state is a warning.
void RecoveryOOB::IndicateRxLocked()
{
    SetRxLed(kStateOn);
    SetTxLed(kStateOff);
    SetNetworkLed(kStateOff);
    SetNetworkState(kStateWarning);
}

void RecoveryOOB::IndicateRxUnlocked()
{
    SetRxLed(kStateWarning);
    SetTxLed(kStateOff);
    SetNetworkLed(kStateOff);
    // Reported as a fault here, where the locked case reports a state.
    SetNetworkFault(kStateWarning);
}

void RecoveryOOB::OnModemLocked(void*)
{
    IndicateRxLocked();
}

void RecoveryOOB::OnModemUnlocked(void*)
{
    IndicateRxUnlocked();
}

void RecoveryOOB::OobCommand(Writable* out, int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "stats") == 0) {
        m_stats.Command(out, argc - 2, argv + 2);
        return;
    }
    out->Printf("Usage: stats\r\n");
}

void RecoveryOOB::RemoteStateCommand(Writable* out)
{
    out->Printf("Current RecoveryOOB State:-\n");
    ExtIntf* ext = GetExt();
    if (ext) {
        // The modem gives the level in tenths: 125 prints as 12.5.
        out->Printf("  TX Power:         %f dbm\n", ext->GetTxPowerLevel() / 10.0);
        out->Printf("  TX Freq:          %5.6lf Mhz\n", ext->GetTxFrequency() / 1000000.0);
        out->Printf("  FSD:              %d\n", static_cast<int>(ext->GetFsd()));
    }
    // Read before the indications are refreshed below, because both of them switch the transmit
    // LED off.
    out->Printf("  TXer State:       %s", TxLedText(LedGetState(kLedTx)));
    const bool locked = NcrLocked();
    out->Printf("  RXer Lock:   %s\n", locked ? "LOCKED" : "UNLOCKED");
    // The command also repaints the LEDs from the lock just read, so running it changes the
    // indications as well as printing them.
    if (locked)
        IndicateRxLocked();
    else
        IndicateRxUnlocked();
}

int RecoveryOOB::OobHandler(void* context, Console::Session* session, int argc, char** argv)
{
    // A refused command also returns 0, so the return value does not tell the two cases apart.
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    static_cast<RecoveryOOB*>(context)->OobCommand(session, argc, argv);
    return 0;
}

int RecoveryOOB::RemoteStateHandler(void* context, Console::Session* session, int, char**)
{
    static_cast<RecoveryOOB*>(context)->RemoteStateCommand(session);
    return 0;
}

}  // namespace OOB
}  // namespace Corvane
