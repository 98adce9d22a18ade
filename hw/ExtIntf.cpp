/*
 * Connects the board's external interface to the event system. A dispatch table maps each incoming
 * event to a small handler that reads its arguments from the event's data block, calls a
 * collaborator and writes the answer into the same block. Init fills the table, Subscribe records
 * what the interface sends, and Reload builds the calibration and decides whether the antenna
 * control is kept. Calibration, burst control, carrier group and listener may be absent, so the
 * code that uses them tests for them first. The device class at the end creates the interface and
 * hands its pointer to the modem control.
 */
#include "hw/ExtIntf.h"

#include <cstring>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/Options.h"
#include "hw/BCalibration.h"
#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntfLinks.h"
#include "hw/ExtIntfSend.h"
#include "hw/MdmCtrl.h"
#include "hw/RxLevel.h"
#include "hw/RxOnlyMode.h"
#include "hw/TxDisableOwners.h"
#include "hw/TxMuteOwners.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/String.h"
#include "runtime/Writable.h"

namespace Corvane {

using namespace ExtIntfDetail;

namespace {

// Antenna pointing: the transmit IFL 10 MHz settles this long before the PWM mode is read.
constexpr unsigned kPointingSettleMs = 500;

// Events sent to the transmit and receive crypt blocks (their subscriptions name them).
const int kTxCryptEvents[] = {84,  135, 137, 136, 85,  140, 138, 139, 134, 348, 347, 141,
                              143, 142, 144, 145, 147, 344, 146, 345, 149, 150, 152, 151};
const int kRxCryptEvents[] = {437, 438, 439, 440, 441, 83,  82,  442, 443, 70,  436, 11,
                              444, 445, 171, 435, 446, 79,  447, 86,  448, 78,  449, 450,
                              451, 453, 454, 452, 89,  346, 81,  80,  5,   133, 193, 6,
                              209, 164, 169, 170, 199, 210, 7,   195, 194, 213, 148};
// Every other event the interface sends; the listener is looked up.
const int kSentEvents[] = {
    384, 90,  201, 203, 162, 163, 154, 155, 156, 157, 158, 167, 196, 168, 308, 303, 317, 318,
    339, 51,  310, 338, 118, 28,  166, 165, 23,  21,  22,  376, 412, 377, 378, 276, 385, 313,
    59,  60,  299, 46,  42,  302, 414, 48,  222, 67,  36,  35,  350, 316, 66,  47,  300, 301,
    3,   2,   9,   33,  40,  41,  26,  17,  397, 24,  304, 305, 306, 307, 92,  328, 329, 107,
    56,  57,  129, 130, 355, 356, 357, 358, 359, 360, 416, 361, 362, 434, 390, 371, 399, 400,
    401, 402, 238, 239, 413, 97,  415, 455, 191, 108, 314, 122, 368, 1,   39,  16,  309, 327,
    223, 240, 421, 131, 111, 12,  13,  206, 204, 205, 207, 161, 208, 153, 159, 160, 190, 379,
    380, 381, 382, 383, 61,  234, 62,  185, 63,  105, 227, 34,  65,  45,  228, 230, 38,  43,
    44,  431, 10,  8,   386, 235, 296, 295, 236, 25,  294, 323, 49,  197, 229, 19,  292, 27,
    423, 424, 425, 429, 430, 426, 427, 428, 388, 398, 387, 106, 250};

}  // namespace

// The mute owners are created here and not replaced by Reload, so their handlers use them without
// a null test. The antenna control is made for every interface at first, before the options that
// decide its fate are known.
ExtIntf::ExtIntf(BoardCtrl* owner, int device_id, int board_type)
    : Interface(owner, device_id), m_board_type(board_type),
      m_mute_owners(std::make_unique<TxMuteOwners>(this))
{
    m_antenna = MakeAntennaCtrl(this);
}

ExtIntf::~ExtIntf()
{
    MdmCtrl* modem = MdmCtrl::Instance();
    // The pointer is cleared only if it still names this object. If a newer interface has already
    // been set in the modem control, destroying the old one must not unhook it.
    if (modem && modem->GetExtIntf() == this)
        modem->SetExtIntf(nullptr);
}

// Only binds events to handlers; no collaborator is needed yet. The handlers look for calibration,
// burst control and the rest when an event arrives, so Init does not depend on Reload having run.
bool ExtIntf::Init()
{
    m_table.Add(E_Event_TimerTick, &ExtIntf::OnTimerTick);
    m_table.Add(E_Event_GetPointing, &ExtIntf::OnGetPointing);
    m_table.Add(E_Event_SetPointing, &ExtIntf::OnSetPointing);
    m_table.Add(E_Event_NewState, &ExtIntf::OnNewState);
    // Bound to an empty handler, so the event has an entry in the table although there is nothing
    // to do for it.
    m_table.Add(E_Event_DisplayPowerTable, &ExtIntf::OnNothing);
    m_table.Add(E_Event_IsIFL10, &ExtIntf::OnIsIfl10);
    m_table.Add(E_Event_DualClkDriftPPB, &ExtIntf::OnDualClkDrift);
    m_table.Add(E_Event_TxMute, &ExtIntf::OnTxMute);
    m_table.Add(E_Event_TxRegister, &ExtIntf::OnTxRegister);
    m_table.Add(E_Event_TxUnRegister, &ExtIntf::OnTxUnRegister);
    m_table.Add(E_Event_TxUnMute, &ExtIntf::OnTxUnMute);
    m_table.Add(E_Event_GetMuteVal, &ExtIntf::OnGetMuteVal);
    m_table.Add(E_Event_ScpcFrceUnMute, &ExtIntf::OnForceUnmute);
    m_table.Add(E_Event_SetMaxPower, &ExtIntf::OnSetMaxPower);
    // Shares its handler with the event above: both carry a double that becomes the calibration's
    // maximum power.
    m_table.Add(E_Event_SetCalMaxPower, &ExtIntf::OnSetMaxPower);
    m_table.Add(E_Event_ExpectedBtpSeq, &ExtIntf::OnExpectedBtpSeq);
    m_table.Add(E_Event_GetRefClockDAC, &ExtIntf::OnGetRefClockDac);
    m_table.Add(E_Event_ModemIsUnlocked, &ExtIntf::OnModemUnlocked);
    m_table.Add(E_Event_GetTxBndPassCutoffDefFreq, &ExtIntf::OnGetTxCutoffFreq);
    m_table.Add(E_Event_GetTxDC, &ExtIntf::OnGetTxDC);
    m_table.Add(E_Event_GetFreqBndCO, &ExtIntf::OnGetFreqBandCrossover);
    m_table.Add(E_Event_ModemIsLocked, &ExtIntf::OnModemLocked);
    m_table.Add(E_Event_GetInstance_GetTxBndPasFltr, &ExtIntf::OnGetTxBandpassFilter);
    m_table.Add(E_Event_GetOprSnr, &ExtIntf::OnGetOprSnr);
    m_table.Add(E_Event_GetRxPwrDetectType, &ExtIntf::OnGetRxPwrDetectType);
    m_table.Add(E_Event_CptCarrierSupp, &ExtIntf::OnCarrierSuppression);
    m_table.Add(E_Event_CmpPhaseGainImb, &ExtIntf::OnPhaseGainImbalance);
    m_table.Add(E_Event_SetInitAtten, &ExtIntf::OnSetInitAtten);
    m_table.Add(E_Event_SetFreqCal, &ExtIntf::OnSetFreqCal);
    m_table.Add(E_Event_SetTx10MHz, &ExtIntf::OnSetTx10MHz);
    m_table.Add(E_Event_SetTxDC, &ExtIntf::OnNothing);
    m_table.Add(E_Event_ComputeAtten, &ExtIntf::OnComputeAtten);
    m_table.Add(E_Event_10MOn, &ExtIntf::On10MOn);
    m_table.Add(E_Event_ServiceReset, &ExtIntf::OnServiceReset);
    m_table.Add(E_Event_GetFanBoardOption, &ExtIntf::OnGetFanBoardOption);
    m_table.Add(E_Event_AntennaSerialSetDTR, &ExtIntf::OnAntennaSetDtr);
    m_table.Add(E_Event_ComputeRxPower, &ExtIntf::OnComputeRxPower);
    m_table.Add(E_Event_GetModError, &ExtIntf::OnGetModError);
    m_table.Add(E_Event_FndAlcDac, &ExtIntf::OnFindAlcDac);
    m_table.Add(E_Event_SetCalAlgo, &ExtIntf::OnSetCalAlgo);
    m_table.Add(E_Event_IsTxKeyLineCapable, &ExtIntf::OnIsTxKeyLineCapable);
    m_table.Add(E_Event_GetKeyLineStatus, &ExtIntf::OnGetKeyLineStatus);
    m_table.Add(E_Event_SetFrameStartDelay, &ExtIntf::OnSetFrameStartDelay);
    m_table.Add(E_Event_SetBandSelectCutoff, &ExtIntf::OnSetBandSelectCutoff);
    m_table.Add(E_Event_GetFpgaImageName, &ExtIntf::OnGetFpgaImageName);
    m_table.Add(E_Event_GetFpgaVariant, &ExtIntf::OnGetFpgaVariant);
    m_table.Add(E_Event_RequestTxReferenceRestart, &ExtIntf::OnRequestTxReferenceRestart);
    m_table.Add(E_Event_IsNotModel129Or132, &ExtIntf::OnIsNotModel129Or132);
    m_table.Add(E_Event_IsTenMhzCapable, &ExtIntf::OnIsTenMhzCapable);
    m_table.Add(E_Event_HasRxIflOscMux, &ExtIntf::OnHasRxIflOscMux);
    m_table.Add(E_Event_GetRxPwmMode, &ExtIntf::OnGetRxPwmMode);
    m_table.Add(E_Event_GetDemodLockStatus, &ExtIntf::OnGetDemodLockStatus);
    m_table.Add(E_Event_GetRxPowerLevel, &ExtIntf::OnGetRxPowerLevel);
    m_table.Add(E_Event_GetRxSnr, &ExtIntf::OnGetRxSnr);
    m_table.Add(E_Event_ForwardConsolePwmVoltage, &ExtIntf::OnForwardConsolePwmVoltage);
    m_table.Add(E_Event_IsFiftyMhzCapable, &ExtIntf::OnIsFiftyMhzCapable);
    m_table.Add(E_Event_IsModel146, &ExtIntf::OnIsModel146);
    return true;
}

bool ExtIntf::Subscribe()
{
    BoardCtrl* board = GetOwner();
    // Without an owner there is nowhere to record subscriptions, and that is not treated as a
    // failure.
    if (!board)
        return true;
    const int self = GetDeviceId();
    for (int event : kSentEvents)
        board->SubscribeEvent(event, self);
    // This event has several receivers, so each one is named. A lookup by event yields only the
    // first registered listener and would record one of them.
    for (int listener : {DEV_TX_LFC, DEV_RX1_AMBRETT, DEV_RX1_DIAG, DEV_RX1_RXCTRL, DEV_TX_TXCTRL,
                         DEV_TX_SCPCFLL, DEV_COMMON_FAN})
        board->SubscribeEventTo(E_Event_SetMgr, self, listener);
    for (int listener : {DEV_TX_TXCTRL, DEV_RX1_AMBRETT})
        board->SubscribeEventTo(E_Event_GetMgr, self, listener);
    board->SubscribeEventTo(E_Event_RxIsOn, self, DEV_TX_TXCTRL);
    board->SubscribeEventTo(E_Event_SetCmnCtrlFrcTxBndSel, self, DEV_TX_EXPBRD);
    board->SubscribeEventTo(E_Event_GetDemodAgcDacData, self, DEV_RX1_EXPBRD);
    board->SubscribeEventTo(E_Event_GetRefClkDacData, self, DEV_RX1_EXPBRD);
    board->SubscribeEventTo(E_Event_GetNcrRefClkDAC, self, DEV_RX1_RXCTRL);
    for (int event : kTxCryptEvents)
        board->SubscribeEventTo(event, self, DEV_TX_CRYPT);
    for (int event : kRxCryptEvents)
        board->SubscribeEventTo(event, self, DEV_RX1_CRYPT);
    return true;
}

// Returns false when the calibration data or the antenna control cannot be set up. There is no
// rollback: whatever earlier steps replaced stays replaced.
bool ExtIntf::Reload(Options* options)
{
    // 1. A new calibration of the board family, replacing the old one.
    m_calibration.reset();
    // A null result is accepted: the load step below is skipped and the calibration handlers then
    // do nothing. The old object is destroyed first, so the two never exist side by side.
    m_calibration = MakeCalibration(m_board_type);
    if (m_calibration && m_board_type == kZenta)
        PrintLevel(0, "ExtIntf Reload ZentaBoardCalibration new successful>>>>>>>>>\n");
    else if (m_calibration && m_board_type == kPellam)
        PrintLevel(0, "ExtIntf Reload PellamBoardCalibration new successful>>>>>>>>>\n");

    // 2. and 3. The interface's own option and the mute owners'.
    Group* odu = options ? options->GetGroup("ODU") : nullptr;
    GetOptionBool(odu, "odu_enable_dc_console_pointing", &m_dc_console_pointing, false);
    m_mute_owners->Reload(options);

    // 4. The calibration data.
    if (m_calibration && !m_calibration->Load()) {
        PrintLevel(0, "Modem calibration loading failed\n");
        // Leaves before the mobile options are read, so the antenna control stays as it was.
        return false;
    }

    // 5. and 6. The antenna control, kept only for a mobile remote with the Tx handshake.
    Group* mobile = options ? options->GetGroup("MOBILE") : nullptr;
    bool is_mobile = false;
    bool handshake = false;
    GetOptionBool(mobile, "is_mobile", &is_mobile, false);
    // The handshake option counts only on a mobile remote. With is_mobile false it is not even
    // read, and handshake stays false.
    if (is_mobile)
        GetOptionBool(mobile, "tx_handshake_enabled", &handshake, false);
    if (!handshake) {
        // From here on OnAntennaSetDtr finds no antenna control and ignores its event. This is a
        // normal outcome, so Reload succeeds.
        m_antenna.reset();
        return true;
    }
    if (!m_antenna) {
        PrintLevel(0, "AntennaCtrl object failed\n");
        return false;
    }
    // The serial control is created before the antenna control reads its options, and a failure in
    // either step fails the whole reload.
    if (!m_antenna->CreateSerialControl()) {
        PrintLevel(0, "AntennaCtrl Init failed\n");
        return false;
    }
    if (!m_antenna->Reload(options)) {
        PrintLevel(0, "AntennaCtrl Reload failed\n");
        return false;
    }
    return true;
}

bool ExtIntf::HandleEvent(int event, void* data)
{
    return m_table.Dispatch(this, event, data);
}

// ---- The send path ----

bool ExtIntf::Send(int event, int receiver, EventBlock* block)
{
    // The receiver writes its answer into the same block, so callers read results from the block
    // once this returns. A null block sends the event without data.
    return SendEvent(event, receiver, block ? block->Data() : nullptr);
}

// Turns a first-chain device id into the id to send to, or 0 if there is no owner or the board
// lacks that device. With a first id of 20 and an offset of 5, the second chain gives 25 if device
// 25 exists. The senders below take 0 as "no receiver" and give up before building a block.
int ExtIntf::ChainReceiver(int first_chain_id, bool second) const
{
    int id = second ? first_chain_id + kSecondChainOffset : first_chain_id;
    return GetOwner() && GetOwner()->HasDevice(id) ? id : 0;
}

bool ExtIntf::ExportKey(int event, int receiver, uint32_t slot, const uint8_t* key, uint32_t length)
{
    if (!receiver)
        return false;
    EventBlock block;
    block.Set(KeyExport::kKeySlot, slot);
    block.Set(KeyExport::kKey, key);
    block.Set(KeyExport::kLength, length);
    // Success takes both a delivered event and a nonzero result from the receiver; delivery alone
    // does not prove that the key was accepted.
    return Send(event, receiver, &block) && block.Get(KeyExport::kResult) != 0;
}

// The flag has two layouts, a single byte or a full word, and as_byte must match the one the
// receiver of this event reads.
bool ExtIntf::SetKeyValid(int event, int receiver, uint32_t key_id, bool valid, bool as_byte)
{
    if (!receiver)
        return false;
    EventBlock block;
    block.Set(KeyValid::kKeyId, key_id);
    if (as_byte)
        block.Set(KeyValid::kValidByte, uint8_t{valid});
    else
        block.Set(KeyValid::kValidWord, uint32_t{valid});
    return Send(event, receiver, &block) && block.Get(KeyValid::kResult) != 0;
}

// A missing receiver gives 0, so a caller cannot tell that case from a genuine answer of 0.
uint32_t ExtIntf::TwoWordQuery(int event, int receiver, uint32_t first, uint32_t second)
{
    if (!receiver)
        return 0;
    EventBlock block;
    block.Set(TwoWordQuery::kArg0, first);
    block.Set(TwoWordQuery::kArg1, second);
    Send(event, receiver, &block);
    return block.Get(TwoWordQuery::kResult);
}

void ExtIntf::SendManager(int receiver, Timer::Manager* manager)
{
    EventBlock block;
    block.Set(ManagerEvent::kManager, manager);
    Send(E_Event_SetMgr, receiver, &block);
}

// ---- Own handlers ----

void ExtIntf::OnNothing(void*) {}

void ExtIntf::OnTimerTick(void*)
{
    // Ticks are passed on only while pointing is active, so the antenna device hears none before
    // SetPointing has enabled it or after it has been turned off.
    if (m_pointing_active)
        Send(E_Event_AntennaPointerTick, DEV_COMMON_ANTENNA, nullptr);
}

void ExtIntf::OnGetPointing(void* data)
{
    // The braces convert the bool to the slot's one-byte type and would reject a narrowing
    // conversion at compile time. The other yes/no answers below follow the same pattern.
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_pointing_active});
}

void ExtIntf::OnSetPointing(void* data)
{
    SetPointing(EventBlock::Read(data, Slots::kByte0) != 0);
}

// Ends any running session before looking at the request, so calling it with true while pointing
// is active restarts pointing. Switching on blocks the caller for at least the settling time.
void ExtIntf::SetPointing(bool on)
{
    BoardCtrl* board = GetOwner();
    if (m_pointing_active) {
        if (board)
            board->EnableAntennaPointer(false);
        m_pointing_active = false;
    }
    // Switching off ends here; the 10 MHz and DC settings are left as they are.
    if (!on || !board)
        return;
    SetTxIfl10MHz(false);
    WaitMilliseconds(kPointingSettleMs);
    // The transmit DC stays untouched in just one case: PWM mode is off and the console pointing
    // option is set. With PWM mode on, or with the option clear, the DC is switched off. The mode
    // is read only after the 10 MHz has been switched off and has settled.
    if (GetPwmMode() || !m_dc_console_pointing)
        SetTxIflDC(false);
    // Takes over the board's answer, so a refused enable leaves the state inactive and timer ticks
    // are not forwarded.
    m_pointing_active = board->EnableAntennaPointer(true);
    // The antenna device gets its timer manager after it is enabled and before the pointer is
    // activated.
    SendManager(DEV_COMMON_ANTENNA, GetTxManager());
    board->ActivateAntennaPointer();
}

// With skip set the call has no effect at all, not even ending a session that is running.
void ExtIntf::SetAntennaPointing(bool on, bool skip)
{
    if (!skip)
        SetPointing(on);
}

// A nonzero byte enters receive-only mode and zero leaves it. Both calls have to name the same
// owner, so that leaving gives up the claim that entering made.
void ExtIntf::OnNewState(void* data)
{
    if (EventBlock::Read(data, Slots::kByte0))
        RxOnlyMode::Instance().Enter(RXONLY_OWNER_MODEM_CONTROL);
    else
        RxOnlyMode::Instance().Leave(RXONLY_OWNER_MODEM_CONTROL);
}

void ExtIntf::OnIsIfl10(void* data)
{
    bool on = GetTxIfl10MHz();
    EventBlock::Write(data, Ifl10Event::kHandled, uint8_t{1});
    EventBlock::Write(data, Ifl10Event::kState, uint8_t{on});
}

void ExtIntf::On10MOn(void* data)
{
    // The wanted state travels in byte 8 here, while event 376 carries its flag in byte 0:
    // the receive outdoor unit gets a block of its own layout.
    EventBlock block;
    block.Set(Slots::kByte0, EventBlock::Read(data, Ifl10Event::kState));
    Send(E_Event_SetTxIfl10MHz, DEV_RX1_ODU, &block);
    // The flag goes into the sender's own block, not the forwarded one, and is set whatever became
    // of the forwarded event.
    EventBlock::Write(data, Ifl10Event::kHandled, uint8_t{1});
}

void ExtIntf::OnDualClkDrift(void* data)
{
    if (m_carrier_group)
        m_carrier_group->SetFllOffset(EventBlock::Read(data, Slots::kInt0));
}

void ExtIntf::OnTxMute(void* data)
{
    m_mute_owners->Mute(EventBlock::Read(data, Slots::kWord0));
}

// Hands the sender an owner value in the first word of its block. The sender passes that word back
// in the mute, unmute and unregister events, so it has to keep it for as long as it takes part in
// muting.
void ExtIntf::OnTxRegister(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_mute_owners->AllocateOwner());
}

void ExtIntf::OnTxUnRegister(void* data)
{
    m_mute_owners->FreeOwner(EventBlock::Read(data, Slots::kWord0));
}

void ExtIntf::OnTxUnMute(void* data)
{
    m_mute_owners->Unmute(EventBlock::Read(data, Slots::kWord0));
}

void ExtIntf::OnGetMuteVal(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_mute_owners->GetMask());
}

// Resets the mask of all mute owners at once instead of releasing one owner. The separate
// transmit-disable mask, which IsTxMuted also consults, is not touched.
void ExtIntf::OnForceUnmute(void*)
{
    m_mute_owners->ResetMask();
}

void ExtIntf::OnSetMaxPower(void* data)
{
    if (m_calibration)
        m_calibration->SetMaxPower(EventBlock::Read(data, DoubleArg::kValue));
}

void ExtIntf::OnSetCalAlgo(void* data)
{
    // The event carries its switch as a double: exactly 0.0 means false, and other values such as
    // 1.0 mean true.
    if (m_calibration)
        m_calibration->SetCalAlgo(EventBlock::Read(data, DoubleArg::kValue) != 0.0);
}

void ExtIntf::OnExpectedBtpSeq(void* data)
{
    // Without burst control the block is not written, so the sender reads back whatever it put
    // there. The other guarded queries behave the same way, so senders should preset a default.
    if (m_burst)
        EventBlock::Write(data, Slots::kWord0, m_burst->GetUnavailableBtpCount());
}

void ExtIntf::OnGetRefClockDac(void* data)
{
    if (m_calibration)
        EventBlock::Write(data, Slots::kHalf0, m_calibration->GetRefClockDac());
}

void ExtIntf::OnModemUnlocked(void* data)
{
    if (m_listener)
        m_listener->OnModemUnlocked(data);
}

void ExtIntf::OnModemLocked(void* data)
{
    if (m_listener)
        m_listener->OnModemLocked(data);
}

void ExtIntf::OnGetTxCutoffFreq(void* data)
{
    EventBlock::Write(data, Slots::kWord0, GetModelMaxFrequency());
}

void ExtIntf::OnGetTxDC(void* data)
{
    // The sender's block is passed on unchanged, so the outdoor unit writes its answer straight
    // into it. This works because both events use the same layout, unlike On10MOn, which has to
    // translate.
    SendEvent(E_Event_GetTxIflDC, DEV_TX_ODU, data);
}

void ExtIntf::OnGetFreqBandCrossover(void* data)
{
    if (m_calibration)
        EventBlock::Write(data, Slots::kInt0, int32_t{m_calibration->GetFreqBandCrossover()});
}

void ExtIntf::OnGetTxBandpassFilter(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{HasTxBandpassFilter()});
}

void ExtIntf::OnGetOprSnr(void* data)
{
    EventBlock::Write(data, OprSnrEvent::kResult,
                      GetModelTableValue(EventBlock::Read(data, OprSnrEvent::kIndex)));
}

void ExtIntf::OnGetRxPwrDetectType(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{HasRxPowerDetect(GetBoardInfo())});
}

// The board type decides the block layout. Zenta has its own frequency slot, a band flag and
// 32-bit results; the other boards use a plain frequency and 16-bit results.
void ExtIntf::OnCarrierSuppression(void* data)
{
    if (!m_calibration)
        return;
    if (m_board_type == kZenta) {
        int q = 0;
        int i = 0;
        m_calibration->ComputeCarrierSuppression(
            EventBlock::Read(data, CarrierSuppEvent::kBandedFrequency), &q, &i,
            EventBlock::Read(data, CarrierSuppEvent::kBand) != 0);
        EventBlock::Write(data, CarrierSuppEvent::kBandedQ, int32_t{q});
        EventBlock::Write(data, CarrierSuppEvent::kBandedI, int32_t{i});
    } else {
        // The pointer types select the overload: short here, int for Zenta. Changing the type of
        // these locals would change which calculation is called.
        short q = 0;
        short i = 0;
        m_calibration->ComputeCarrierSuppression(
            EventBlock::Read(data, CarrierSuppEvent::kFrequency), &q, &i);
        EventBlock::Write(data, CarrierSuppEvent::kQ, int16_t{q});
        EventBlock::Write(data, CarrierSuppEvent::kI, int16_t{i});
    }
}

void ExtIntf::OnPhaseGainImbalance(void* data)
{
    if (!m_calibration)
        return;
    int phase = 0;
    int gain = 0;
    m_calibration->ComputePhaseGainImbalance(EventBlock::Read(data, PhaseGainEvent::kFrequency),
                                             &phase, &gain);
    EventBlock::Write(data, PhaseGainEvent::kPhase, int32_t{phase});
    EventBlock::Write(data, PhaseGainEvent::kGain, int32_t{gain});
}

void ExtIntf::OnSetInitAtten(void* data)
{
    if (m_calibration)
        m_calibration->SetInitAtten(EventBlock::Read(data, Slots::kInt0));
}

void ExtIntf::OnSetFreqCal(void* data)
{
    SetFrequencyCal(data);
}

// Works out the calibration for one frequency at the current transmit power and writes it back
// into the block. The band select comes first because both the ALC calculation and the burst
// parameters depend on it. It falls back to zeros when there is no calibration.
void ExtIntf::SetFrequencyCal(void* data)
{
    uint32_t frequency = EventBlock::Read(data, FreqCalEvent::kFrequency);
    double power = GetTxPower();

    // The band select: the calibration's crossover, else the assembly part number.
    bool band_select = true;
    int crossover = 0;
    if (m_calibration) {
        crossover = m_calibration->GetFreqBandCrossover();
        PrintLevel(3, "crossover %d\n", crossover);
    }
    // The test for a positive value also protects the cast, which would turn a negative crossover
    // into a huge unsigned number. A frequency equal to the crossover counts as the high band:
    // with 1400000000, that frequency gives true and 1399999999 gives false.
    if (crossover > 0) {
        band_select = frequency >= static_cast<uint32_t>(crossover);
    } else {
        const char* part = GetAssemblyPartNumber();
        // Without a usable crossover the part number sets the limit: 1.65 GHz and up is the high
        // band for the first pattern, 1.4 GHz and up for the other two. The first match wins, and
        // a part that matches none keeps band_select true at every frequency.
        if (strstr(part, "0039"))
            band_select = frequency > 1649999999u;
        else if (strstr(part, "0920") || strstr(part, "0731"))
            band_select = frequency > 1399999999u;
    }

    int alc_dac = 0;
    int atten = 0;
    if (m_calibration)
        m_calibration->ComputeAlcAtten(frequency, power, &alc_dac, &atten, false, band_select);
    // The zeros matter: GetBurstCalibrationParams leaves its outputs alone when the board is
    // unknown or the calibration is missing, and these values are written to the block either way.
    int16_t i = 0, q = 0, phase = 0, gain = 0;
    GetBurstCalibrationParams(frequency, band_select, &i, &q, &phase, &gain);
    PrintLevel(3,
               "SetFrequencyCal Freq %d and Power %f\nband_select:%d\n alcdac:%d\n atten:%d\n "
               "i:%d\n q:%d\n phase:%d\n gain:%d\n",
               static_cast<int>(frequency), power, band_select ? 1 : 0, alc_dac, atten, i, q, phase,
               gain);
    // On Zenta the computed ALC value is only logged here, not applied.
    if (m_board_type != kZenta)
        SetAlcdac(static_cast<uint32_t>(alc_dac));
    EventBlock::Write(data, FreqCalEvent::kQ, q);
    EventBlock::Write(data, FreqCalEvent::kI, i);
    EventBlock::Write(data, FreqCalEvent::kGain, gain);
    EventBlock::Write(data, FreqCalEvent::kPhase, phase);
    EventBlock::Write(data, FreqCalEvent::kBandSelect, uint8_t{band_select});
}

void ExtIntf::OnSetTx10MHz(void*)
{
    SetTxIfl10MHz(false);
}

// Each board type has its own block layout and its own ComputeAtten overload. Zenta adds the hold
// and high-band flags, Pellam takes only frequency, power and modulation code, and Ostro reads its
// frequency as a double. Without calibration, or on another board type, the block is left
// unwritten.
void ExtIntf::OnComputeAtten(void* data)
{
    if (!m_calibration)
        return;
    double power = EventBlock::Read(data, ComputeAttenEvent::kPower);
    int mod_code = EventBlock::Read(data, ComputeAttenEvent::kModCode);
    int first = 0;
    int second = 0;
    if (m_board_type == kZenta) {
        m_calibration->ComputeAtten(
            EventBlock::Read(data, ComputeAttenEvent::kFrequency), power, &first, &second,
            EventBlock::Read(data, ComputeAttenEvent::kHoldAlc) != 0,
            EventBlock::Read(data, ComputeAttenEvent::kHighBand) != 0, mod_code);
    } else if (m_board_type == kPellam) {
        m_calibration->ComputeAtten(EventBlock::Read(data, ComputeAttenEvent::kFrequency), power,
                                    &first, &second, mod_code);
    } else if (m_board_type == kOstro) {
        // Ostro's second result is a bool rather than an int. It has its own slot, so this branch
        // writes its results itself and returns before the shared writes below.
        bool half_step = false;
        m_calibration->ComputeAtten(EventBlock::Read(data, ComputeAttenEvent::kFrequencyDouble),
                                    power, &first, &half_step, mod_code,
                                    EventBlock::Read(data, ComputeAttenEvent::kBand));
        EventBlock::Write(data, ComputeAttenEvent::kFirst, int32_t{first});
        EventBlock::Write(data, ComputeAttenEvent::kHalfStep, uint8_t{half_step});
        return;
    } else {
        return;
    }
    EventBlock::Write(data, ComputeAttenEvent::kFirst, int32_t{first});
    EventBlock::Write(data, ComputeAttenEvent::kSecond, int32_t{second});
}

void ExtIntf::OnServiceReset(void* data)
{
    // The hook is optional; the event is ignored until one has been installed.
    if (ServiceLevelResetHook hook = GetServiceLevelResetHook())
        hook(EventBlock::Read(data, ManagerEvent::kManager));
}

void ExtIntf::OnGetFanBoardOption(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{ModelHasOption241()});
}

void ExtIntf::OnAntennaSetDtr(void* data)
{
    if (m_antenna)
        m_antenna->SetHandshake(EventBlock::Read(data, Slots::kByte0));
}

void ExtIntf::OnComputeRxPower(void* data)
{
    // Only the low 16 bits of the level take part, so 0x12345 would be treated as 0x2345. The
    // computed power is then narrowed to the float that the slot holds.
    const uint16_t level = static_cast<uint16_t>(EventBlock::Read(data, RxPowerEvent::kLevel));
    EventBlock::Write(data, RxPowerEvent::kPower,
                      static_cast<float>(
                          RxLevelToPower(level, EventBlock::Read(data, RxPowerEvent::kFrequency))));
}

void ExtIntf::OnGetModError(void* data)
{
    if (m_calibration)
        EventBlock::Write(
            data, ModErrorEvent::kResult,
            double{m_calibration->GetModError(EventBlock::Read(data, ModErrorEvent::kModCode))});
}

void ExtIntf::OnFindAlcDac(void* data)
{
    if (m_calibration)
        EventBlock::Write(data, FindAlcDacEvent::kResult,
                          int32_t{m_calibration->FindAlcDac(
                              EventBlock::Read(data, FindAlcDacEvent::kFrequency),
                              EventBlock::Read(data, FindAlcDacEvent::kHighBand) != 0)});
}

void ExtIntf::OnIsTxKeyLineCapable(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{IsTxKeyLineCapable()});
}

void ExtIntf::OnGetKeyLineStatus(void* data)
{
    if (m_burst)
        EventBlock::Write(data, Slots::kByte0, m_burst->GetKeyLineStatus());
}

void ExtIntf::OnSetFrameStartDelay(void* data)
{
    if (m_burst)
        m_burst->SetFrameStartDelay(EventBlock::Read(data, Slots::kWord0));
}

void ExtIntf::OnSetBandSelectCutoff(void* data)
{
    if (m_burst)
        m_burst->SetBandSelectCutoff(EventBlock::Read(data, Slots::kWord0));
}

void ExtIntf::OnGetFpgaImageName(void* data)
{
    // The block carries a pointer to the sender's string, which is filled in place, so the string
    // must outlive the event. A null pointer is skipped.
    if (string* name = EventBlock::Read(data, StringEvent::kString))
        GetFpgaImageName(*name, GetBoardInfo());
}

void ExtIntf::OnGetFpgaVariant(void* data)
{
    EventBlock::Write(data, Slots::kInt0, int32_t{GetGxFpgaVariant(GetBoardInfo())});
}

void ExtIntf::OnRequestTxReferenceRestart(void*)
{
    Send(E_Event_RestartTxReference, DEV_RX1_ODU, nullptr);
}

void ExtIntf::OnIsNotModel129Or132(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{IsNotModel129Or132()});
}

void ExtIntf::OnIsTenMhzCapable(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{IsTenMhzCapable(GetBoardInfo())});
}

void ExtIntf::OnHasRxIflOscMux(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{HasRxIflOscMux(GetBoardInfo())});
}

void ExtIntf::OnGetRxPwmMode(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{GetPwmMode()});
}

void ExtIntf::OnGetDemodLockStatus(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{GetDemodLockStatus(false)});
}

void ExtIntf::OnGetRxPowerLevel(void* data)
{
    EventBlock::Write(data, RxReadingEvent::kValue, GetRxPower(false));
}

void ExtIntf::OnGetRxSnr(void* data)
{
    EventBlock::Write(data, RxReadingEvent::kValue, GetSnr(false));
}

void ExtIntf::OnForwardConsolePwmVoltage(void* data)
{
    SetConsolePwmVoltage(EventBlock::Read(data, Slots::kWord0));
}

void ExtIntf::OnIsFiftyMhzCapable(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{HasFiftyMhzOnModel146(GetBoardInfo())});
}

void ExtIntf::OnIsModel146(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{IsModel146()});
}

// ---- Direct operations ----

bool ExtIntf::HasAlc() const
{
    return IsAlcCapable();
}

bool ExtIntf::HasTxBandpassFilter() const
{
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no arguments, and hides the free function.
    return Corvane::HasTxBandpassFilter(GetBoardInfo());
}

bool ExtIntf::IsTxKeyLineCapable() const
{
    return IsModel132Or146();
}

int ExtIntf::GetProductMode() const
{
    return GetOwner() ? GetOwner()->GetProductMode() : kProductModeDefault;
}

int ExtIntf::GetUpstreamMode() const
{
    // An interface without an owner counts as TDMA, which also lets IsTxMutedForFll go on to ask
    // the carrier group.
    return GetOwner() ? GetOwner()->GetUpstreamMode() : kUpstreamTdma;
}

// Asks the device that holds the value, and which device that is depends on the board.
// OnGetRefClockDac answers from the calibration instead, so the two are separate sources. Other
// board types give 0.
uint32_t ExtIntf::GetRefClockDac()
{
    if (m_board_type == kZenta)
        return Ask(E_Event_GetRefClkDacData, DEV_RX1_EXPBRD, Slots::kWord0);
    if (m_board_type == kPellam)
        return Ask(E_Event_GetNcrRefClkDAC, DEV_RX1_RXCTRL, Slots::kWord0);
    return 0;
}

bool ExtIntf::IsTxMuted() const
{
    // Two independent mechanisms can silence the transmitter, the mute owners and the disable
    // mask, and either one is enough. IsTxDisabledByOwner looks at the mask alone.
    return m_mute_owners->IsMuted() || GetTxDisableMask() != 0;
}

bool ExtIntf::IsTxDisabledByOwner() const
{
    return GetTxDisableMask() != 0;
}

bool ExtIntf::IsTxMutedForFll() const
{
    // The FLL mute counts only in TDMA upstream mode; in other modes the answer is false whatever
    // state the group is in.
    return GetUpstreamMode() == kUpstreamTdma && m_carrier_group &&
           m_carrier_group->IsTxMutedForFll();
}

bool ExtIntf::SetReferenceCarrierPower(float power)
{
    return m_carrier_group && m_carrier_group->SetReferenceCarrierPower(power);
}

void ExtIntf::SetUcpFrequencyOffset(int32_t offset)
{
    if (m_carrier_group)
        m_carrier_group->SetUcpFrequencyOffset(offset);
}

uint32_t ExtIntf::ApplyUcpPowerCorrection(float power_tenths, int32_t frequency_offset,
                                          int32_t timing_offset, uint32_t nominal_carrier_id)
{
    return m_carrier_group ? m_carrier_group->ApplyUcpCorrection(power_tenths, frequency_offset,
                                                                 timing_offset, nominal_carrier_id)
                           : 0;
}

// The group takes the same values in another order, with the carrier id first and the power
// second. The power changes type but not scale: 15 tenths is passed on as 15.0, not 1.5.
uint32_t ExtIntf::ApplyCarrierCorrection(int32_t frequency_offset, int16_t power_tenths,
                                         uint32_t timing, uint16_t carrier_id)
{
    return m_carrier_group
               ? m_carrier_group->ApplyCarrierCorrection(
                     carrier_id, static_cast<float>(power_tenths), frequency_offset, timing)
               : 0;
}

uint8_t ExtIntf::GetCarrierGroupRounded() const
{
    return m_carrier_group ? m_carrier_group->GetPowerHeadroom() : 0;
}

// Writes the four outputs only when the board is known and a calibration is loaded, so callers
// have to initialise them. An unknown board is logged, a missing calibration is not. The flag
// matters only on Zenta. All results end up as 16-bit values.
void ExtIntf::GetBurstCalibrationParams(uint32_t frequency, bool flag, int16_t* i, int16_t* q,
                                        int16_t* phase, int16_t* gain)
{
    if (m_board_type != kZenta && m_board_type != kPellam && m_board_type != kOstro) {
        PrintLevel(0, "ExtIntf::GetBurstCalibrationParams: Platform Unknown \n");
        return;
    }
    if (!m_calibration)
        return;
    int p = 0;
    int g = 0;
    if (m_board_type == kZenta) {
        int qi = 0;
        int ii = 0;
        m_calibration->ComputeCarrierSuppression(frequency, &qi, &ii, flag);
        *q = static_cast<int16_t>(qi);
        *i = static_cast<int16_t>(ii);
    } else {
        // Short locals pick the overload without a band flag, as in OnCarrierSuppression.
        short qs = 0;
        short is = 0;
        m_calibration->ComputeCarrierSuppression(frequency, &qs, &is);
        *q = qs;
        *i = is;
    }
    m_calibration->ComputePhaseGainImbalance(frequency, &p, &g);
    *phase = static_cast<int16_t>(p);
    *gain = static_cast<int16_t>(g);
}

// Uses the overload that OnComputeAtten reserves for Pellam, but without checking the board type.
// Both outputs keep their old values if there is no calibration.
void ExtIntf::GetCalibrationPowerWords(uint32_t frequency, double power, int* atten1, int* atten2,
                                       int mod_code)
{
    if (m_calibration)
        m_calibration->ComputeAtten(frequency, power, atten1, atten2, mod_code);
}

float ExtIntf::InterpolateFloatAtFrequency(uint32_t frequency, bool high_band)
{
    if (m_board_type != kZenta || !m_calibration)
        return 0.0f;
    return m_calibration->InterpolateFloatAtFrequency(frequency, high_band);
}

void ExtIntf::GetBracketingValues(uint32_t frequency, bool high_band, int* max, int* min)
{
    // On other boards, or without calibration, max and min are not written, so the caller must set
    // them beforehand.
    if (m_board_type == kZenta && m_calibration)
        m_calibration->GetBracketingValues(frequency, high_band, max, min);
}

// The flag has a second role as the fallback: when no lookup is possible it is returned unchanged
// and out is not written.
int ExtIntf::LookupPowerSetting(uint32_t frequency, int power, int flag, int* out, bool high_band)
{
    if (m_board_type != kZenta || !m_calibration)
        return flag;
    int result = m_calibration->LookupPowerSetting(frequency, high_band, power, flag);
    // The result is returned as well, so callers that do not need the copy may pass null.
    if (out)
        *out = result;
    return result;
}

// Zenta only; elsewhere the answer is 0, which looks the same as an interpolated 0. The
// calibration expects the selector before the band flag, the reverse of this signature.
int ExtIntf::InterpolateAtFrequency(uint32_t frequency, bool high_band, int selector)
{
    if (m_board_type != kZenta || !m_calibration)
        return 0;
    return m_calibration->InterpolateAtFrequency(frequency, selector, high_band);
}

void ExtIntf::PrintCalibration(Writable& out)
{
    if (m_calibration) {
        std::string text = m_calibration->Print();
        out.Puts(text.c_str());
    }
}

void ExtIntf::SetBurstCtrlLink(SiParser* parser)
{
    // This and the burst operations that follow are passed straight to the burst control. Without
    // one, the commands are dropped silently and the queries return false or 0.
    if (m_burst)
        m_burst->SetSiParser(parser);
}

void ExtIntf::ClearBurstTables()
{
    if (m_burst)
        m_burst->ClearBurstTables();
}

void ExtIntf::ConfigureBurst(uint32_t position, uint32_t kind, uint64_t time, uint16_t carrier_id,
                             uint16_t flags)
{
    if (m_burst)
        m_burst->ConfigureBurst(position, kind, time, carrier_id, flags);
}

bool ExtIntf::ScheduleBursts(const BurstSchedule& frame)
{
    // False can mean either that there is no burst control or that it turned the frame down.
    return m_burst && m_burst->ScheduleBursts(frame);
}

uint8_t ExtIntf::GetCarrierPowerFlag(uint32_t carrier_id)
{
    return m_burst && m_burst->GetCarrierPowerFlag(carrier_id) ? 1 : 0;
}

void ExtIntf::SetBurstCallback(CallbackBuffer1<uint32_t>* callback)
{
    if (m_burst)
        m_burst->SetFrameRelayTarget(callback);
}

void ExtIntf::SetSBFreqOffset(int32_t offset, uint32_t inroute, uint32_t index)
{
    if (m_burst)
        m_burst->SetSBFreqOffset(offset, inroute, index);
}

void ExtIntf::ResetBurstCounter()
{
    if (m_burst)
        m_burst->ResetBurstCounter();
}

void ExtIntf::MarkBurstCtrlChanged()
{
    if (m_burst)
        m_burst->MarkChanged();
}

bool ExtIntf::TakeBurstCtrlEvent()
{
    return m_burst && m_burst->TakeEvent() != 0;
}

void ExtIntf::SetBurstFreqWord(uint32_t carrier, uint32_t index, uint32_t word)
{
    if (m_burst)
        m_burst->SetBurstFreqWord(carrier, index, word);
}

void ExtIntf::ProcessAcqResult(const uint8_t* buffer, uint32_t length)
{
    if (m_burst)
        m_burst->ProcessAcqResult(buffer, length);
}

uint8_t ExtIntf::GetBurstTableFlag()
{
    return m_burst ? m_burst->GetBurstTableFlag() : 0;
}

// ---- ExtDevice ----

bool ExtDevice::Start()
{
    // Starts nothing itself; it only confirms that both the options and the control are present.
    return GetOptions() && GetControl();
}

// The modem control gets a raw pointer while ownership goes to the caller. The pointer remains
// valid after the return, because handing over a unique_ptr does not move the object, and the
// ExtIntf destructor withdraws it at the end. If there is no modem control yet, nothing is set and
// the interface is still returned.
std::unique_ptr<Interface> ExtDevice::MakeControl()
{
    auto ext = std::make_unique<ExtIntf>(GetOwner(), GetDeviceId(), GetBoardType());
    if (MdmCtrl* modem = MdmCtrl::Instance())
        modem->SetExtIntf(ext.get());
    return ext;
}

}  // namespace Corvane
