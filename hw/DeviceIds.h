// The device ids: each hardware block's fixed slot in the board control's table, its name
// (what consoles and logs print) and the class name of the device that fills the slot
// (the kind the device registry makes, hw/DeviceFactory.h). One table gives all three.
//
// The second receive chain's ids (48 to 63) are the first chain's plus 16; they are named
// but no device is ever made for them, so code that may address them tests
// BoardCtrl::HasDevice first.
#pragma once

namespace Corvane {

enum DeviceId : int {
    DEV_COMMON_EXT = 1,
    DEV_COMMON_FAN = 11,
    DEV_COMMON_HDLC = 12,
    DEV_COMMON_ANTENNA = 13,
    DEV_TX_ODU = 16,
    DEV_TX_SYNTH = 17,
    DEV_TX_IQPHASE = 18,
    DEV_TX_IQOFFSET = 19,
    DEV_TX_IQPATTERN = 20,
    DEV_TX_LFC = 21,
    DEV_TX_DDS = 22,
    DEV_TX_EXPBRD = 23,
    DEV_TX_POWER = 24,
    DEV_TX_PLL = 25,
    DEV_TX_CRYPT = 26,
    DEV_TX_LFO = 28,
    DEV_TX_SCPCFLL = 29,
    DEV_TX_ADRF6755 = 30,
    DEV_TX_TXCTRL = 31,
    DEV_RX1_ODU = 32,
    DEV_RX1_SYNTH = 33,
    DEV_RX1_AGC = 34,
    DEV_RX1_AGCFE = 35,
    DEV_RX1_AMBRETT = 36,
    DEV_RX1_DIAG = 37,
    DEV_RX1_DDS = 38,
    DEV_RX1_EXPBRD = 39,
    DEV_RX1_EXPPCI = 40,
    DEV_RX1_PLL = 41,
    DEV_RX1_CRYPT = 42,
    DEV_RX1_STV0900 = 43,
    DEV_RX1_STB6100 = 44,
    DEV_RX1_GDC = 45,
    DEV_RX1_STV6111 = 46,
    DEV_RX1_RXCTRL = 47,
    DEV_RX2_ODU = 48,
    DEV_RX2_AGC = 50,
    DEV_RX2_AGCFE = 51,
    DEV_RX2_AMBRETT = 52,
    DEV_RX2_DDS = 54,
    DEV_RX2_CRYPT = 58,
    DEV_RX2_STV0900 = 59,
    DEV_RX2_STV6111 = 62,
    DEV_RX2_RXCTRL = 63,
};

// Slots 0 to kDeviceSlots - 1; slot 0 is never filled.
constexpr int kDeviceSlots = 64;
// The offset from a first-chain receive device to its second-chain twin.
constexpr int kSecondChainOffset = 16;

// The device's name ("DEV_..."), or "" for an id without one (also outside 0 to 63).
const char* DeviceName(int id);
// The class name of the device made for the id ("ExtDevice", "OduDevice"...), or "".
const char* DeviceClassName(int id);

}  // namespace Corvane
