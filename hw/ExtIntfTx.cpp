// ExtIntf's transmit-side event operations: each one device event to one block.
#include "config/BoardIdentity.h"
#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntfLinks.h"
#include "hw/ExtIntfSend.h"
#include "hw/Leds.h"
#include "hw/TxMuteOwners.h"
#include "runtime/Saturate.h"

namespace Corvane {

using namespace Slots;
using namespace ExtIntfDetail;

namespace {

constexpr int kTx = DEV_TX_TXCTRL;
constexpr int kTxCrypt = DEV_TX_CRYPT;
constexpr int kTxOdu = DEV_TX_ODU;

}  // namespace

bool ExtIntf::GetTxExternalDisable()
{
    return Ask(E_Event_GetTxExternalDisable, kTxOdu, kByte0) != 0;
}
void ExtIntf::TxOff()
{
    Send(E_Event_TxOff, kTx, nullptr);
}
void ExtIntf::TxOn()
{
    Send(E_Event_TxOn, kTx, nullptr);
}

int16_t ExtIntf::GetTxPowerLevel()
{
    return SaturatingCast<int16_t>(Ask(E_Event_GetPwrLvl, kTx, kDouble0));
}

bool ExtIntf::ExportTxAccKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length)
{
    return ExportKey(E_Event_SetExportAccKeyToFirmware, kTxCrypt, slot, key, length);
}

bool ExtIntf::SetTxActiveKeyValid(uint32_t v)
{
    return Exchange(E_Event_SetActiveKeyValid, kTxCrypt, kWord0, v, kByte0) != 0;
}
bool ExtIntf::SetTxActiveAccKeyValid(uint32_t v)
{
    return Exchange(E_Event_SetActiveAccKeyValid, kTxCrypt, kWord0, v, kByte0) != 0;
}
bool ExtIntf::SetTxActiveAccKeyId(uint32_t v)
{
    return Exchange(E_Event_SetActiveAccKeyId, kTxCrypt, kWord0, v, kByte0) != 0;
}
uint32_t ExtIntf::GetTxEncFlag()
{
    return Ask(E_Event_GetTxEncFlag, kTxCrypt, kWord0);
}
uint32_t ExtIntf::GetTxActiveKeyId()
{
    return Ask(E_Event_GetActiveKeyId, kTxCrypt, kWord0);
}
bool ExtIntf::SetTxIvSeed(uint32_t v)
{
    return Exchange(E_Event_SetIVSeed, kTxCrypt, kWord0, v, kByte0) != 0;
}
uint32_t ExtIntf::GetTxIvSeedValid()
{
    return Ask(E_Event_GetIVSeedValid, kTxCrypt, kWord0);
}
bool ExtIntf::SetTxActiveKeyId(uint32_t v)
{
    return Exchange(E_Event_SetActiveKeyId, kTxCrypt, kWord0, v, kByte0) != 0;
}

bool ExtIntf::ExportTxKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length)
{
    return ExportKey(E_Event_SetTxExportKeyToFw, kTxCrypt, slot, key, length);
}

bool ExtIntf::SetTxEncFlag(bool on)
{
    return Exchange(E_Event_SetTxEncFlag, kTxCrypt, kByte0, Flag(on), kByte0) != 0;
}
bool ExtIntf::IsSetCW()
{
    return Ask(E_Event_IsSetCW, kTx, kByte0) != 0;
}
bool ExtIntf::IsSetPN()
{
    return Ask(E_Event_IsSetPN, kTx, kByte0) != 0;
}
bool ExtIntf::GetTxCliEnabled()
{
    return Ask(E_Event_GetTxCLIEna, kTx, kByte0) != 0;
}
void ExtIntf::SetTxCliEnabled(bool on)
{
    Tell(E_Event_SetTxCLIEna, kTx, kByte0, Flag(on));
}
bool ExtIntf::GetTxMobileMuteEnabled()
{
    return Ask(E_Event_GetTxMobileMuteEna, kTx, kByte0) != 0;
}
void ExtIntf::SetTxMobileMuteEnabled(bool on)
{
    Tell(E_Event_SetTxMobileMuteEna, kTx, kByte0, Flag(on));
}
bool ExtIntf::GetTxCliMobileMuteEnabled()
{
    return Ask(E_Event_GetTxCLIMobileMuteEna, kTx, kByte0) != 0;
}
void ExtIntf::SetMetricData(uint16_t v)
{
    Tell(E_Event_SetMetricData, kTx, kWord0, uint32_t{v});
}
void ExtIntf::SetTxFrequency(uint32_t hz)
{
    Tell(E_Event_SetTxFreq, kTx, kWord0, hz);
}

void ExtIntf::SetTxPowerLevel(double power, bool flag)
{
    EventBlock block;
    block.Set(PowerLevelEvent::kPower, power);
    block.Set(PowerLevelEvent::kFlag, Flag(flag));
    Send(E_Event_SetPwrLvl, kTx, &block);
}

bool ExtIntf::IsLfoAvailable()
{
    return Ask(E_Event_ScpcGtLFOAvbility, DEV_TX_LFO, kByte0) != 0;
}
bool ExtIntf::ScpcGetFreqOcs()
{
    return Ask(E_Event_ScpcGetFreqOCS, kTx, kByte0) != 0;
}
void ExtIntf::SetScpcMaxPower(double power)
{
    Tell(E_Event_ScpcSetMxmPwr, kTx, kDouble0, power);
}
void ExtIntf::SetScpcFreqStepAmount(uint16_t v)
{
    Tell(E_Event_SetFrqStpAmt, kTx, kWord0, uint32_t{v});
}

bool ExtIntf::ScpcSetFreqCorrection(uint16_t first, uint16_t second)
{
    EventBlock block;
    block.Set(FreqCorrectionEvent::kFirst, uint32_t{first});
    block.Set(FreqCorrectionEvent::kSecond, uint32_t{second});
    Send(E_Event_ScpcSetFrqCrr, kTx, &block);
    return block.Get(FreqCorrectionEvent::kResult) != 0;
}

bool ExtIntf::IsSpectrumInverted()
{
    return Ask(E_Event_IsSpecInv, kTx, kByte0) != 0;
}
bool ExtIntf::ScpcGetPowerOcs()
{
    return Ask(E_Event_ScpcGetPwrOCS, kTx, kByte0) != 0;
}

void ExtIntf::ScpcSetPowerCorrection(double value, uint16_t first, uint16_t second)
{
    EventBlock block;
    block.Set(PowerCorrectionEvent::kValue, value);
    block.Set(PowerCorrectionEvent::kFirst, uint32_t{first});
    block.Set(PowerCorrectionEvent::kSecond, uint32_t{second});
    Send(E_Event_ScpcSetPwrCrr, kTx, &block);
}

void ExtIntf::SetForceTxBandSelect(double value)
{
    if (m_board_type == kZenta)
        Tell(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD, kWord0, uint32_t{value != 0.0});
}

void ExtIntf::AdjustFsd(uint32_t v)
{
    Tell(E_Event_AdjFSD, kTx, kWord0, v);
}
void ExtIntf::SetCW()
{
    Send(E_Event_SetCW, kTx, nullptr);
}
void ExtIntf::SetBER()
{
    Send(E_Event_SetBER, kTx, nullptr);
}
void ExtIntf::UnsetBER()
{
    Send(E_Event_UnsetBER, kTx, nullptr);
}
void ExtIntf::UnsetCW()
{
    Send(E_Event_UnsetCW, kTx, nullptr);
}
bool ExtIntf::IsFreqPowerInitDone()
{
    return Ask(E_Event_IsFreqPwrInitDone, kTx, kByte0) != 0;
}
void ExtIntf::SetTxIfl10MHz(bool on)
{
    Tell(E_Event_SetTxIfl10MHz, kTxOdu, kByte0, Flag(on));
}
void ExtIntf::SetTx27MHzTone(uint32_t command)
{
    Tell(E_Event_SetTx27MHzTone, kTxOdu, kWord0, command);
}
void ExtIntf::SetTxIflDC(bool on)
{
    Tell(E_Event_SetTxIflDC, kTxOdu, kByte0, Flag(on));
}
bool ExtIntf::GetTxIflDC()
{
    return Ask(E_Event_GetTxIflDC, kTxOdu, kByte0) != 0;
}

bool ExtIntf::CheckTxDCCurrent()
{
    if (!GetTxIflDC())
        return true;
    return Ask(E_Event_GetTxDCCurrent, DEV_RX1_DIAG, kFloat0) > 0.5f;
}

void ExtIntf::SetTxKeyLineHold(bool flag)
{
    Tell(E_Event_SetTxKeyLineHold, kTxOdu, kByte0, Flag(flag));
}
void ExtIntf::SetAlcdac(uint32_t v)
{
    Tell(E_Event_SetAlcdac, DEV_TX_POWER, kWord0, v);
}
uint32_t ExtIntf::GetSpreadingFactor()
{
    return Ask(E_Event_GetSpreadFac, kTx, kWord0);
}
bool ExtIntf::GetSpreadingEnabled()
{
    return Ask(E_Event_GetSSEnabled, kTx, kByte0) != 0;
}

int32_t ExtIntf::ScpcGetLocalFreqCorrection()
{
    if (GetUpstreamMode() == kUpstreamTdma)
        return m_carrier_group ? m_carrier_group->GetAppliedLfo() : 0;
    return Ask(E_Event_ScpcGetLocalFreqCrr, DEV_TX_LFO, kInt0);
}

uint32_t ExtIntf::GetFrameLengthMs()
{
    return Ask(E_Event_GetFrameLengthMs, kTx, kWord0);
}
void ExtIntf::SetKeepAliveHdlc(uint16_t a)
{
    Tell(E_Event_SetKeepAliveHDLC, kTx, kWord0, uint32_t{a});
}
int32_t ExtIntf::GetScpcRefLO()
{
    return Ask(E_Event_ScpcRefLO, kTx, kInt0);
}
double ExtIntf::ScpcSetPhaseInc()
{
    return Ask(E_Event_ScpcSetPhaseInc, kTx, TwoWordAnswer::kDouble);
}
uint32_t ExtIntf::GetTxFrequency()
{
    return Ask(E_Event_GetTxFreq, kTx, kWord0);
}
uint32_t ExtIntf::GetFsd()
{
    return Ask(E_Event_GetFSD, kTx, kWord0);
}

void ExtIntf::PrintTxStatus(Writable* printer)
{
    EventBlock block;
    block.Set(PrintEvent::kPrinter, printer);
    Send(E_Event_ProcessTxState, kTx, &block);
}

uint32_t ExtIntf::GetWatchdogCtrlCount()
{
    return Ask(E_Event_GetWatchDogCtrlCnt, kTx, kWord0);
}
void ExtIntf::SetFsd(uint32_t v)
{
    Tell(E_Event_SetFSD, kTx, kWord0, v);
}
void ExtIntf::SetHdlcAddressReg(uint32_t a)
{
    Tell(E_Event_SetHdlcAddrReg, kTx, kWord0, a);
}
uint32_t ExtIntf::GetScpcModulation()
{
    return Ask(E_Event_GetModScpc, kTx, kWord0);
}
bool ExtIntf::SetTimeSyncLfo()
{
    return Exchange(E_Event_SetTimeSyncLFO, DEV_TX_LFC, kByte0, uint8_t{1}, kByte0) != 0;
}
bool ExtIntf::IsLfoEnabled()
{
    return Ask(E_Event_isLFOEnabled, DEV_TX_LFC, kByte0) != 0;
}

uint16_t ExtIntf::GetLfoAlgorithm()
{
    if (GetUpstreamMode() == kUpstreamTdma)
        return m_carrier_group ? m_carrier_group->GetLfoAlgorithm() : 0;
    return static_cast<uint16_t>(Ask(E_Event_ScpcGetLFOAlgo, DEV_TX_LFO, kWord1));
}

int32_t ExtIntf::ScpcCalculateLocalOffset(int32_t v)
{
    // The frequency goes in word 0; the offset comes back in word 2.
    return Exchange(E_Event_ScpcCalculteLocalOff, DEV_TX_LFO, kInt0, v, kInt2);
}
uint32_t ExtIntf::TxGetGndDelay()
{
    return Ask(E_Event_TxGetGndDelay, kTx, kWord0);
}
uint32_t ExtIntf::GetSPIF()
{
    return Ask(E_Event_GetSPIF, kTx, kWord0);
}
uint32_t ExtIntf::TxGetPreambleLen()
{
    return Ask(E_Event_TxGetPreambleLen, kTx, kWord0);
}
uint32_t ExtIntf::GetTxSymbolRate()
{
    return Ask(E_Event_GetTxSR, kTx, kWord0);
}
uint32_t ExtIntf::GetMismatchedBtpCount()
{
    return Ask(E_Event_GetMismatchedBTPCnt, kTx, kWord0);
}
uint32_t ExtIntf::GetMissedBtpCount()
{
    return Ask(E_Event_GetMsBTPCnt, kTx, kWord0);
}
void ExtIntf::SetOffline()
{
    Send(E_Event_SetOffline, kTx, nullptr);
}

Timer::Manager* ExtIntf::GetTxManager()
{
    EventBlock block;
    Send(E_Event_GetMgr, kTx, &block);
    return block.Get(ManagerEvent::kManager);
}

void ExtIntf::SetHdlcAddress(uint16_t a)
{
    Tell(E_Event_SetHdlcAddress, DEV_COMMON_HDLC, kWord0, uint32_t{a});
}
uint32_t ExtIntf::GetTxBitRate()
{
    return Ask(E_Event_TxGetBitRate, kTx, kWord0);
}
void ExtIntf::ScpcSetMute(uint32_t mask)
{
    Tell(E_Event_ScpcSetmute, kTx, kWord0, mask);
}
void ExtIntf::ScpcSetUnmute()
{
    Send(E_Event_ScpcSetunmute, kTx, nullptr);
}
void ExtIntf::ScpcApplyTxFrequency(bool flag)
{
    Tell(E_Event_ScpcAplyFrqTx, kTx, kByte0, Flag(flag));
}

void ExtIntf::ScpcUpdateFrameInfo(void* record, bool flag)
{
    EventBlock block;
    block.Set(FrameInfoEvent::kRecord, record);
    block.Set(FrameInfoEvent::kFlag, Flag(flag));
    Send(E_Event_ScpcUpdtFrmeInfo, kTx, &block);
}

int32_t ExtIntf::GetLFO()
{
    return Ask(E_Event_GetLFO, kTx, kInt0);
}

void ExtIntf::GetMinPower(uint32_t* first, uint32_t* second)
{
    EventBlock block;
    Send(E_Event_GetMinPower, kTx, &block);
    if (first)
        *first = block.Get(TwoWordAnswer::kFirst);
    if (second)
        *second = block.Get(TwoWordAnswer::kSecond);
}

void ExtIntf::WatchdogKick()
{
    Tell(E_Event_WatchdogKick, kTx, kWord0, uint32_t{m_mute_owners->IsMuted()});
}

void ExtIntf::SetMedianFreq(uint32_t v)
{
    Tell(E_Event_SetMedianFreq, kTx, kWord0, v);
}
uint32_t ExtIntf::GetTxActiveKeyValid()
{
    return Ask(E_Event_GetActiveKeyValid, kTxCrypt, Word2Answer::kResult);
}
bool ExtIntf::GetTxActiveAccKeyValid()
{
    return Ask(E_Event_GetActiveAccKeyValid, kTxCrypt, Word2Answer::kResult) != 0;
}
uint32_t ExtIntf::GetTxActiveAccKeyId()
{
    return Ask(E_Event_GetActiveAccKeyId, kTxCrypt, Word2Answer::kResult);
}
uint32_t ExtIntf::GetTxAccPktCount()
{
    return Ask(E_Event_GetAccTxPktCount, kTxCrypt, kWord0);
}
uint32_t ExtIntf::GetTxDccPktCount()
{
    return Ask(E_Event_GetDccTxPktCount, kTxCrypt, kWord0);
}
uint32_t ExtIntf::GetTxDccDiscardedPktCount()
{
    return Ask(E_Event_GetDccTxDiscardedPktCount, kTxCrypt, kWord0);
}
uint32_t ExtIntf::GetTxKatEncReady()
{
    return Ask(E_Event_GetTxKatEncReady, kTxCrypt, kWord0);
}
uint32_t ExtIntf::GetTxAccDiscardedPktCount()
{
    return Ask(E_Event_GetAccTxDiscardedPktCount, kTxCrypt, kWord0);
}

uint32_t ExtIntf::GetTxKatCipherText(uint32_t first, uint32_t second)
{
    return TwoWordQuery(E_Event_GetTxKatEncCipherText, kTxCrypt, first, second);
}

void ExtIntf::ResetTxAccPktCount()
{
    Send(E_Event_RstAccTxPktCount, kTxCrypt, nullptr);
}
void ExtIntf::ResetTxDccPktCount()
{
    Send(E_Event_RstDccTxPktCount, kTxCrypt, nullptr);
}
void ExtIntf::ResetTxDccDiscardedPktCount()
{
    Send(E_Event_RstDccTxDiscardedPktCount, kTxCrypt, nullptr);
}
void ExtIntf::ResetTxAccDiscardedPktCount()
{
    Send(E_Event_RstAccTxDiscardedPktCount, kTxCrypt, nullptr);
}
void ExtIntf::DisableDMA()
{
    Send(E_Event_DisableDMA, kTx, nullptr);
}
void ExtIntf::EnableDMA()
{
    Send(E_Event_EnableDMA, kTx, nullptr);
}
void ExtIntf::ResetBTPCount()
{
    Send(E_Event_ResetBTPCount, kTx, nullptr);
}
void ExtIntf::ResetATDMACount()
{
    Send(E_Event_ResetATDMACount, kTx, nullptr);
}
uint32_t ExtIntf::GetInvalidNcrCount()
{
    return Ask(E_Event_GetInvalidNcrCount, kTx, kWord0);
}
uint32_t ExtIntf::GetCurrentNcrHigh()
{
    return Ask(E_Event_GetCurrentNcrHigh, kTx, kWord0);
}
uint32_t ExtIntf::GetCurrentNcrLow()
{
    return Ask(E_Event_GetCurrentNcrLow, kTx, kWord0);
}
uint32_t ExtIntf::GetNcrEventWord()
{
    return Ask(E_Event_GetNcrEventWord, kTx, kWord0);
}
uint32_t ExtIntf::GetStartNcrLow()
{
    return Ask(E_Event_GetStartNcrLow, kTx, kWord0);
}
uint32_t ExtIntf::GetAtdmaBurstCount()
{
    return Ask(E_Event_GetAtdmaBurstCount, kTx, kWord0);
}
uint32_t ExtIntf::GetDataCount()
{
    return Ask(E_Event_GetDataCount, kTx, kWord0);
}
uint32_t ExtIntf::GetKeepAliveCount()
{
    return Ask(E_Event_GetKeepAliveCount, kTx, kWord0);
}
uint32_t ExtIntf::GetSuperburstCount()
{
    return Ask(E_Event_GetSuperburstCount, kTx, kWord0);
}
uint32_t ExtIntf::GetTxBandSelectCutoff()
{
    return Ask(E_Event_GetTxBandSelectCutoff, kTx, kWord0);
}
void ExtIntf::SetTxSymbolRate(uint32_t rate)
{
    Tell(E_Event_SetTxSymbolRate, kTx, kWord0, rate);
}
double ExtIntf::GetTxRefFrequency()
{
    return Ask(E_Event_GetTxRefFrequency, kTx, kDouble0);
}
uint32_t ExtIntf::GetTdmaTimingWord()
{
    return Ask(E_Event_GetTdmaTimingWord, kTx, kWord0);
}
void ExtIntf::SetTdmaTimingWord(uint32_t w)
{
    Tell(E_Event_SetTdmaTimingWord, kTx, kWord0, w);
}
uint32_t ExtIntf::GetTdmaTimingModulus()
{
    return Ask(E_Event_GetTdmaTimingModulus, kTx, kWord0);
}
void ExtIntf::SetTdmaTimingModulus(uint32_t m)
{
    Tell(E_Event_SetTdmaTimingModulus, kTx, kWord0, m);
}
bool ExtIntf::IsFanOk(uint32_t fan)
{
    return Exchange(E_Event_IsFanOk, DEV_COMMON_FAN, kWord0, fan, kByte0) != 0;
}
bool ExtIntf::AreAllFansOk()
{
    return Ask(E_Event_AreAllFansOk, DEV_COMMON_FAN, kByte0) != 0;
}
uint16_t ExtIntf::GetOdu12VPowerGood()
{
    return static_cast<uint16_t>(Ask(E_Event_GetOdu12VPowerGood, kTxOdu, kWord0));
}

bool ExtIntf::GetTxSynthLock()
{
    if (m_board_type == kOstro)
        return Ask(E_Event_GetAdrf6755Lock, DEV_TX_ADRF6755, kByte0) != 0;
    return Ask(E_Event_GetSynthLock, DEV_TX_SYNTH, kByte0) != 0;
}

bool ExtIntf::GetTxCliFlag()
{
    return Ask(E_Event_GetTxCliFlag, kTx, kByte0) != 0;
}
bool ExtIntf::TxIsOn()
{
    return Ask(E_Event_TxIsOn, kTx, kByte0) != 0;
}
double ExtIntf::GetTxPower()
{
    return Ask(E_Event_GetPwr, kTx, kDouble0);
}
void ExtIntf::SetAttenuation(uint32_t v)
{
    Tell(E_Event_SetAttn, DEV_TX_POWER, kWord0, v);
}
uint32_t ExtIntf::GetFrameLen()
{
    return Ask(E_Event_GetFrameLen, kTx, kWord0);
}
bool ExtIntf::GetTxConsoleEnable()
{
    return Ask(E_Event_GetTxConsoleEnable, kTx, kByte0) != 0;
}
uint32_t ExtIntf::TxGetAcqAperture()
{
    return Ask(E_Event_TxGetAcqAper, kTx, kWord0);
}
uint16_t ExtIntf::GetFwBtpSeqNum()
{
    return static_cast<uint16_t>(Ask(E_Event_GetFwBTPSeqNum, kTx, kWord0));
}

void ExtIntf::SetManager(Timer::Manager* manager)
{
    for (int id :
         {DEV_TX_LFC, DEV_RX1_AMBRETT, DEV_RX1_DIAG, DEV_RX1_RXCTRL, DEV_TX_TXCTRL, DEV_COMMON_FAN})
        SendManager(id, manager);
    if (m_board_type == kPellam)
        SendManager(DEV_RX1_GDC, manager);
    if (GetUpstreamMode() == kUpstreamScpc)
        SendManager(DEV_TX_SCPCFLL, manager);
    if (m_antenna)
        m_antenna->SetManager(manager);
    if (LedObject* leds = GetLedObject())
        leds->SetManager(manager);
}

uint32_t ExtIntf::ScpcLoopbackSymbolOffset()
{
    return Ask(E_Event_ScpcLoopbkSymOff, kTx, kWord0);
}
double ExtIntf::GetMaxPower()
{
    return Ask(E_Event_GetMaxPower, kTx, kDouble0);
}
void ExtIntf::SetFrequency(uint32_t v)
{
    Tell(E_Event_SetFrequency, kTx, kWord0, v);
}
uint32_t ExtIntf::GetFanValue()
{
    return Ask(E_Event_GetFanValue, DEV_COMMON_FAN, kWord0);
}
void ExtIntf::SetTxKeyLine(bool on)
{
    Tell(E_Event_SetTxKeyLine, kTx, kByte0, Flag(on));
}

}  // namespace Corvane
