#include "switch/driver/SwitchAddr.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchGlobal.h"
#include "switch/driver/SwitchPortCtrl.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint32_t kStatusReg = 0;
constexpr uint32_t kDbReg = 1;
constexpr uint32_t kControlReg = 10;
constexpr uint32_t kCommandReg = 11;
constexpr uint32_t kDataReg = 12;
constexpr uint32_t kMacReg = 13;      // 13, 14, 15
constexpr uint32_t kCounterReg = 14;  // global 2
constexpr uint32_t kSizeDoneBit = 11;
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kZeroMac[6] = {};
constexpr uint32_t kMaxWalkSteps = 65536;
constexpr uint32_t kDeviceNoMulticast = 81;

enum class Format { T, P, X, O };

Format DataFormat(const SwitchDevice* device)
{
    if (SwHasFamily(device, 0x06F9F000))
        return Format::T;
    if (SwHasFamily(device, 0x00000800) && !SwHasFamily2(device))
        return Format::P;
    if (SwHasFamily(device, 0x00060000))
        return Format::X;
    return Format::O;
}

bool IsMulticast(const uint8_t* mac)
{
    return mac[0] & 1;
}

bool Dynamic7(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06FFFC00);
}

bool EndsAtZeroMac(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x63);
}

uint8_t Gbl(SwitchDevice* device)
{
    return SwDrvSmiAddr(device, 0, kSwBlockGlobal);
}

int WaitIdle(SwitchDevice* device)
{
    RegBatch batch{1, {SwStep(kBatchWaitClear, Gbl(device), kCommandReg, kSwBusyBit), {}, {}, {}}};
    return SwDrvRegBatch(device, &batch);
}

uint16_t DataWord(const SwitchDevice* device, const SwitchAddrEntry* e, uint32_t mask)
{
    uint16_t state = e->entryState & 0xF;
    uint16_t vec = static_cast<uint16_t>((e->portVec & mask) << 4);
    switch (DataFormat(device)) {
    case Format::T:
        if (e->trunk)
            return static_cast<uint16_t>(0x8000 | ((e->portVec & 0xF) << 4) | state);
        return static_cast<uint16_t>(vec | state);
    case Format::P:
        return static_cast<uint16_t>(vec | state);
    case Format::X: {
        uint16_t w = static_cast<uint16_t>(vec | state | ((e->extBits & 3) << 14));
        if (e->extFlag == 1)
            w = static_cast<uint16_t>(w | 0x2000 | ((e->extPrio & 7) << 10));
        return w;
    }
    default:
        return static_cast<uint16_t>(vec | state | ((e->prio & 3) << 14));
    }
}

// The database bits of the command word, writing global 1 or 10 where the family keeps them.
int PlaceDb(SwitchDevice* device, uint16_t dbNum, uint16_t* bits)
{
    *bits = 0;
    if (SwHasFamily(device, 0x06F80000))
        return SwDrvSetGlobalRegField(device, kDbReg, 0, 12, dbNum & 0xFFF);
    if (SwHasFamily(device, 0x0001F000)) {
        *bits = dbNum & 0xF;
        return SwDrvSetGlobalRegField(device, kControlReg, 12, 4, (dbNum >> 4) & 0xF);
    }
    if (SwHasFamilyOr2(device, 0x00040000)) {
        *bits = static_cast<uint16_t>((dbNum & 0xF) | (((dbNum >> 4) & 3) << 8));
        return SW_OK;
    }
    *bits = dbNum & 0xF;
    return SW_OK;
}

int WriteMac(SwitchDevice* device, const uint8_t* mac)
{
    uint8_t g = Gbl(device);
    RegBatch batch{3,
                   {SwStep(kBatchWrite, g, kMacReg, (mac[0] << 8) | mac[1]),
                    SwStep(kBatchWrite, g, kMacReg + 1, (mac[2] << 8) | mac[3]),
                    SwStep(kBatchWrite, g, kMacReg + 2, (mac[4] << 8) | mac[5]),
                    {}}};
    return SwDrvRegBatch(device, &batch);
}

void StoreMac(uint8_t* mac, const RegBatch& batch, uint32_t first)
{
    for (uint32_t i = 0; i < 3; ++i) {
        mac[2 * i] = static_cast<uint8_t>(batch.steps[first + i].data >> 8);
        mac[2 * i + 1] = static_cast<uint8_t>(batch.steps[first + i].data);
    }
}

int ReadNext(SwitchDevice* device, SwitchAddrEntry* e, uint32_t mask)
{
    e->trunk = 0;
    e->extFlag = 0;
    e->extPrio = 0;
    e->extBits = 0;
    uint8_t g = Gbl(device);
    RegBatch batch{4,
                   {SwStep(kBatchWaitClear, g, kCommandReg, kSwBusyBit),
                    SwStep(kBatchRead, g, kMacReg, 0), SwStep(kBatchRead, g, kMacReg + 1, 0),
                    SwStep(kBatchRead, g, kMacReg + 2, 0)}};
    int status = SwDrvRegBatch(device, &batch);
    if (status != SW_OK)
        return status;
    StoreMac(e->macAddr, batch, 1);
    uint16_t data = 0;
    if ((status = SwDrvReadGlobalReg(device, kDataReg, &data)) != SW_OK)
        return status;
    e->entryState = data & 0xF;
    e->portVec = (data >> 4) & mask;
    Format format = DataFormat(device);
    if (format == Format::T) {
        e->trunk = (data >> 15) & 1;
        if (e->trunk)
            e->portVec = (data >> 4) & 0xF;
    }
    if (format == Format::T || format == Format::P) {
        uint16_t prio = 0;
        if ((status = SwDrvGetGlobalRegField(device, kCommandReg, 8, 3, &prio)) != SW_OK)
            return status;
        e->prio = static_cast<uint8_t>(prio);
    } else if (format == Format::X) {
        e->prio = 0;
        e->extFlag = (data >> 13) & 1;
        e->extPrio = (data >> 10) & 7;
        e->extBits = (data >> 14) & 3;
    } else {
        e->prio = (data >> 14) & 3;
    }
    return SW_OK;
}

int ReadViolation(SwitchDevice* device, SwitchAddrMove* move, SwitchAddrEntry* e)
{
    uint16_t word = 0;
    int status = WaitIdle(device);
    if (status != SW_OK || (status = SwDrvReadGlobalReg(device, kCommandReg, &word)) != SW_OK)
        return status;
    uint32_t kind = (word >> 4) & (SwHasFamilyOr2(device, 0x06F80000) ? 0xF : 0x7);
    bool known = kind == 1 || kind == 2 || kind == 4 || kind == 8;
    if (move)
        move->kind = known ? kind : 0;
    if (!known)
        return SW_OK;
    uint16_t v = 0;
    if (SwHasFamily(device, 0x06F80000)) {
        if ((status = SwDrvGetGlobalRegField(device, kDbReg, 0, 12, &v)) != SW_OK)
            return status;
        e->dbNum = v;
    } else if (SwHasFamily(device, 0x0001F000)) {
        if ((status = SwDrvGetGlobalRegField(device, kControlReg, 12, 4, &v)) != SW_OK)
            return status;
        e->dbNum = static_cast<uint16_t>((v << 4) | (word & 0xF));
    } else if (SwHasFamilyOr2(device, 0x00040000)) {
        e->dbNum = static_cast<uint16_t>((((word >> 8) & 3) << 4) | (word & 0xF));
    } else {
        e->dbNum = word & 0xF;
    }
    if ((status = SwDrvGetGlobalRegField(device, kDataReg, 0, 4, &v)) != SW_OK)
        return status;
    e->entryState = v;
    uint8_t g = Gbl(device);
    RegBatch batch{3,
                   {SwStep(kBatchRead, g, kMacReg, 0),
                    SwStep(kBatchRead, g, kMacReg + 1, 0),
                    SwStep(kBatchRead, g, kMacReg + 2, 0),
                    {}}};
    if ((status = SwDrvRegBatch(device, &batch)) != SW_OK)
        return status;
    StoreMac(e->macAddr, batch, 0);
    return SW_OK;
}

}  // namespace

int SwDrvAddrTableCommand(SwitchDevice* device, uint32_t command, SwitchAddrMove* move,
                          SwitchAddrEntry* entry)
{
    if (command < 1 || command > 7)
        return SW_FAIL;
    if (!entry)
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->addrTableSem);
    uint32_t mask = device->maxPorts >= 32 ? 0xFFFFFFFFu : (1u << device->maxPorts) - 1;
    int status = WaitIdle(device);
    if (status != SW_OK)
        return status;
    switch (command) {
    case kSwAddrLoad:
        status = SwDrvWriteGlobalReg(device, kDataReg, DataWord(device, entry, mask));
        if (status == SW_OK)
            status = WriteMac(device, entry->macAddr);
        break;
    case kSwAddrGetNext:
        status = WriteMac(device, entry->macAddr);
        break;
    case kSwAddrGetViolation:
        break;
    default: {
        uint32_t source = move ? move->source : 0, target = move ? move->target : 0;
        uint16_t data = static_cast<uint16_t>(((target & 0xF) << 8) | ((source & 0xF) << 4) |
                                              (entry->entryState == kSwAddrStatic ? 0xF : 0));
        status = SwDrvWriteGlobalReg(device, kDataReg, data);
        break;
    }
    }
    if (status != SW_OK)
        return status;
    uint16_t dbBits = 0;
    if ((status = PlaceDb(device, entry->dbNum, &dbBits)) != SW_OK)
        return status;
    Format format = DataFormat(device);
    uint16_t word = static_cast<uint16_t>(0x8000 | (command << 12) | dbBits);
    if (command == kSwAddrLoad && (format == Format::T || format == Format::P))
        word = static_cast<uint16_t>(word | ((entry->prio & 7) << 8));
    if ((status = SwDrvWriteGlobalReg(device, kCommandReg, word)) != SW_OK)
        return status;
    if (command == kSwAddrGetNext)
        return ReadNext(device, entry, mask);
    if (command == kSwAddrGetViolation)
        return ReadViolation(device, move, entry);
    return SW_OK;
}

int SwDrvAddrTableCheckState(SwitchDevice* device, uint32_t unicast, uint32_t requested,
                             uint32_t* state)
{
    if (!state)
        return SW_BAD_PARAM;
    if (requested == 0) {
        *state = 0;
        return SW_OK;
    }
    uint32_t keepMask = 0;
    if (unicast) {
        uint32_t dynamic = Dynamic7(device) ? 7 : 14;
        if (requested == 1) {
            *state = dynamic;
            return SW_OK;
        }
        if (requested >= 8 && requested <= 11)
            keepMask = 0x06FE0000;
        else if (requested >= 12 && requested <= 14)
            keepMask = 0x06FFF000;
        else if (requested == 15)
            keepMask = 0x06FFFDFE;
        if (keepMask && SwHasFamilyOr2(device, keepMask)) {
            *state = requested;
            return SW_OK;
        }
        *state = keepMask ? 15 : dynamic;
        return SW_BAD_PARAM;
    }
    switch (requested) {
    case 4:
    case 12:
        keepMask = 0x06FE0000;
        break;
    case 5:
        keepMask = 0x06FFFDFC;
        break;
    case 6:
    case 7:
    case 14:
        keepMask = 0x06FFFDFE;
        break;
    case 13:
        keepMask = 0x06FFFCFC;
        break;
    case 15:
        keepMask = 0x06FFFCFE;
        break;
    default:
        break;
    }
    if (keepMask && SwHasFamilyOr2(device, keepMask)) {
        *state = requested;
        return SW_OK;
    }
    *state = 7;
    return SW_BAD_PARAM;
}

namespace {

bool ManagesEntries(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06FFFDFE);
}

uint32_t ReadBackState(const SwitchDevice* device, const uint8_t* mac, uint32_t state)
{
    if (IsMulticast(mac))
        return state;
    if (state >= 1 && state <= 7)
        return 1;
    if (state >= 8 && state <= 14 && !Dynamic7(device))
        return 1;
    return state;
}

// Command 4 from start in dbNum; SW_NO_MORE at the end marker; the caller's entry filled
// with logical ports and the read-back state.
int NextEntry(SwitchDevice* device, const uint8_t* start, uint16_t dbNum, SwitchAddrEntry* entry)
{
    SwitchAddrEntry chip{};
    SwDrvMemCpy(chip.macAddr, start, 6);
    chip.dbNum = dbNum;
    int status = SwDrvAddrTableCommand(device, kSwAddrGetNext, nullptr, &chip);
    if (status != SW_OK)
        return status;
    if (SwDrvMemCmp(chip.macAddr, kBroadcast, 6) == 0 &&
        (EndsAtZeroMac(device) || chip.entryState == 0))
        return SW_NO_MORE;
    if (device->deviceId == kDeviceNoMulticast && IsMulticast(chip.macAddr))
        return SW_FAIL;
    SwDrvMemCpy(entry->macAddr, chip.macAddr, 6);
    entry->portVec =
        chip.trunk ? chip.portVec : SwDrvHwToLogicalPortVec(device->validPortVec, chip.portVec);
    entry->prio = chip.prio;
    entry->trunk = chip.trunk;
    entry->extFlag = chip.extFlag;
    entry->extPrio = chip.extPrio;
    entry->extBits = chip.extBits;
    entry->entryState = ReadBackState(device, chip.macAddr, chip.entryState);
    entry->dbNum = dbNum;
    return SW_OK;
}

int Load(SwitchDevice* device, const uint8_t* mac, uint16_t dbNum, uint32_t state)
{
    SwitchAddrEntry chip{};
    SwDrvMemCpy(chip.macAddr, mac, 6);
    chip.dbNum = dbNum;
    chip.entryState = state;
    return SwDrvAddrTableCommand(device, kSwAddrLoad, nullptr, &chip);
}

int FlushOrMove(SwitchDevice* device, uint32_t command, uint16_t dbNum, uint32_t from, uint32_t to,
                uint32_t state)
{
    SwitchAddrEntry chip{};
    chip.dbNum = dbNum;
    chip.entryState = state;
    SwitchAddrMove move{from, to, 0};
    return SwDrvAddrTableCommand(device, command, &move, &chip);
}

// Maps a source (or target, where 15 passes) port; false when it has no hardware port.
bool MapPort(const SwitchDevice* device, uint32_t port, bool target, uint32_t* hw)
{
    if (target && port == 15) {
        *hw = 15;
        return true;
    }
    uint8_t h = SwDrvLogicalToHwPort(device->validPortVec, port);
    *hw = h;
    return h != kSwNoPort;
}

int Move(SwitchDevice* device, uint32_t mode, bool oneDb, uint32_t dbNum, uint32_t from,
         uint32_t to)
{
    uint32_t hwFrom = 0, hwTo = 0;
    if (!MapPort(device, from, false, &hwFrom) || !MapPort(device, to, true, &hwTo))
        return SW_BAD_PARAM;
    uint32_t command = oneDb ? (mode == 1 ? kSwAddrFlushAllDb : kSwAddrFlushDynamicDb)
                             : (mode == 1 ? kSwAddrFlushAll : kSwAddrFlushDynamic);
    return FlushOrMove(device, command, static_cast<uint16_t>(oneDb ? dbNum : 0), hwFrom, hwTo,
                       kSwAddrStatic);
}

bool MovesPorts(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06FDAC00);
}

bool FlushesPorts(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x06FDF800) && MovesPorts(device);
}

}  // namespace

int SwDrvAddrTableAddEntry(SwitchDevice* device, const SwitchAddrEntry* entry)
{
    if (!ManagesEntries(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    SwitchAddrEntry chip{};
    SwDrvMemCpy(chip.macAddr, entry->macAddr, 6);
    chip.dbNum = entry->dbNum;
    chip.portVec = SwDrvLogicalToHwPortVec(device->validPortVec, entry->portVec);
    if (chip.portVec == kSwNoPortVec)
        return SW_BAD_PARAM;
    if (SwHasFamily(device, 0x00060000)) {
        chip.prio = 0;
        chip.extBits = entry->extBits;
        if (SwHasFamily(device, 0x00040000)) {
            chip.extFlag = entry->extFlag;
            chip.extPrio = entry->extPrio;
        }
    } else {
        chip.prio = entry->prio;
    }
    chip.trunk = SwHasFamily(device, 0x06F9F000) ? entry->trunk : 0;
    uint32_t state = 0;
    SwDrvAddrTableCheckState(device, IsMulticast(entry->macAddr) ? 0 : 1, entry->entryState,
                             &state);
    if (state == 0)
        return SW_BAD_PARAM;
    chip.entryState = state;
    return SwDrvAddrTableCommand(device, kSwAddrLoad, nullptr, &chip);
}

int SwDrvAddrTableDeleteEntry(SwitchDevice* device, const SwitchAddrEntry* entry)
{
    if (!ManagesEntries(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    return Load(device, entry->macAddr, entry->dbNum, 0);
}

int SwDrvAddrTableDeleteEntryDb0(SwitchDevice* device, const SwitchAddrEntry* entry)
{
    if (!ManagesEntries(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    return Load(device, entry->macAddr, 0, 0);
}

int SwDrvAddrTableFindEntry(SwitchDevice* device, SwitchAddrEntry* entry, uint32_t* found)
{
    if (!entry || !found)
        return SW_BAD_PARAM;
    *found = 0;
    uint8_t start[6];
    SwDrvMemCpy(start, entry->macAddr, 6);
    if (SwDrvMemCmp(start, kZeroMac, 6) == 0) {
        if (EndsAtZeroMac(device))
            return SW_BAD_PARAM;
        SwDrvMemCpy(start, kBroadcast, 6);
    } else {
        for (int i = 5; i >= 0; --i) {
            if (start[i]-- != 0)
                break;
        }
    }
    SwitchAddrEntry result{};
    int status = NextEntry(device, start, entry->dbNum, &result);
    if (status != SW_OK)
        return status;
    if (SwDrvMemCmp(result.macAddr, entry->macAddr, 6) != 0)
        return SW_NO_MORE;
    *entry = result;
    *found = 1;
    return SW_OK;
}

int SwDrvAddrTableGetFirst(SwitchDevice* device, SwitchAddrEntry* entry)
{
    if (!entry)
        return SW_BAD_PARAM;
    return NextEntry(device, EndsAtZeroMac(device) ? kZeroMac : kBroadcast, entry->dbNum, entry);
}

int SwDrvAddrTableGetNext(SwitchDevice* device, SwitchAddrEntry* entry)
{
    if (!entry)
        return SW_BAD_PARAM;
    if (SwDrvMemCmp(entry->macAddr, kBroadcast, 6) == 0)
        return SW_NO_MORE;
    uint8_t start[6];
    SwDrvMemCpy(start, entry->macAddr, 6);
    return NextEntry(device, start, entry->dbNum, entry);
}

int SwDrvAddrTableFlush(SwitchDevice* device, uint32_t mode)
{
    if (!ManagesEntries(device))
        return SW_NOT_SUPPORTED;
    return FlushOrMove(device, mode == 1 ? kSwAddrFlushAll : kSwAddrFlushDynamic, 0, 0, 0, 0);
}

int SwDrvAddrTableFlushDb(SwitchDevice* device, uint32_t mode, uint32_t dbNum)
{
    if (!SwHasFamilyOr2(device, 0x00020D9C | 0x00040000 | 0x06F9F000))
        return SW_NOT_SUPPORTED;
    return FlushOrMove(device, mode == 1 ? kSwAddrFlushAllDb : kSwAddrFlushDynamicDb,
                       static_cast<uint16_t>(dbNum), 0, 0, 0);
}

int SwDrvAddrTableMovePort(SwitchDevice* device, uint32_t mode, uint32_t from, uint32_t to)
{
    if (!MovesPorts(device))
        return SW_NOT_SUPPORTED;
    return Move(device, mode, false, 0, from, to);
}

int SwDrvAddrTableMovePortDb(SwitchDevice* device, uint32_t mode, uint32_t dbNum, uint32_t from,
                             uint32_t to)
{
    if (!MovesPorts(device))
        return SW_NOT_SUPPORTED;
    return Move(device, mode, true, dbNum, from, to);
}

int SwDrvAddrTableFlushPort(SwitchDevice* device, uint32_t mode, uint32_t port)
{
    if (!FlushesPorts(device))
        return SW_NOT_SUPPORTED;
    return Move(device, mode, false, 0, port, 15);
}

int SwDrvAddrTableFlushPortDb(SwitchDevice* device, uint32_t mode, uint32_t port, uint32_t dbNum)
{
    if (!FlushesPorts(device))
        return SW_NOT_SUPPORTED;
    return Move(device, mode, true, dbNum, port, 15);
}

int SwDrvAddrTableGetViolation(SwitchDevice* device, SwitchAddrViolation* violation)
{
    if (!violation)
        return SW_BAD_PARAM;
    uint16_t pending = 0;
    int status = SwDrvGetGlobalRegField(device, kStatusReg, 3, 1, &pending);
    if (status != SW_OK)
        return status;
    violation->kind = 0;
    if (!pending)
        return SW_OK;
    SwitchAddrEntry chip{};
    SwitchAddrMove move{0, 0, 0};
    if ((status = SwDrvAddrTableCommand(device, kSwAddrGetViolation, &move, &chip)) != SW_OK)
        return status;
    violation->kind = static_cast<uint16_t>(move.kind);
    SwDrvMemCpy(violation->macAddr, chip.macAddr, 6);
    violation->port =
        chip.entryState == 15 ? 15 : SwDrvHwToLogicalPort(device->validPortVec, chip.entryState);
    if (!SwHasFamilyOr2(device, 0x06F80000))
        return SW_OK;
    if (violation->kind == 8) {
        violation->kind = 16;
    } else if (violation->kind == 2) {
        uint32_t flag = 0;
        if ((status = SwDrvGetGlobal2Reg5Bit10(device, &flag)) != SW_OK)
            return status;
        SwitchAddrEntry probe{};
        SwDrvMemCpy(probe.macAddr, chip.macAddr, 6);
        probe.dbNum = chip.dbNum;
        uint32_t found = 0;
        if (flag == 1 && SwDrvAddrTableFindEntry(device, &probe, &found) == SW_OK && found &&
            probe.entryState <= 4)
            violation->kind = 8;
    }
    return SW_OK;
}

namespace {

// The chip's counter: the sum of its four bins in the selected mode and database.
int CounterCount(SwitchDevice* device, uint16_t mode, uint16_t dbNum, uint32_t* count)
{
    uint32_t sum = 0;
    for (uint16_t bin = 0; bin < 4; ++bin) {
        int status = SwDrvWriteGlobal2Reg(device, kCounterReg,
                                          static_cast<uint16_t>((bin << 14) | (mode << 12)));
        if (status != SW_OK)
            return status;
        SwitchAddrEntry chip{};
        chip.dbNum = dbNum;
        if (SwDrvAddrTableCommand(device, kSwAddrGetNext, nullptr, &chip) == SW_FAIL)
            return SW_FAIL;
        uint16_t v = 0;
        if ((status = SwDrvGetGlobal2RegField(device, kCounterReg, 0, 12, &v)) != SW_OK)
            return status;
        sum += v;
    }
    *count = sum;
    return SW_OK;
}

bool MacAbove(const uint8_t* a, const uint8_t* b)
{
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

// Walks one database with command 4; dynamicOnly counts unicast entries that read back as 1.
int WalkCount(SwitchDevice* device, uint16_t dbNum, bool dynamicOnly, uint32_t* count)
{
    bool zeroStart = EndsAtZeroMac(device);
    SwitchAddrEntry chip{};
    SwDrvMemCpy(chip.macAddr, zeroStart ? kZeroMac : kBroadcast, 6);
    bool first = true;
    for (uint32_t steps = 0; steps < kMaxWalkSteps; ++steps) {
        uint8_t previous[6];
        SwDrvMemCpy(previous, chip.macAddr, 6);
        chip.dbNum = dbNum;
        int status = SwDrvAddrTableCommand(device, kSwAddrGetNext, nullptr, &chip);
        if (status != SW_OK)
            return status;
        if (SwDrvMemCmp(chip.macAddr, kBroadcast, 6) == 0) {
            if (!dynamicOnly && !zeroStart && chip.entryState != 0)
                ++*count;
            return SW_OK;
        }
        // The chip returns addresses in increasing order; anything else would never end.
        if (!(first && !zeroStart) && !MacAbove(chip.macAddr, previous))
            return SW_FAIL;
        first = false;
        if (!dynamicOnly)
            ++*count;
        else if (!IsMulticast(chip.macAddr) &&
                 ReadBackState(device, chip.macAddr, chip.entryState) == 1)
            ++*count;
    }
    return SW_FAIL;
}

uint32_t WalkedDatabases(const SwitchDevice* device)
{
    if (SwHasFamily(device, 0x00020D9C))
        return 16;
    if (SwHasFamily(device, 0x00040000))
        return 64;
    if (SwHasFamily(device, 0x0001F000))
        return 256;
    return 1;
}

int Count(SwitchDevice* device, bool allDbs, uint32_t dbNum, bool dynamicOnly, uint32_t* count)
{
    if (!count)
        return SW_BAD_PARAM;
    if (SwHasFamilyOr2(device, 0x06F80000)) {
        uint16_t mode = allDbs ? (dynamicOnly ? 1 : 0) : (dynamicOnly ? 3 : 2);
        return CounterCount(device, mode, static_cast<uint16_t>(allDbs ? 0 : dbNum), count);
    }
    uint32_t total = 0;
    uint32_t first = allDbs ? 0 : dbNum;
    uint32_t last = allDbs ? WalkedDatabases(device) : dbNum + 1;
    for (uint32_t db = first; db < last; ++db) {
        int status = WalkCount(device, static_cast<uint16_t>(db), dynamicOnly, &total);
        if (status != SW_OK)
            return status;
    }
    *count = total;
    return SW_OK;
}

}  // namespace

int SwDrvAddrTableGetDynamicCount(SwitchDevice* device, uint32_t* count)
{
    return Count(device, true, 0, true, count);
}

int SwDrvAddrTableGetDynamicCountDb(SwitchDevice* device, uint32_t dbNum, uint32_t* count)
{
    return Count(device, false, dbNum, true, count);
}

int SwDrvAddrTableGetEntryCountDb(SwitchDevice* device, uint32_t dbNum, uint32_t* count)
{
    return Count(device, false, dbNum, false, count);
}

int SwDrvAddrTableGetEntryCount(SwitchDevice* device, uint32_t* count)
{
    return Count(device, true, 0, false, count);
}

// ---------------------------------------------------------------------------------------------
// Settings.

namespace {

uint32_t AgingUnit(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x06FFFE00) ? 15 : 16;
}

constexpr uint32_t kAgingMaxUnits = 255;

}  // namespace

int SwDrvAddrTableGetAgingRange(SwitchDevice* device, uint32_t* maxSeconds, uint32_t* unitSeconds)
{
    if (!maxSeconds || !unitSeconds)
        return SW_BAD_PARAM;
    *unitSeconds = AgingUnit(device);
    *maxSeconds = kAgingMaxUnits * *unitSeconds;
    return SW_OK;
}

int SwDrvAddrTableGetAgingTime(SwitchDevice* device, uint32_t* seconds)
{
    if (!seconds)
        return SW_BAD_PARAM;
    uint16_t units = 0;
    int status = SwDrvGetGlobalRegField(device, kControlReg, 4, 8, &units);
    if (status == SW_OK)
        *seconds = units * AgingUnit(device);
    return status;
}

int SwDrvAddrTableSetAgingTime(SwitchDevice* device, uint32_t seconds)
{
    uint32_t unit = AgingUnit(device);
    uint32_t units = seconds == 0 ? 0 : seconds < unit ? 1 : seconds / unit;
    if (units > kAgingMaxUnits)
        units = kAgingMaxUnits;
    return SwDrvSetGlobalRegField(device, kControlReg, 4, 8, static_cast<uint16_t>(units));
}

int SwDrvAddrTableSetSizeCode(SwitchDevice* device, uint32_t code)
{
    if ((code == 0 && !SwHasFamily(device, 0x0006000C)) ||
        (code == 4 && SwHasFamily(device, 0x000601DE)) || code > 4 ||
        SwHasFamily(device, 0x06F9FE00))
        return SW_NOT_SUPPORTED;
    uint16_t value;
    if (code == 0)
        value = 0;
    else if (code == 4)
        value = 3;
    else
        value = static_cast<uint16_t>(SwHasFamily(device, 0x0006000C) ? code : code - 1);
    int status = SwDrvSetGlobalRegField(device, kControlReg, 12, 2, value);
    if (status != SW_OK)
        return status;
    RegBatch batch{1, {SwStep(kBatchWaitSet, Gbl(device), kStatusReg, kSizeDoneBit), {}, {}, {}}};
    return SwDrvRegBatch(device, &batch);
}

namespace {

int GetControlBit(SwitchDevice* device, bool admitted, uint32_t bit, uint32_t* flag)
{
    if (!admitted)
        return SW_NOT_SUPPORTED;
    if (!flag)
        return SW_BAD_PARAM;
    uint16_t v = 0;
    int status = SwDrvGetGlobalRegField(device, kControlReg, bit, 1, &v);
    if (status == SW_OK)
        *flag = v;
    return status;
}

int SetControlBit(SwitchDevice* device, bool admitted, uint32_t bit, uint16_t value)
{
    if (!admitted)
        return SW_NOT_SUPPORTED;
    return SwDrvSetGlobalRegField(device, kControlReg, bit, 1, value);
}

bool Bit3Family(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x06F9F800) && !SwHasFamily2(device);
}

bool Bit15Family(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x04800000);
}

}  // namespace

int SwDrvAddrTableGetControlBit3(SwitchDevice* device, uint32_t* flag)
{
    return GetControlBit(device, Bit3Family(device), 3, flag);
}

int SwDrvAddrTableSetControlBit3(SwitchDevice* device, uint32_t flag)
{
    return SetControlBit(device, Bit3Family(device), 3, flag == 1 ? 1 : 0);
}

int SwDrvAddrTableGetControlBit15(SwitchDevice* device, uint32_t* flag)
{
    return GetControlBit(device, Bit15Family(device), 15, flag);
}

int SwDrvAddrTableSetControlBit15(SwitchDevice* device, uint32_t flag)
{
    return SetControlBit(device, Bit15Family(device), 15, flag == 1 ? 1 : 0);
}

int SwDrvAddrTableSetControlBit14(SwitchDevice* device, uint32_t enable)
{
    if (!SwHasFamily(device, 0x06F9FE00))
        return SetControlBit(device, true, 14, enable != 1 ? 1 : 0);
    for (uint32_t port = 0; port < device->numPorts; ++port) {
        int status = SwDrvPortSetReg6Bit11(device, port, enable == 0 ? 1 : 0);
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

int SwDrvAddrTableGetControlBit14(SwitchDevice* device, uint32_t* enable)
{
    uint32_t bit = 0;
    int status = GetControlBit(device, !SwHasFamily(device, 0x06F9FE00), 14, &bit);
    if (status == SW_OK)
        *enable = bit == 0 ? 1 : 0;
    return status;
}

namespace {

constexpr uint8_t kReservedMcast[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
constexpr uint32_t kTrapStatic = 14;

// The number of databases that get a trap entry; 0: the register method.
uint32_t TrapDatabases(const SwitchDevice* device)
{
    switch (device->deviceId) {
    case 33:
    case 49:
    case 96:
    case 97:
    case 131:
    case 147:
    case 339:
    case 416:
    case 417:
    case 419:
    case 3923:
    case 3985:
    case 3987:
        return 16;
    case 53:
    case 85:
    case 101:
        return 64;
    case 82:
        return 1;
    default:
        return SwHasFamilyOr2(device, 0x06F9F000) ? 0 : 64;
    }
}

int TrapByEntries(SwitchDevice* device, uint32_t enable, uint32_t databases)
{
    for (uint32_t db = 0; db < databases; ++db) {
        SwitchAddrEntry e{};
        SwDrvMemCpy(e.macAddr, kReservedMcast, 6);
        e.portVec = device->cpuPort < 32 ? 1u << device->cpuPort : 0;
        e.dbNum = static_cast<uint16_t>(db);
        e.entryState = kTrapStatic;
        if (SwHasFamily(device, 0x00060000)) {
            e.extBits = 3;
            if (SwHasFamily(device, 0x00040000)) {
                e.extFlag = 1;
                e.extPrio = 7;
            }
        } else {
            e.prio = 3;
        }
        int status;
        if (enable == 1) {
            status = SwDrvAddrTableAddEntry(device, &e);
        } else {
            if (device->rsvdMcastState == 0)
                return SW_OK;  // nothing was ever installed
            status = SwDrvAddrTableDeleteEntry(device, &e);
        }
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

int TrapByRegisters(SwitchDevice* device, uint32_t enable)
{
    uint32_t reg3 = 0;
    int status;
    if (enable != 0) {
        if ((status = SwDrvSetGlobal2Reg5Field0(device, 7)) != SW_OK ||
            (status = SwDrvGetGlobal2Reg3(device, &reg3)) != SW_OK ||
            (status = SwDrvSetGlobal2Reg3(device, reg3 | 1)) != SW_OK)
            return status;
        return SwDrvSetBit3Setting(device, 1);
    }
    if ((status = SwDrvGetGlobal2Reg3(device, &reg3)) != SW_OK)
        return status;
    return SwDrvSetGlobal2Reg3(device, reg3 & ~1u);
}

}  // namespace

int SwDrvSetReservedMcastTrap(SwitchDevice* device, uint32_t enable)
{
    if (device->deviceId == kDeviceNoMulticast)
        return SW_FAIL;
    if (enable == 1 && device->rsvdMcastState == 1)
        return SW_OK;
    uint32_t databases = TrapDatabases(device);
    int status =
        databases ? TrapByEntries(device, enable, databases) : TrapByRegisters(device, enable);
    if (status != SW_OK) {
        device->rsvdMcastState = 0;
        return status;
    }
    device->rsvdMcastState = enable == 1 ? 1 : 2;
    return SW_OK;
}

}  // namespace Corvane
