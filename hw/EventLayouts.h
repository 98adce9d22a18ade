// The data-block layouts of the device events: the slots (hw/EventBlock.h) that the
// sender and the handler of each event share. An event that is not named below uses the
// plain slots of its kind: its one argument and its result both in word 0 (a flag in byte 0,
// a double in words 0-1), which is where a handler finds the argument and puts the answer.
//
// Pointer slots (8 bytes at a multiple of 8) carry every pointer: the manager of events 16,
// 17 and 224, the key bytes of the key exports, the printer of 64 and 67, the frame record
// of 307, the string of 369, the options of 38 and the mode text of the tuning requests 20
// and 367.
#pragma once

#include <cstdint>

#include "hw/EventBlock.h"

namespace Corvane {

class Options;
class Writable;
class string;
namespace Timer {
class Manager;
}

namespace Slots {
// Word n is byte 4n.
constexpr Slot<uint32_t> kWord0{0};
constexpr Slot<uint32_t> kWord1{4};
constexpr Slot<uint32_t> kWord2{8};
constexpr Slot<uint32_t> kWord3{12};
constexpr Slot<uint32_t> kWord4{16};
constexpr Slot<uint32_t> kWord6{24};
constexpr Slot<int32_t> kInt0{0};
constexpr Slot<int32_t> kInt2{8};
constexpr Slot<int32_t> kInt4{16};
constexpr Slot<int32_t> kInt6{24};
constexpr Slot<int32_t> kInt8{32};
constexpr Slot<uint8_t> kByte0{0};
constexpr Slot<uint8_t> kByte8{8};
constexpr Slot<uint8_t> kByte16{16};
constexpr Slot<uint8_t> kByte40{40};
constexpr Slot<uint16_t> kHalf0{0};
constexpr Slot<int16_t> kShort0{0};
constexpr Slot<int16_t> kShort8{8};
constexpr Slot<float> kFloat0{0};
constexpr Slot<float> kFloat16{16};
constexpr Slot<double> kDouble0{0};
constexpr Slot<double> kDouble8{8};
}  // namespace Slots

// 61 E_Event_GetSnr (dB) and 185 E_Event_GetRxPwr (dBm): the receive control's reading as a
// float in word 0. 393 E_Event_GetRxPowerLevel and 394 E_Event_GetRxSnr pass that word on.
namespace RxReadingEvent {
constexpr Slot<float> kValue{0};
}

// 16 E_Event_SetMgr, 17 E_Event_GetMgr, 224 E_Event_ServiceReset: the manager object.
namespace ManagerEvent {
constexpr PtrSlot<Timer::Manager> kManager{8};
}

// Key exports to the crypt firmware: 82, 83, 84, 169, 348, 442, 443. The sender fills the
// slot index, the key bytes and their count (the TRANSEC control passes 240); the handler
// answers the success flag (0 until it does).
namespace KeyExport {
constexpr Slot<uint32_t> kKeySlot{0};
constexpr PtrSlot<const uint8_t> kKey{8};
constexpr Slot<uint32_t> kLength{16};
constexpr Slot<uint8_t> kResult{20};
}  // namespace KeyExport

// Two-word key-validity requests: 11, 89, 444 (key id and valid flag as words), 445 and
// 170 (the valid flag as a byte in word 1); the answer flag after them.
namespace KeyValid {
constexpr Slot<uint32_t> kKeyId{0};
constexpr Slot<uint32_t> kValidWord{4};
constexpr Slot<uint8_t> kValidByte{4};
constexpr Slot<uint8_t> kResult{8};
}  // namespace KeyValid

// Two-word requests with a word answer (the KAT texts 79, 148, 345, 447, 452): two argument
// words, the answer in word 2.
namespace TwoWordQuery {
constexpr Slot<uint32_t> kArg0{0};
constexpr Slot<uint32_t> kArg1{4};
constexpr Slot<uint32_t> kResult{8};
}  // namespace TwoWordQuery

// Queries answered in word 2 (141, 142, 143).
namespace Word2Answer {
constexpr Slot<uint32_t> kResult{8};
}

// 38 E_Event_ReloadDfoe: the options in, word 0 out (set to 1 by the handler).
namespace ReloadDfoeEvent {
constexpr Slot<uint32_t> kResult{0};
constexpr PtrSlot<Options> kOptions{8};
}  // namespace ReloadDfoeEvent

// 67 E_Event_ProcessTxState and 64 E_Event_DisplayPowerTable: the console printer (64 also
// carries a 0 in word 0).
namespace PrintEvent {
constexpr PtrSlot<Writable> kPrinter{8};
}

// 307 E_Event_ScpcUpdtFrmeInfo: the caller's frame record and a flag.
namespace FrameInfoEvent {
constexpr PtrSlot<void> kRecord{8};
constexpr Slot<uint8_t> kFlag{16};
}  // namespace FrameInfoEvent

// 369 E_Event_GetFpgaImageName: the string object the handler assigns.
namespace StringEvent {
constexpr PtrSlot<string> kString{0};
}

// 20 E_Event_ProgramTuner and 367 E_Event_ProgramStv6111: the tuning request.
namespace TuningRequest {
constexpr Slot<uint32_t> kRxFrequency{0};
constexpr Slot<uint32_t> kTuneFrequency{8};
constexpr Slot<uint8_t> kSuccess{16};
constexpr Slot<uint32_t> kSymbolRate{24};
constexpr Slot<uint32_t> kBasebandGain{32};
constexpr PtrSlot<const char> kModeText{40};
constexpr Slot<float> kRollOff{48};
}  // namespace TuningRequest

// 121 E_Event_SetMaxPower, 321 E_Event_SetCalMaxPower: dBm as a double in bytes 0-7.
// 322 E_Event_SetCalAlgo: the flag as a double in bytes 0-7.
namespace DoubleArg {
constexpr Slot<double> kValue{0};
}

// 168 E_Event_SetPwrLvl: power level and flag. 338 E_Event_ScpcSetPwrCrr: a double and two
// 16-bit values. 339 E_Event_ScpcSetFrqCrr: two 16-bit values and the answer flag.
namespace PowerLevelEvent {
constexpr Slot<double> kPower{0};
constexpr Slot<uint8_t> kFlag{8};
}  // namespace PowerLevelEvent
namespace PowerCorrectionEvent {
constexpr Slot<double> kValue{0};
constexpr Slot<uint32_t> kFirst{8};
constexpr Slot<uint32_t> kSecond{12};
}  // namespace PowerCorrectionEvent
namespace FreqCorrectionEvent {
constexpr Slot<uint32_t> kFirst{0};
constexpr Slot<uint32_t> kSecond{4};
constexpr Slot<uint8_t> kResult{8};
}  // namespace FreqCorrectionEvent

// Two-word answers (328 E_Event_GetMinPower, 414 E_Event_ScpcSetPhaseInc): words 0 and 1,
// also read as one double in bytes 0-7.
namespace TwoWordAnswer {
constexpr Slot<uint32_t> kFirst{0};
constexpr Slot<uint32_t> kSecond{4};
constexpr Slot<double> kDouble{0};
}  // namespace TwoWordAnswer

// 208 E_Event_GetModCodStat: a value and a MODCOD index. 235 E_Event_SetMcastCtrl: three
// words.
namespace ThreeWords {
constexpr Slot<uint32_t> kFirst{0};
constexpr Slot<uint32_t> kSecond{4};
constexpr Slot<uint32_t> kThird{8};
}  // namespace ThreeWords

// 208 E_Event_GetModCodStat: the sender's 116-byte buffer that the decoder's remote
// MODCOD block is copied into (a null pointer copies nothing).
namespace ModCodStatEvent {
constexpr PtrSlot<uint8_t> kBuffer{8};
}

// 228 E_Event_GetAmbrCrcErrCnt: four counters in words 0, 2, 4 and 6.
namespace CrcCounters {
constexpr Slot<uint32_t> kCounter[4] = {{0}, {8}, {16}, {24}};
}

// 87 E_Event_IsIFL10 and 214 E_Event_10MOn: byte 0 the handled mark, byte 8 the state.
namespace Ifl10Event {
constexpr Slot<uint8_t> kHandled{0};
constexpr Slot<uint8_t> kState{8};
}  // namespace Ifl10Event

// 179 E_Event_GetOprSnr: MODCOD index in word 0, the answer in word 2.
namespace OprSnrEvent {
constexpr Slot<uint32_t> kIndex{0};
constexpr Slot<int32_t> kResult{8};
}  // namespace OprSnrEvent

// 272 E_Event_ComputeRxPower: level in word 0, frequency in word 2, power (float) in word 4.
namespace RxPowerEvent {
constexpr Slot<int32_t> kLevel{0};
constexpr Slot<uint32_t> kFrequency{8};
constexpr Slot<float> kPower{16};
}  // namespace RxPowerEvent

// 181 E_Event_CptCarrierSupp. Board type 1: band byte 0, I word 2, Q word 4, frequency word
// 6. Board types 4 and 6: Q (16-bit) word 0, I (16-bit) word 2, frequency word 4.
namespace CarrierSuppEvent {
constexpr Slot<uint8_t> kBand{0};
constexpr Slot<int32_t> kBandedI{8};
constexpr Slot<int32_t> kBandedQ{16};
constexpr Slot<uint32_t> kBandedFrequency{24};
constexpr Slot<int16_t> kQ{0};
constexpr Slot<int16_t> kI{8};
constexpr Slot<uint32_t> kFrequency{16};
}  // namespace CarrierSuppEvent

// 182 E_Event_CmpPhaseGainImb: phase word 0, gain word 2, frequency word 4.
namespace PhaseGainEvent {
constexpr Slot<int32_t> kPhase{0};
constexpr Slot<int32_t> kGain{8};
constexpr Slot<uint32_t> kFrequency{16};
}  // namespace PhaseGainEvent

// 184 E_Event_SetFreqCal: frequency in word 0; Q byte 8, I byte 16, gain byte 24, phase
// byte 32, band select byte 40.
namespace FreqCalEvent {
constexpr Slot<uint32_t> kFrequency{0};
constexpr Slot<int16_t> kQ{8};
constexpr Slot<int16_t> kI{16};
constexpr Slot<int16_t> kGain{24};
constexpr Slot<int16_t> kPhase{32};
constexpr Slot<uint8_t> kBandSelect{40};
}  // namespace FreqCalEvent

// 188 E_Event_ComputeAtten. Board type 1: frequency word 0, power double word 2, ALC DAC
// word 4, attenuation word 6, hold flag byte 32, high band byte 33, MODCOD word 9.
// Board type 4: frequency word 0, power double word 2, atten1 word 4, atten2 word 6, MODCOD
// word 9. Board type 6: frequency double word 0, power double word 2, attenuation word 4,
// half step byte 24, MODCOD word 9, band word 10.
namespace ComputeAttenEvent {
constexpr Slot<uint32_t> kFrequency{0};
constexpr Slot<double> kFrequencyDouble{0};
constexpr Slot<double> kPower{8};
constexpr Slot<int32_t> kFirst{16};
constexpr Slot<int32_t> kSecond{24};
constexpr Slot<uint8_t> kHalfStep{24};
constexpr Slot<uint8_t> kHoldAlc{32};
constexpr Slot<uint8_t> kHighBand{33};
constexpr Slot<int32_t> kModCode{36};
constexpr Slot<int32_t> kBand{40};
}  // namespace ComputeAttenEvent

// 123 E_Event_ProgramPower to the transmit power block. Board type 1: power double words
// 0-1, frequency word 2, power mode byte 16, band byte 24, modulation word 12. Board types 4
// and 6: power double words 0-1, frequency word 2, modulation word 4.
namespace ProgramPowerEvent {
constexpr Slot<double> kPower{0};
constexpr Slot<uint32_t> kFrequency{8};
constexpr Slot<uint8_t> kPowerMode{16};
constexpr Slot<uint8_t> kBand{24};
constexpr Slot<uint32_t> kBandedModulation{48};
constexpr Slot<uint32_t> kModulation{16};
}  // namespace ProgramPowerEvent

// 99 E_Event_ProgramDDS: multiplier word 2, rate word 4; the DDS output frequency answered
// in word 0. 100 E_Event_ProgramIQ: rate word 0, clock word 2.
namespace ProgramDdsEvent {
constexpr Slot<uint32_t> kOutput{0};
constexpr Slot<uint32_t> kMultiplier{8};
constexpr Slot<uint32_t> kRate{16};
}  // namespace ProgramDdsEvent
namespace ProgramIqEvent {
constexpr Slot<uint32_t> kRate{0};
constexpr Slot<uint32_t> kClock{8};
}  // namespace ProgramIqEvent

// 284 E_Event_GetModError: MODCOD word 0, the answer as a double in words 2-3.
namespace ModErrorEvent {
constexpr Slot<int32_t> kModCode{0};
constexpr Slot<double> kResult{8};
}  // namespace ModErrorEvent

// 297 E_Event_FndAlcDac: frequency word 0, band word 2, answer word 4.
namespace FindAlcDacEvent {
constexpr Slot<uint32_t> kFrequency{0};
constexpr Slot<uint8_t> kHighBand{8};
constexpr Slot<int32_t> kResult{16};
}  // namespace FindAlcDacEvent

// 75 E_Event_SetAGCParams: the six parameters of an AGC loop, one every 8 bytes.
namespace AgcParamsEvent {
constexpr Slot<uint32_t> kGainInit{0};
constexpr Slot<uint32_t> kLoopGain{8};
constexpr Slot<uint32_t> kSense{16};
constexpr Slot<uint32_t> kThreshold{24};
constexpr Slot<uint32_t> kAttenMin{32};
constexpr Slot<uint32_t> kAttenMax{40};
}  // namespace AgcParamsEvent

}  // namespace Corvane
