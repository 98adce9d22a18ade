// ExtIntf's receive-side, outdoor-unit and crypt event operations. The second-chain forms
// address the twin of the first-chain device and answer 0 without sending when it is absent.
#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntfLinks.h"
#include "hw/ExtIntfSend.h"
#include "runtime/Saturate.h"

namespace Corvane {

using namespace Slots;
using namespace ExtIntfDetail;

namespace {

constexpr int kRx = DEV_RX1_RXCTRL;
constexpr int kAmbrett = DEV_RX1_AMBRETT;
constexpr int kRxCrypt = DEV_RX1_CRYPT;
constexpr int kRxOdu = DEV_RX1_ODU;

}  // namespace

bool ExtIntf::GetNcrLockStatus()
{
    int receiver = m_board_type == kZenta ? DEV_RX1_EXPPCI : kRx;
    return Ask(E_Event_GetNCRLockStatus, receiver, kByte0) != 0;
}

bool ExtIntf::RxIsOn(bool second)
{
    return Ask(E_Event_RxIsOn, ChainReceiver(kRx, second), kByte0) != 0;
}
void ExtIntf::RxOn()
{
    Send(E_Event_RxOn, kRx, nullptr);
}
void ExtIntf::RxOff()
{
    Send(E_Event_RxOff, kRx, nullptr);
}
bool ExtIntf::GetDemodLockStatus(bool second)
{
    return Ask(E_Event_GetDmdLckStatus, ChainReceiver(kRx, second), kByte0) != 0;
}
uint32_t ExtIntf::GetRawSnr()
{
    return Ask(E_Event_GetRawSnr, kRx, kWord0);
}
uint32_t ExtIntf::GetRawSnr2()
{
    return Ask(E_Event_GetRawSnr2, kRx, kWord0);
}
void ExtIntf::UpdateAverageSnr(uint32_t v)
{
    Tell(E_Event_UpdateAveSNR, kRx, kWord0, v);
}
void ExtIntf::MonitorAcm(uint32_t v)
{
    Tell(E_Event_MonitorACM, kRx, kWord0, v);
}

void ExtIntf::GetModCodStats(uint32_t value, uint32_t modcod)
{
    EventBlock block;
    block.Set(ThreeWords::kFirst, value);
    block.Set(ThreeWords::kSecond, modcod);
    Send(E_Event_GetModCodStat, kAmbrett, &block);
}

bool ExtIntf::ReadModCodStatsBlock(uint8_t* buffer)
{
    EventBlock block;
    block.Set(ModCodStatEvent::kBuffer, buffer);
    return Send(E_Event_GetModCodStat, kAmbrett, &block);
}

float ExtIntf::GetRawSnrReading(bool second_estimate, uint32_t* word)
{
    EventBlock block;
    Send(second_estimate ? E_Event_GetRawSnr2 : E_Event_GetRawSnr, kRx, &block);
    if (word)
        *word = block.Get(kWord2);
    return block.Get(kFloat0);
}

uint32_t ExtIntf::GetAmbrettBbBytesRx()
{
    return Ask(E_Event_GetAmbrBBBytesRx, kAmbrett, kWord0);
}
uint32_t ExtIntf::GetAmbrettLegsBytesRx()
{
    return Ask(E_Event_GetAmbrLegsBytesRx, kAmbrett, kWord0);
}
uint32_t ExtIntf::GetAmbrettLegsPktsRx()
{
    return Ask(E_Event_GetAmbrLegsPktsRx, kAmbrett, kWord0);
}
void ExtIntf::SetMcastfpEncryption(bool on, bool second)
{
    Tell(E_Event_SetMcastfpEncryption, ChainReceiver(kRxCrypt, second), kByte0, Flag(on));
}
uint32_t ExtIntf::GetMcfpIcData(bool second)
{
    return Ask(E_Event_GetMcfpIcData, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::ResetMcfpFallowKeyErrorCount(bool second)
{
    return Ask(E_Event_ResetMcfpFallowKeyErrorCount, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::ResetMcfpIntegrityErrorCount(bool second)
{
    return Ask(E_Event_ResetMcfpIntegrityErrorCount, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpDecryptionStatus(bool second)
{
    return Ask(E_Event_GetMcfpDecryptionStatus, ChainReceiver(kRxCrypt, second), kWord0);
}

bool ExtIntf::ExportRxAccKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length)
{
    return ExportKey(E_Event_SetExportAccKeyToFW, kRxCrypt, slot, key, length);
}

bool ExtIntf::ExportRxKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length, bool second)
{
    return ExportKey(E_Event_SetExportKeyToFw, ChainReceiver(kRxCrypt, second), slot, key, length);
}

bool ExtIntf::ExportMcfpKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length,
                                      bool second)
{
    return ExportKey(E_Event_ExportMcfpKeyToFirmware, ChainReceiver(kRxCrypt, second), slot, key,
                     length);
}

bool ExtIntf::ExportMcastfpIvKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length,
                                           bool second)
{
    return ExportKey(E_Event_ExportMcastfpIvKeyToFirmware, ChainReceiver(kRxCrypt, second), slot,
                     key, length);
}

bool ExtIntf::SetRxEncFlag(bool on, bool second)
{
    return Exchange(E_Event_SetEncFlag, ChainReceiver(kRxCrypt, second), kByte0, Flag(on),
                    kByte0) != 0;
}
bool ExtIntf::SetMcfpEnable(bool on, bool second)
{
    return Exchange(E_Event_SetMcfpEnable, ChainReceiver(kRxCrypt, second), kByte0, Flag(on),
                    kByte0) != 0;
}

bool ExtIntf::SetRxKeyIdValid(uint32_t key_id, bool valid, bool second)
{
    return SetKeyValid(E_Event_SetKeyIdValid, ChainReceiver(kRxCrypt, second), key_id, valid,
                       false);
}

bool ExtIntf::SetMcfpDecKeyValid(uint32_t key_id, bool valid, bool second)
{
    return SetKeyValid(E_Event_SetMcfpDecKeyValid, ChainReceiver(kRxCrypt, second), key_id, valid,
                       false);
}

bool ExtIntf::SetMcfpEncKeyValid(uint32_t key_id, bool valid, bool second)
{
    return SetKeyValid(E_Event_SetMcfpEncKeyValid, ChainReceiver(kRxCrypt, second), key_id, valid,
                       true);
}

uint32_t ExtIntf::GetRxEncFlag(bool second)
{
    return Ask(E_Event_GetEncFlag, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpEnable(bool second)
{
    return Ask(E_Event_GetMcfpEnable, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpEncKeyValid(uint32_t key_id, bool second)
{
    return Exchange(E_Event_GetMcfpEncKeyValid, ChainReceiver(kRxCrypt, second), kWord0, key_id,
                    kWord0);
}

uint32_t ExtIntf::GetRxKatPlainText(uint32_t first, uint32_t second_word, bool second)
{
    return TwoWordQuery(E_Event_GetKatDecPlainText, ChainReceiver(kRxCrypt, second), first,
                        second_word);
}

uint32_t ExtIntf::GetMcfpDecKatResult(uint32_t first, uint32_t second_word, bool second)
{
    return TwoWordQuery(E_Event_GetMcfpDecKatResult, ChainReceiver(kRxCrypt, second), first,
                        second_word);
}

uint32_t ExtIntf::GetRxKeyIdValid(uint32_t key_id, bool second)
{
    return Exchange(E_Event_GetKeyIdValid, ChainReceiver(kRxCrypt, second), kWord0, key_id, kWord0);
}
uint32_t ExtIntf::GetMcfpDecKeyValid(uint32_t key_id, bool second)
{
    return Exchange(E_Event_GetMcfpDecKeyValid, ChainReceiver(kRxCrypt, second), kWord0, key_id,
                    kWord0);
}
uint32_t ExtIntf::GetRxKatDecReady(bool second)
{
    return Ask(E_Event_GetKatDecReady, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpKatStatus(bool second)
{
    return Ask(E_Event_GetMcfpKatStatus, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpLastDecKeyId(bool second)
{
    return Ask(E_Event_GetMcfpLastDecKeyId, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpLastEncKeyId(bool second)
{
    return Ask(E_Event_GetMcfpLastEncKeyId, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpFallowKeyErrorCount(bool second)
{
    return Ask(E_Event_GetMcfpFallowKeyErrorCount, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpIntegrityErrorCount(bool second)
{
    return Ask(E_Event_GetMcfpIntegrityErrorCount, ChainReceiver(kRxCrypt, second), kWord0);
}
// The diagnostics answer the temperature as a float in word 0; the callers take whole degrees.
int32_t ExtIntf::GetTemperature()
{
    return SaturatingCast<int32_t>(Ask(E_Event_GetTemperature, DEV_RX1_DIAG, kFloat0));
}
int32_t ExtIntf::GetLnbVoltage()
{
    return Ask(E_Event_GetLnbVoltage, kRxOdu, kInt0);
}
bool ExtIntf::GetRxIflDC()
{
    return Ask(E_Event_GetRxIflDC, kRxOdu, kByte0) != 0;
}
void ExtIntf::SetRxIflDC(bool on)
{
    Tell(E_Event_SetRxIflDC, kRxOdu, kByte0, Flag(on));
}
bool ExtIntf::GetRxIfl10MHz()
{
    return Ask(E_Event_GetRxIfl10MHz, kRxOdu, kByte0) != 0;
}
void ExtIntf::SetRxIfl10MHz(bool on)
{
    Tell(E_Event_SetRxIfl10MHz, kRxOdu, kByte0, Flag(on));
}
float ExtIntf::GetSnr(bool second)
{
    return Ask(E_Event_GetSnr, ChainReceiver(kRx, second), RxReadingEvent::kValue);
}
uint16_t ExtIntf::GetFllDac()
{
    return static_cast<uint16_t>(Ask(E_Event_GetFllDac, kAmbrett, kWord0));
}
int32_t ExtIntf::GetCarrierOffset()
{
    return Ask(E_Event_GetCarrierOffset, kRx, kInt0);
}
float ExtIntf::GetRxPower(bool second)
{
    return Ask(E_Event_GetRxPwr, ChainReceiver(kRx, second), RxReadingEvent::kValue);
}
int32_t ExtIntf::GetDigitalRxLevel()
{
    return Ask(E_Event_GetDigiRcvrLvl, kRx, kInt0);
}
uint32_t ExtIntf::GetDemodAgcDac()
{
    return Ask(E_Event_GetDemodAgcDacData, DEV_RX1_EXPBRD, kWord0);
}
uint32_t ExtIntf::GetAmbrettNcrLossCount()
{
    return Ask(E_Event_GetAmbrNcrLLCount, kAmbrett, kWord0);
}
uint32_t ExtIntf::GetPlLostCount()
{
    return Ask(E_Event_GetPLLostCount, kRx, kWord0);
}
int32_t ExtIntf::GetNcrAdjust()
{
    return Ask(E_Event_GetNcrAdjust, kAmbrett, kInt0);
}
uint32_t ExtIntf::GetRawAgcGain()
{
    return Ask(E_Event_GetRawAgcGain, kRx, kWord0);
}

void ExtIntf::GetAmbrettCrcErrCount2(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d,
                                     bool second)
{
    uint32_t* out[4] = {a, b, c, d};
    EventBlock block;
    int receiver = ChainReceiver(kAmbrett, second);
    if (receiver)
        Send(E_Event_GetAmbrCrcErrCnt, receiver, &block);
    for (int n = 0; n < 4; ++n)
        if (out[n])
            *out[n] = block.Get(CrcCounters::kCounter[n]);
}

void ExtIntf::GetAmbrettCrcErrCount(uint32_t* crc8, uint32_t* crc32)
{
    EventBlock block;
    Send(E_Event_GetAmbrCrcErrCnt, kAmbrett, &block);
    if (crc8)
        *crc8 = block.Get(CrcCounters::kCounter[0]);
    if (crc32)
        *crc32 = block.Get(CrcCounters::kCounter[1]);
}

void ExtIntf::SetTermFilter(uint16_t a)
{
    Tell(E_Event_SetTermFilter, kAmbrett, kWord0, uint32_t{a});
}

bool ExtIntf::ReloadDfoe(Options* options)
{
    if (m_burst)
        m_burst->OnReloadDfoe(options);
    EventBlock block;
    block.Set(ReloadDfoeEvent::kOptions, options);
    Send(E_Event_ReloadDfoe, kRx, &block);
    return block.Get(ReloadDfoeEvent::kResult) != 0;
}

void ExtIntf::CheckAcqStatus()
{
    Send(E_Event_CheckAcqStatus, kRx, nullptr);
}
void ExtIntf::CheckTsFifoResetCount()
{
    Send(E_Event_CheckTSFifoResetCount, kRx, nullptr);
}

void ExtIntf::NotifyStv0900()
{
    Tell(E_Event_NotifyStv0900, ChainReceiver(DEV_RX1_STV0900, false), kByte0, uint8_t{1});
}

uint32_t ExtIntf::GetRxSR(bool second)
{
    return Ask(E_Event_GetRxSR, ChainReceiver(kRx, second), kWord0);
}
uint32_t ExtIntf::RxGetGndDelay()
{
    return Ask(E_Event_RxGetGndDelay, kRx, kWord0);
}
bool ExtIntf::GetTxIfl10MHz()
{
    return Ask(E_Event_GetTxIfl10MHz, kRxOdu, kByte0) != 0;
}

void ExtIntf::SetMcastCtrl(uint32_t a, uint32_t b, uint32_t c, bool second)
{
    int receiver = ChainReceiver(kAmbrett, second);
    if (!receiver)
        return;
    EventBlock block;
    block.Set(ThreeWords::kFirst, a);
    block.Set(ThreeWords::kSecond, b);
    block.Set(ThreeWords::kThird, c);
    Send(E_Event_SetMcastCtrl, receiver, &block);
}

uint32_t ExtIntf::GetMcastTotalCnt(bool second)
{
    return Ask(E_Event_GetMcastTotalCnt, ChainReceiver(kAmbrett, second), kWord0);
}
uint32_t ExtIntf::GetMcastRmtCnt(bool second)
{
    return Ask(E_Event_GetMcastRmtCnt, ChainReceiver(kAmbrett, second), kWord0);
}
void ExtIntf::SetMcastCtrlQueue(uint32_t queue, bool second)
{
    Tell(E_Event_SetMcastCtrlQueue, ChainReceiver(kAmbrett, second), kWord0, queue);
}
uint32_t ExtIntf::GetRxBitRate()
{
    return Ask(E_Event_RxGetBitRate, kRx, kWord0);
}
uint32_t ExtIntf::GetTdmLostCount()
{
    return Ask(E_Event_GetTDMLstCount, kRx, kWord0);
}
void ExtIntf::SetMuteBtp(bool on)
{
    Tell(E_Event_ScpcSetMteBTP, kAmbrett, kByte0, Flag(on));
}

uint32_t ExtIntf::GetMcfpEncKatResult(uint32_t first, uint32_t second_word, bool second)
{
    return TwoWordQuery(E_Event_GetMcfpEncKatResult, ChainReceiver(kRxCrypt, second), first,
                        second_word);
}

bool ExtIntf::SetRxAccKeyIdValid(uint32_t key_id, bool valid)
{
    return SetKeyValid(E_Event_SetAccKeyIdValid, kRxCrypt, key_id, valid, false);
}

uint32_t ExtIntf::GetRxAccKeyIdValid(uint32_t key_id)
{
    return Exchange(E_Event_GetAccKeyIdValid, kRxCrypt, kWord0, key_id, kWord0);
}
uint32_t ExtIntf::GetRxFallowAccKeyErrors()
{
    return Ask(E_Event_GetFallowAccKeyErr, kRxCrypt, kWord0);
}
uint32_t ExtIntf::GetRxFallowDccKeyErrors()
{
    return Ask(E_Event_GetFallowDccKeyErr, kRxCrypt, kWord0);
}
void ExtIntf::RxSetDecryptReady(bool on, bool second)
{
    Tell(E_Event_RxSetDecrypReady, ChainReceiver(kRxCrypt, second), kByte0, Flag(on));
}
uint32_t ExtIntf::GetMcastfpEncIcData(bool second)
{
    return Ask(E_Event_GetMcastfpEncIcData, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::ResetMcastfpEncFkec(bool second)
{
    return Ask(E_Event_RstMcastfpEncFKEC, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::ResetMcastfpEncIkec(bool second)
{
    return Ask(E_Event_RstMcastfpEncIKEC, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpDecryStatus(bool second)
{
    return Ask(E_Event_GetMcfpDecryStatus, ChainReceiver(kRxCrypt, second), kWord0);
}
bool ExtIntf::SetDecryptReady(bool on)
{
    return Exchange(E_Event_SetDecrypReady, kRxCrypt, kByte0, Flag(on), kByte0) != 0;
}

bool ExtIntf::ExportIvKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length, bool second)
{
    return ExportKey(E_Event_SetExportIVKeyToFw, ChainReceiver(kRxCrypt, second), slot, key,
                     length);
}

bool ExtIntf::SetIvKeyIdValid(uint32_t key_id, bool valid, bool second)
{
    return SetKeyValid(E_Event_SetIVKeyIdValid, ChainReceiver(kRxCrypt, second), key_id, valid,
                       true);
}

uint32_t ExtIntf::GetIvKeyIdValid(uint32_t key_id, bool second)
{
    return Exchange(E_Event_GetIVKeyIdValid, ChainReceiver(kRxCrypt, second), kWord0, key_id,
                    kWord0);
}
uint32_t ExtIntf::GetKeyId(bool second)
{
    return Ask(E_Event_GetKeyId, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetIvKeyId(bool second)
{
    return Ask(E_Event_GetIVKeyId, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpEncFkec(bool second)
{
    return Ask(E_Event_GetMcfpEncFKEC, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetMcfpEncIcErrCount(bool second)
{
    return Ask(E_Event_GetMcfpEncICErrCount, ChainReceiver(kRxCrypt, second), kWord0);
}
uint32_t ExtIntf::GetRxKatEncReady()
{
    return Ask(E_Event_GetKatEncReady, kRxCrypt, kWord0);
}

uint32_t ExtIntf::GetKatEncCipherText(uint32_t first, uint32_t second_word, bool second)
{
    return TwoWordQuery(E_Event_GetKatEncCipherText, ChainReceiver(kRxCrypt, second), first,
                        second_word);
}

uint32_t ExtIntf::GetRxFrequency(bool second)
{
    return Ask(E_Event_GetRxFreq, ChainReceiver(kRx, second), kWord0);
}
void ExtIntf::SetRxFrequency(uint32_t hz)
{
    Tell(E_Event_SetRxFreq, kRx, kWord0, hz);
}

void ExtIntf::SetSof(uint32_t v)
{
    if (m_board_type == kPellam)
        Tell(E_Event_SetSOF, kAmbrett, kWord0, v);
}

bool ExtIntf::GetPwmMode()
{
    return Ask(E_Event_GetPWMMode, kRx, kByte0) != 0;
}
void ExtIntf::SetConsolePwmVoltage(uint32_t v)
{
    Tell(E_Event_SetConsolePwmVoltage, kRx, kWord0, v);
}
void ExtIntf::SetPwmdMode(bool on, bool second)
{
    Tell(E_Event_SetPWMDMode, ChainReceiver(kRx, second), kByte0, Flag(on));
}
void ExtIntf::SetRxSR(uint32_t rate, bool second)
{
    Tell(E_Event_SetRxSR, ChainReceiver(kRx, second), kWord0, rate);
}
void ExtIntf::SetRxRollOff(float r, bool second)
{
    Tell(E_Event_SetRxRollOff, ChainReceiver(kRx, second), kFloat0, r);
}
float ExtIntf::GetRxRollOff(bool second)
{
    return Ask(E_Event_GetRxRollOff, ChainReceiver(kRx, second), kFloat0);
}
bool ExtIntf::GetRxSpecInv(bool second)
{
    return Ask(E_Event_GetRxSpecInv, ChainReceiver(kRx, second), kByte0) != 0;
}
void ExtIntf::SetRxSpecInv(bool on, bool second)
{
    Tell(E_Event_SetRxSpecInv, ChainReceiver(kRx, second), kByte0, Flag(on));
}
int32_t ExtIntf::GetChainLnbVoltage(bool second)
{
    return Ask(E_Event_GetLnbVoltage, ChainReceiver(kRxOdu, second), kInt0);
}
void ExtIntf::SetLnbVoltage(uint32_t volts, bool second)
{
    Tell(E_Event_SetLnbVoltage, ChainReceiver(kRxOdu, second), kWord0, volts);
}
bool ExtIntf::GetLnbTone(bool second)
{
    return Ask(E_Event_GetLnbTone, ChainReceiver(kRxOdu, second), kByte0) != 0;
}
void ExtIntf::SetLnbTone(bool on, bool second)
{
    Tell(E_Event_SetLnbTone, ChainReceiver(kRxOdu, second), kByte0, Flag(on));
}
void ExtIntf::SetTxSspaSwitch(bool on)
{
    Tell(E_Event_SetTxSspaSwitch, kRxOdu, kByte0, Flag(on));
}

}  // namespace Corvane
