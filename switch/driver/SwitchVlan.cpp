#include "switch/driver/SwitchVlan.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint32_t kViolationReg = 0;
constexpr uint32_t kDbReg = 2;
constexpr uint32_t kSidReg = 3;
constexpr uint32_t kCommandReg = 5;
constexpr uint32_t kVidReg = 6;
constexpr uint32_t kDataReg = 7;  // 7, 8, 9
constexpr uint16_t kValidBit = 0x1000;
constexpr uint32_t kAddRetrySpins = 5001;

bool Translates(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F9FE00 | 0x00060000);
}

bool StatesWritten(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x0005A000);
}

bool Admitted(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06FFFD94);
}

// Whether hardware port h's nibble is part of a write (read: global 8 from maxPorts > 3).
bool Covered(uint32_t h, uint32_t maxPorts, bool read)
{
    if (h <= 2)
        return true;
    if (h == 3 || h == 6 || h == 7 || h == 10)
        return maxPorts > h;
    if (h == 4 || h == 5)
        return maxPorts > (read ? 3u : 4u);
    return maxPorts > 7;  // 8, 9
}

int WaitIdle(SwitchDevice* device)
{
    RegBatch batch{
        1,
        {SwStep(kBatchWaitClear, SwDrvSmiAddr(device, 0, kSwBlockGlobal), kCommandReg, kSwBusyBit),
         {},
         {},
         {}}};
    return SwDrvRegBatch(device, &batch);
}

int Read(SwitchDevice* device, uint32_t reg, uint16_t* value)
{
    return SwDrvReadGlobalReg(device, reg, value);
}

int Write(SwitchDevice* device, uint32_t reg, uint16_t value)
{
    return SwDrvWriteGlobalReg(device, reg, value);
}

int WriteData(SwitchDevice* device, const SwitchVlanEntry* e)
{
    const uint32_t maxPorts = device->maxPorts;
    uint16_t words[3] = {};
    for (uint32_t h = 0; h < kSwVlanPorts; ++h) {
        if (!Covered(h, maxPorts, false))
            continue;
        uint16_t state = StatesWritten(device) ? (e->portState[h] & 3) : 0;
        words[h / 4] = static_cast<uint16_t>(
            words[h / 4] | (((e->memberTag[h] & 3) | (state << 2)) << ((h % 4) * 4)));
    }
    if (SwHasFamily(device, 0x00060000)) {
        if (e->xFlag1 == 1)
            words[1] = static_cast<uint16_t>(words[1] | ((e->xPrio1 & 7) << 12) | 0x8000);
        if (e->xFlag2 == 1)
            words[1] = static_cast<uint16_t>(words[1] | ((e->xVal2 & 3) << 9) | 0x800);
        if (e->xFlag3 == 1)
            words[1] |= 0x100;
    }
    bool prioWord = SwHasFamily(device, 0x06F9FE00);
    if (prioWord && e->prioOverride == 1)
        words[2] = static_cast<uint16_t>(words[2] | ((e->prio & 7) << 12) | 0x8000);
    int status = Write(device, kDataReg, words[0]);
    if (status == SW_OK && maxPorts > 4)
        status = Write(device, kDataReg + 1, words[1]);
    if (status == SW_OK && (maxPorts > 7 || prioWord))
        status = Write(device, kDataReg + 2, words[2]);
    return status;
}

// The command word's database bits, or SW_BAD_PARAM for a number beyond the family's range.
int CommandWord(const SwitchDevice* device, uint32_t command, uint16_t dbNum, uint16_t* word)
{
    if (command == kSwVlanFlush) {
        *word = 0x9000;
        return SW_OK;
    }
    uint16_t w = static_cast<uint16_t>(0x8000 | ((command & 7) << 12));
    if (SwHasFamily(device, 0x06F80000)) {
    } else if (SwHasFamily(device, 0x0001F000)) {
        w = static_cast<uint16_t>(w | ((dbNum & 0xF0) << 4) | (dbNum & 0xF));
    } else if (SwHasFamilyOr2(device, 0x00040000)) {
        if (dbNum > 63)
            return SW_BAD_PARAM;
        w = static_cast<uint16_t>(w | ((dbNum & 0x30) << 4) | (dbNum & 0xF));
    } else {
        if (dbNum > 15)
            return SW_BAD_PARAM;
        w = static_cast<uint16_t>(w | dbNum);
    }
    *word = w;
    return SW_OK;
}

int ReadNext(SwitchDevice* device, uint8_t* valid, SwitchVlanEntry* e)
{
    e->xFlag1 = e->xPrio1 = 0;
    e->xFlag2 = e->xVal2 = 0;
    e->xFlag3 = 0;
    e->sid = 0;
    e->dbFlag = 0;
    int status = WaitIdle(device);
    uint16_t v = 0;
    if (status != SW_OK || (status = Read(device, kVidReg, &v)) != SW_OK)
        return status;
    e->vid = v & 0xFFF;
    *valid = (v & kValidBit) ? 1 : 0;
    if (!*valid)
        return SW_OK;
    if (SwHasFamilyOr2(device, 0x06F80000)) {
        if ((status = Read(device, kSidReg, &v)) != SW_OK)
            return status;
        e->sid = v & 0x3F;
    }
    if (SwHasFamily(device, 0x06F80000)) {
        if ((status = Read(device, kDbReg, &v)) != SW_OK)
            return status;
        e->dbNum = v & 0xFFF;
        e->dbFlag = SwHasFamilyOr2(device, 0x05D00000) ? (v >> 12) & 1 : 0;
    } else {
        if ((status = Read(device, kCommandReg, &v)) != SW_OK)
            return status;
        uint16_t db = v & 0xF;
        if (SwHasFamily(device, 0x0001F000))
            db = static_cast<uint16_t>(db | (((v >> 8) & 0xF) << 4));
        else if (SwHasFamilyOr2(device, 0x00040000))
            db = static_cast<uint16_t>(db | (((v >> 8) & 3) << 4));
        e->dbNum = db;
    }
    const uint32_t maxPorts = device->maxPorts;
    bool prioWord = SwHasFamily(device, 0x06F9FE00);
    uint16_t words[3] = {};
    bool have[3] = {true, maxPorts > 3, maxPorts > 7 || prioWord};
    for (uint32_t i = 0; i < 3; ++i) {
        if (have[i] && (status = Read(device, kDataReg + i, &words[i])) != SW_OK)
            return status;
    }
    for (uint32_t h = 0; h < kSwVlanPorts; ++h) {
        if (!Covered(h, maxPorts, true))
            continue;
        uint16_t nibble = (words[h / 4] >> ((h % 4) * 4)) & 0xF;
        e->memberTag[h] = nibble & 3;
        e->portState[h] = (nibble >> 2) & 3;
    }
    if (SwHasFamily(device, 0x00060000)) {
        e->xFlag1 = (words[1] >> 15) & 1;
        e->xPrio1 = (words[1] >> 12) & 7;
        e->xFlag2 = (words[1] >> 11) & 1;
        e->xVal2 = (words[1] >> 9) & 3;
        e->xFlag3 = (words[1] >> 8) & 1;
        e->prio = 0;
        e->prioOverride = 0;
    }
    if (prioWord) {
        e->prioOverride = (words[2] >> 15) & 1;
        e->prio = e->prioOverride ? (words[2] >> 12) & 7 : 0;
    }
    return SW_OK;
}

}  // namespace

int SwDrvVlanTableCommand(SwitchDevice* device, uint32_t command, uint8_t* valid,
                          SwitchVlanEntry* entry)
{
    if (!valid || !entry)
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->vlanTableSem);
    int status = WaitIdle(device);
    if (status != SW_OK)
        return status;
    bool isFlush = command == kSwVlanFlush;
    bool isNext = command == kSwVlanGetNext;
    bool isViolation = command == kSwVlanGetViolation;
    if (!isFlush && !isNext && !isViolation && (status = WriteData(device, entry)) != SW_OK)
        return status;
    if (!isFlush && !isViolation &&
        (status = Write(device, kVidReg,
                        static_cast<uint16_t>((entry->vid & 0xFFF) | ((*valid & 1) << 12)))) !=
            SW_OK)
        return status;
    if (command == kSwVlanLoad && *valid == 1) {
        if (SwHasFamilyOr2(device, 0x06F80000) &&
            (status = Write(device, kSidReg, entry->sid & 0x3F)) != SW_OK)
            return status;
        if (SwHasFamily(device, 0x06F80000)) {
            uint16_t flag = SwHasFamilyOr2(device, 0x05D00000) ? (entry->dbFlag & 1) : 0;
            if ((status = Write(device, kDbReg,
                                static_cast<uint16_t>((entry->dbNum & 0xFFF) | (flag << 12)))) !=
                SW_OK)
                return status;
        }
    }
    uint16_t word = 0;
    if ((status = CommandWord(device, command, entry->dbNum, &word)) != SW_OK)
        return status;
    if ((status = Write(device, kCommandReg, word)) != SW_OK)
        return status;
    if (isNext)
        return ReadNext(device, valid, entry);
    if (isViolation) {
        uint16_t v = 0;
        if ((status = WaitIdle(device)) != SW_OK ||
            (status = Read(device, kCommandReg, &v)) != SW_OK)
            return status;
        entry->dbNum = v & 0xF;
        if ((status = Read(device, kVidReg, &v)) != SW_OK)
            return status;
        entry->vid = v & 0xFFF;
    }
    return SW_OK;
}

namespace {

constexpr uint8_t kCodeToChip[4] = {0, 3, 1, 2};
constexpr uint8_t kChipToCode[4] = {0, 2, 3, 1};

uint8_t ToChip(const SwitchDevice* device, uint8_t code)
{
    if (!Translates(device))
        return code;
    return code < 4 ? kCodeToChip[code] : 0xFF;
}

uint8_t FromChip(const SwitchDevice* device, uint8_t code)
{
    return Translates(device) ? kChipToCode[code & 3] : code;
}

// Command 4 from the id before vid; found when the result is valid and has that id.
int ReadBack(SwitchDevice* device, uint16_t dbNum, uint16_t vid, SwitchVlanEntry* out)
{
    SwDrvMemSet(out, 0, sizeof(*out));
    out->dbNum = dbNum;
    out->vid = static_cast<uint16_t>((vid - 1) & 0xFFF);
    uint8_t valid = 0;
    int status = SwDrvVlanTableCommand(device, kSwVlanGetNext, &valid, out);
    if (status != SW_OK)
        return status;
    return valid == 1 && out->vid == (vid & 0xFFF) ? SW_OK : SW_NO_MORE;
}

// Copies a chip entry (by hardware port) to the caller's (by logical port).
void FillPublic(const SwitchDevice* device, const SwitchVlanEntry& chip, SwitchVlanEntry* entry)
{
    SwitchVlanEntry out = chip;
    SwDrvMemSet(out.memberTag, 0, sizeof(out.memberTag));
    SwDrvMemSet(out.portState, 0, sizeof(out.portState));
    for (uint32_t i = 0; i < device->numPorts && i < kSwVlanPorts; ++i) {
        uint8_t h = SwDrvLogicalToHwPort(device->validPortVec, i);
        if (h >= kSwVlanPorts)
            continue;
        out.memberTag[i] = FromChip(device, chip.memberTag[h]);
        out.portState[i] = chip.portState[h];
    }
    *entry = out;
}

// One step of a walk from (dbNum, vid): SW_NO_MORE at the end marker.
int WalkStep(SwitchDevice* device, uint16_t dbNum, uint16_t vid, SwitchVlanEntry* entry)
{
    SwitchVlanEntry chip{};
    chip.dbNum = dbNum;
    chip.vid = vid;
    uint8_t valid = 0;
    int status = SwDrvVlanTableCommand(device, kSwVlanGetNext, &valid, &chip);
    if (status != SW_OK)
        return status;
    if (chip.vid == kSwVlanNoId && valid == 0)
        return SW_NO_MORE;
    FillPublic(device, chip, entry);
    return SW_OK;
}

}  // namespace

int SwDrvVlanTableAddEntry(SwitchDevice* device, const SwitchVlanEntry* entry)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    SwitchVlanEntry chip{};
    chip.dbNum = entry->dbNum;
    chip.vid = entry->vid;
    if (SwHasFamily(device, 0x00060000)) {
        if (SwHasFamily(device, 0x00040000)) {
            chip.xFlag1 = entry->xFlag1;
            chip.xPrio1 = entry->xPrio1;
            chip.xFlag2 = entry->xFlag2;
            chip.xVal2 = entry->xVal2;
        }
        chip.xFlag3 = entry->xFlag3;
    } else {
        chip.prioOverride = entry->prioOverride;
        chip.prio = entry->prio;
        chip.dbFlag = SwHasFamilyOr2(device, 0x05D00000) ? entry->dbFlag : 0;
        chip.sid = SwHasFamilyOr2(device, 0x06F80000) ? entry->sid : 0;
    }
    for (uint32_t h = 0; h < device->maxPorts && h < kSwVlanPorts; ++h) {
        uint8_t logical = SwDrvHwToLogicalPort(device->validPortVec, h);
        if (logical == kSwNoPort || logical >= kSwVlanPorts) {
            chip.memberTag[h] = Translates(device) ? 3 : 1;
            continue;
        }
        chip.memberTag[h] = ToChip(device, entry->memberTag[logical]);
        chip.portState[h] = StatesWritten(device) ? entry->portState[logical] : 0;
    }
    uint8_t valid = 1;
    int status = SwDrvVlanTableCommand(device, kSwVlanLoad, &valid, &chip);
    if (status != SW_OK)
        return status;
    SwitchVlanEntry back{};
    if (ReadBack(device, entry->dbNum, entry->vid, &back) == SW_OK)
        return SW_OK;
    for (volatile uint32_t spin = kAddRetrySpins; spin > 0; spin = spin - 1) {
    }
    return ReadBack(device, entry->dbNum, entry->vid, &back);
}

int SwDrvVlanTableDeleteEntry(SwitchDevice* device, const SwitchVlanEntry* entry)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    SwitchVlanEntry chip{};
    chip.dbNum = entry->dbNum;
    chip.vid = entry->vid;
    uint8_t valid = 0;
    return SwDrvVlanTableCommand(device, kSwVlanLoad, &valid, &chip);
}

int SwDrvVlanTableFlush(SwitchDevice* device)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    SwitchVlanEntry chip{};
    uint8_t valid = 0;
    return SwDrvVlanTableCommand(device, kSwVlanFlush, &valid, &chip);
}

int SwDrvVlanTableFindEntry(SwitchDevice* device, SwitchVlanEntry* entry, uint32_t* found)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    if (!entry || !found)
        return SW_BAD_PARAM;
    *found = 0;
    SwitchVlanEntry chip{};
    int status = ReadBack(device, entry->dbNum, entry->vid, &chip);
    if (status != SW_OK)
        return status;
    FillPublic(device, chip, entry);
    *found = 1;
    return SW_OK;
}

int SwDrvVlanTableGetFirst(SwitchDevice* device, SwitchVlanEntry* entry)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    return WalkStep(device, 0, kSwVlanNoId, entry);
}

int SwDrvVlanTableGetNext(SwitchDevice* device, SwitchVlanEntry* entry)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    if (!entry)
        return SW_BAD_PARAM;
    return WalkStep(device, entry->dbNum, entry->vid, entry);
}

int SwDrvVlanTableGetEntryCount(SwitchDevice* device, uint32_t* count)
{
    if (!Admitted(device))
        return SW_NOT_SUPPORTED;
    if (!count)
        return SW_BAD_PARAM;
    SwitchVlanEntry chip{};
    chip.vid = kSwVlanNoId;
    uint8_t valid = 0;
    uint32_t steps = 0;
    int last = -1;
    for (;;) {
        int status = SwDrvVlanTableCommand(device, kSwVlanGetNext, &valid, &chip);
        if (status != SW_OK)
            return status;
        if (chip.vid == kSwVlanNoId)
            break;
        // Ids come back in increasing order; anything else would never end.
        if (static_cast<int>(chip.vid) <= last)
            return SW_FAIL;
        last = chip.vid;
        ++steps;
    }
    *count = steps + (valid == 1 ? 1 : 0);
    return SW_OK;
}

namespace {

int PendingViolation(SwitchDevice* device, bool* pending)
{
    uint16_t v = 0;
    int status = Read(device, kViolationReg, &v);
    *pending = (v >> 5) & 1;
    return status;
}

int ViolationCommand(SwitchDevice* device, SwitchVlanEntry* entry)
{
    SwDrvMemSet(entry, 0, sizeof(*entry));
    uint8_t valid = 0;
    return SwDrvVlanTableCommand(device, kSwVlanGetViolation, &valid, entry);
}

}  // namespace

int SwDrvVlanTableGetViolationBits(SwitchDevice* device, SwitchVlanViolation* violation)
{
    if (!violation)
        return SW_BAD_PARAM;
    bool pending = false;
    int status = PendingViolation(device, &pending);
    if (status != SW_OK)
        return status;
    violation->kind = 0;
    if (!pending)
        return SW_OK;
    SwitchVlanEntry e{};
    uint16_t v = 0;
    if ((status = ViolationCommand(device, &e)) != SW_OK ||
        (status = SwDrvGetGlobalRegField(device, kCommandReg, 4, 3, &v)) != SW_OK)
        return status;
    violation->kind = v;
    violation->port = static_cast<uint8_t>(e.dbNum);
    violation->vid = e.vid;
    return SW_OK;
}

int SwDrvVlanTableGetViolationCode(SwitchDevice* device, SwitchVlanViolation* violation)
{
    if (!violation)
        return SW_BAD_PARAM;
    bool pending = false;
    int status = PendingViolation(device, &pending);
    if (status != SW_OK)
        return status;
    violation->kind = 0;
    if (!pending)
        return SW_OK;
    SwitchVlanEntry e{};
    uint16_t v = 0;
    if ((status = ViolationCommand(device, &e)) != SW_OK ||
        (status = SwDrvGetGlobalRegField(device, kCommandReg, 5, 2, &v)) != SW_OK)
        return status;
    if (v == 3)
        return SW_FAIL;
    if (v == 0)
        return SW_OK;
    violation->kind = v == 1 ? 2 : 4;
    violation->port = static_cast<uint8_t>(e.dbNum);
    violation->vid = e.vid;
    return SW_OK;
}

int SwDrvVlanTableGetViolationDirect(SwitchDevice* device, SwitchVlanViolation* violation)
{
    if (!violation)
        return SW_BAD_PARAM;
    uint16_t bits = 0;
    int status = SwDrvGetGlobalRegField(device, kCommandReg, 4, 3, &bits);
    if (status != SW_OK)
        return status;
    violation->kind = 0;
    if (bits == 0)
        return SW_OK;
    SwitchVlanEntry e{};
    if ((status = ViolationCommand(device, &e)) != SW_OK)
        return status;
    violation->port = static_cast<uint8_t>(e.dbNum);
    if (e.dbNum == 15) {
        violation->kind = 1;
        violation->vid = 0;
    } else {
        violation->kind = bits & 6;
        violation->vid = e.vid;
    }
    return SW_OK;
}

}  // namespace Corvane
