#include "hw/DeviceIds.h"

namespace Corvane {
namespace {

struct DeviceEntry {
    const char* name;
    const char* class_name;
};

// Indexed by device id; unused ids hold empty texts.
const DeviceEntry* Table()
{
    static DeviceEntry table[kDeviceSlots];
    static bool filled = false;
    if (!filled) {
        struct Row {
            int id;
            DeviceEntry entry;
        };
        static const Row rows[] = {
            {1, {"DEV_COMMON_EXT", "ExtDevice"}},
            {11, {"DEV_COMMON_FAN", "FanDevice"}},
            {12, {"DEV_COMMON_HDLC", "HdlcDevice"}},
            {13, {"DEV_COMMON_ANTENNA", "AntennaPointerDevice"}},
            {16, {"DEV_TX_ODU", "OduDevice"}},
            {17, {"DEV_TX_SYNTH", "Max2150Device"}},
            {18, {"DEV_TX_IQPHASE", "IQInitPhaseIncDevice"}},
            {19, {"DEV_TX_IQOFFSET", "IQOffsetDevice"}},
            {20, {"DEV_TX_IQPATTERN", "IQPatternDevice"}},
            {21, {"DEV_TX_LFC", "LFCDevice"}},
            {22, {"DEV_TX_DDS", "DDSDevice"}},
            {23, {"DEV_TX_EXPBRD", "ExpDevice"}},
            {24, {"DEV_TX_POWER", "TxPowerDevice"}},
            {25, {"DEV_TX_PLL", "PllDevice"}},
            {26, {"DEV_TX_CRYPT", "CryptDevice"}},
            {28, {"DEV_TX_LFO", "ScpcRtnLFODevice"}},
            {29, {"DEV_TX_SCPCFLL", "SoftwareScpcFllDevice"}},
            {30, {"DEV_TX_ADRF6755", "Adrf6755Device"}},
            {31, {"DEV_TX_TXCTRL", "TxDevice"}},
            {32, {"DEV_RX1_ODU", "OduDevice"}},
            {33, {"DEV_RX1_SYNTH", "Max2112Device"}},
            {34, {"DEV_RX1_AGC", "AgcDevice"}},
            {35, {"DEV_RX1_AGCFE", "AgcDevice"}},
            {36, {"DEV_RX1_AMBRETT", "AmbrettDevice"}},
            {37, {"DEV_RX1_DIAG", "DiagDevice"}},
            {38, {"DEV_RX1_DDS", "DDSDevice"}},
            {39, {"DEV_RX1_EXPBRD", "ExpDevice"}},
            {40, {"DEV_RX1_EXPPCI", "ExpDevice"}},
            {41, {"DEV_RX1_PLL", "PllDevice"}},
            {42, {"DEV_RX1_CRYPT", "CryptDevice"}},
            {43, {"DEV_RX1_STV0900", "Stv0900Device"}},
            {44, {"DEV_RX1_STB6100", "Stb6100Device"}},
            {45, {"DEV_RX1_GDC", "GdCompMonitorDevice"}},
            {46, {"DEV_RX1_STV6111", "Stv6111Device"}},
            {47, {"DEV_RX1_RXCTRL", "RxDevice"}},
            {48, {"DEV_RX2_ODU", "OduDevice"}},
            {50, {"DEV_RX2_AGC", "AgcDevice"}},
            {51, {"DEV_RX2_AGCFE", "AgcDevice"}},
            {52, {"DEV_RX2_AMBRETT", "AmbrettDevice"}},
            {54, {"DEV_RX2_DDS", "DDSDevice"}},
            {58, {"DEV_RX2_CRYPT", "CryptDevice"}},
            {59, {"DEV_RX2_STV0900", "Stv0900Device"}},
            {62, {"DEV_RX2_STV6111", "Stv6111Device"}},
            {63, {"DEV_RX2_RXCTRL", "RxDevice"}},
        };
        for (DeviceEntry& entry : table)
            entry = {"", ""};
        for (const Row& row : rows)
            table[row.id] = row.entry;
        filled = true;
    }
    return table;
}

}  // namespace

const char* DeviceName(int id)
{
    return id >= 0 && id < kDeviceSlots ? Table()[id].name : "";
}

const char* DeviceClassName(int id)
{
    return id >= 0 && id < kDeviceSlots ? Table()[id].class_name : "";
}

}  // namespace Corvane
