// Fuzzes the switch-chip driver against a bus whose register reads come from the input
// (every read fails once it is used up): the load and a run of operations (among them the
// table walks and counts and the PHY operations) on whatever chip the input claims to be
// never crash, never wait or walk without end, never take a semaphore twice and return
// every semaphore they took; the unload always zeroes the record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "sim/smi/SmiBus.h"
#include "sim/smi/SmiInputBus.h"
#include "sim/smi/SmiSemaphores.h"
#include "switch/driver/SwitchAddr.h"
#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchGlobal.h"
#include "switch/driver/SwitchLoad.h"
#include "switch/driver/SwitchPhy.h"
#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchPortCtrl.h"
#include "switch/driver/SwitchRate.h"
#include "switch/driver/SwitchRegs.h"
#include "switch/driver/SwitchStatus.h"
#include "switch/driver/SwitchVlan.h"

using namespace Corvane;

namespace {

// Byte 0 supplies the configuration bits and byte 1 the CPU port.
constexpr size_t kHeader = 2;
// Counts bytes, not operations: each operation takes a selector and an argument, so 12 bytes give
// 6 operations.
constexpr size_t kOps = 12;

// Runs one driver call, or a few related ones, chosen by op with every parameter cut from arg.
// Driver statuses are not checked here, because a call may fail for an out-of-range parameter or
// an exhausted bus; the caller checks the semaphores afterwards.
void RunOperation(SwitchDevice* d, uint8_t op, uint8_t arg)
{
    // The two nibbles of arg overlap with uses of the whole byte: 0xA3 gives port 3 and value 10.
    // Port can be 0 to 15 whatever the chip's port count, so numbers at or above numPorts reach
    // the driver too.
    uint32_t port = arg & 0xF;
    uint32_t value = arg >> 4;
    uint32_t out = 0;
    // Sixteen entries match the largest numPorts the caller accepts after a load.
    uint32_t list[16] = {};
    uint8_t mac[6] = {arg, 1, 2, 3, 4, 5};
    switch (op % 44) {
    case 0:
        SwDrvPortSetState(d, port, value);
        break;
    case 1:
        SwDrvPortGetForwardMap(d, port, list, &out);
        // out starts at 0, so the bound also holds when the call fails without writing a count.
        Check(out <= d->numPorts);
        break;
    case 2: {
        // The count passed is arg % 4, so at most the three entries here are used. For arg 0x52 it
        // is 2, and the list is ports 5 and 2, the second being the port being configured.
        uint32_t ports[3] = {value, port, 1};
        SwDrvPortSetForwardMap(d, port, ports, arg % 4);
        break;
    }
    case 3:
        // Reaches 255 * 17 = 4335, which is more than 12 bits can hold.
        SwDrvPortSetDefaultDb(d, port, arg * 17u);
        SwDrvPortGetDefaultDb(d, port, &out);
        break;
    case 4:
        SwDrvPortSetVlanMode(d, port, value);
        SwDrvPortGetVlanMode(d, port, &out);
        break;
    case 5:
        SwDrvSetSwitchMac(d, mac);
        SwDrvGetSwitchMac(d, mac);
        break;
    case 6:
        SwDrvSetG2Reg6Entry(d, arg & 0x3F, value);
        SwDrvGetG2Reg6Entry(d, arg & 0x3F, &out);
        break;
    case 7:
        SwDrvSetG2Reg7Entry(d, value, port);
        SwDrvGetG2Reg7Entry(d, value, &out);
        break;
    case 8:
        SwDrvSetG2Reg4Entry(d, value % 4, arg * 40u);
        SwDrvGetG2Reg4Entry(d, value % 4, &out);
        break;
    case 9:
        SwDrvSoftReset(d);
        break;
    case 10:
        SwDrvRateInitA(d);
        SwDrvRateInitB(d);
        break;
    case 11: {
        RateEntryA2 e{};
        e.rate = arg * 1000u;
        SwDrvRateSetA2(d, port, value % 3, &e);
        SwDrvRateGetA2(d, port, value % 3, &e);
        break;
    }
    case 12: {
        RateEntryA1 e{};
        e.enable = 1;
        e.rate = arg * 0x10000u;
        SwDrvRateSetA1(d, port, value & 1, &e);
        SwDrvRateGetA1(d, port, value & 1, &e);
        break;
    }
    case 13: {
        RateEntryB e{};
        e.rate = arg * 64u;
        e.w6bit12 = 1;
        SwDrvRateSetPortsB(d, value, port, &e);
        break;
    }
    case 14: {
        RateEntryB e{};
        e.rate = 64000;
        SwDrvRateSetB(d, value, &e);
        SwDrvRateGetB(d, value, &e);
        break;
    }
    case 15:
        SwDrvRateMovePortsB(d, value, port);
        SwDrvRateGetPortsB(d, value, &out);
        break;
    case 16:
        SwDrvPortSetReg1Bits6OrReg4Bit15(d, port, value & 1);
        break;
    case 17:
        SwDrvPortSetTrunk(d, port, value & 1, arg);
        // Both results go to the same variable, as neither is looked at.
        SwDrvPortGetTrunk(d, port, &out, &out);
        break;
    case 18:
        SwDrvPortSetCode13Bits10(d, port, value);
        SwDrvPortGetCode10Bits12(d, port, &out);
        break;
    case 19:
        SwDrvPortSetReg4Bits8(d, port, value);
        SwDrvPortSetReg4Bit11(d, port, 1);
        break;
    case 20: {
        SwMode12 m{value & 1, port};
        SwDrvSetGlobal28Mode12(d, &m);
        SwDrvGetGlobal28Mode12(d, &m);
        break;
    }
    case 21:
        SwDrvSetGlobal2Reg29Ports(d, arg);
        SwDrvGetGlobal2Reg29Ports(d, &out);
        break;
    case 22:
        SwDrvSetMacBit0(d, value & 1);
        SwDrvSetGlobal26Port0B(d, port);
        break;
    case 23: {
        // The leading 2 is the step count; the last two steps stay zeroed.
        RegBatch b{
            2, {SwStep(kBatchWaitSet, 28, port, value), SwStep(kBatchRead, 27, port, 0), {}, {}}};
        SwDrvExecBatch(d, &b);
        break;
    }
    case 24: {
        SwitchVlanEntry e{};
        // The second call continues from the entry the first one filled in, so it runs only after
        // a success.
        if (SwDrvVlanTableGetFirst(d, &e) == SW_OK)
            SwDrvVlanTableGetNext(d, &e);
        break;
    }
    case 25:
        SwDrvVlanTableGetEntryCount(d, &out);
        break;
    case 26: {
        SwitchVlanEntry e{};
        e.vid = arg;
        e.dbNum = value;
        e.memberTag[0] = 3;
        SwDrvVlanTableAddEntry(d, &e);
        break;
    }
    case 27: {
        SwitchVlanViolation v{};
        SwDrvVlanTableGetViolationBits(d, &v);
        SwDrvVlanTableGetViolationDirect(d, &v);
        break;
    }
    case 28: {
        SwitchAddrEntry e{};
        e.dbNum = value;
        if (SwDrvAddrTableGetFirst(d, &e) == SW_OK)
            SwDrvAddrTableGetNext(d, &e);
        break;
    }
    case 29:
        SwDrvAddrTableGetDynamicCount(d, &out);
        break;
    case 30:
        SwDrvAddrTableGetEntryCountDb(d, value, &out);
        break;
    case 31: {
        SwitchAddrEntry e{};
        // Only the last address byte varies, and the state comes from the same arg: 0x25 gives an
        // address ending in 0x25 with state 2.
        e.macAddr[5] = arg;
        e.entryState = value;
        e.portVec = 1;
        SwDrvAddrTableAddEntry(d, &e);
        break;
    }
    case 32: {
        SwitchAddrViolation v{};
        SwDrvAddrTableGetViolation(d, &v);
        break;
    }
    case 33:
        SwDrvSetReservedMcastTrap(d, value & 1);
        break;
    case 34:
        SwDrvAddrTableSetSizeCode(d, value);
        SwDrvAddrTableSetAgingTime(d, arg * 20u);
        break;
    case 35:
        SwDrvPhySetSpeed(d, port, value % 3);
        SwDrvPhySetDuplex(d, port, value & 1);
        break;
    case 36:
        SwDrvPhySetAutoNegMode(d, port, value);
        break;
    case 37:
        SwDrvPhySetPowerDown(d, port, value & 1);
        SwDrvPhyRestartAutoNeg(d, port);
        break;
    case 38: {
        PhyMasterSlave m{value & 1, value >> 1};
        SwDrvPhySetMasterSlave(d, port, &m);
        SwDrvPhyGetMasterSlave(d, port, &m);
        break;
    }
    case 39:
        SwDrvPhySetReg16Mode(d, port, value % 3);
        SwDrvPhyGetVariantField(d, port, &out);
        break;
    case 40:
        // value * 2 covers the even numbers 0 to 30.
        SwDrvPhyGetPagedReg(d, port, value * 2, arg, &out);
        SwDrvPhySetVariantMode(d, port, value & 1);
        break;
    case 41: {
        SwitchPortMode m{};
        SwDrvPortGetModeInfo(d, port, &m);
        SwDrvPortGetSpeed(d, port, &out);
        break;
    }
    case 42: {
        uint16_t v[4];
        SwDrvPortGetReg27Counts4(d, port, v);
        SwDrvPortSetStatusBit9(d, port, 1);
        break;
    }
    // Reached only when op % 44 is 43.
    default:
        SwDrvAddrTableMovePort(d, value & 1, port, value);
        SwDrvAddrTableFlushDb(d, 2, value);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Guards the fixed reads below and keeps the subtraction for the bus from wrapping. With
    // exactly 14 bytes the bus has no data, so its first read already fails.
    if (size < kHeader + kOps)
        return 0;
    // Register data follows the operation bytes, so the number of reads the load makes does not
    // shift which operations run.
    SmiInputBus bus(data + kHeader + kOps, size - kHeader - kOps);
    SmiSemaphores sems;
    SwitchDevice device;
    std::memset(&device, 0, sizeof(device));
    // Declared after the bus and the device, so it is destroyed before either of them.
    SmiBinding binding(&device, &bus);
    SwitchDriverConfig config;
    std::memset(&config, 0, sizeof(config));
    // Filled after the clearing, which would otherwise wipe it. Byte 0 is spread over the settings
    // below: 0x92, for example, gives smiMode 2, smiAddr 16, accessMode 0 and initPorts 1, with
    // neither skipInit nor the flag passed here set. Bit 2 is unused.
    SmiFillConfig(config, (data[0] & 0x40) != 0);
    sems.FillConfig(config);
    config.smiMode = data[0] & 3;
    config.smiAddr = (data[0] & 0x10) ? 16 : 0;
    config.accessMode = (data[0] >> 3) & 1;
    config.initPorts = (data[0] >> 7) & 1;
    config.skipInit = (data[0] & 0x20) ? kSwSkipInit : 0;
    // Passed unreduced, so values up to 255 reach the load; the check after a successful load
    // requires the device's own cpuPort to be below 16.
    config.cpuPort = data[1];

    int status = SwDrvLoad(&config, &device);
    // Applies to failed loads as well, since an error path must also give back what it took.
    Check(sems.Held() == 0 && sems.Violations().empty());
    if (status != SW_OK) {
        // A failed load has to clean up after itself, because this path returns without calling
        // the unload.
        Check(device.loaded == 0 && sems.Live() == 0);
        return 0;
    }
    Check(device.numPorts <= 16 && device.cpuPort < 16);
    for (size_t i = 0; i < kOps; i += 2) {
        RunOperation(&device, data[kHeader + i], data[kHeader + i + 1]);
        // Checked after each operation, so a semaphore left held is caught at the operation that
        // kept it, before a later one can hide it.
        Check(sems.Held() == 0 && sems.Violations().empty());
    }
    // The unload must succeed even when the input is used up and every register read fails.
    Check(SwDrvUnload(&device) == SW_OK);
    Check(sems.Live() == 0 && device.loaded == 0 && device.family == 0);
    return 0;
}
