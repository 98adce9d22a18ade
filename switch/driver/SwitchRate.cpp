/*
 * Programs the rate tables of two switch generations through a command and a data register of the
 * global 2 block. A rate entry is checked and encoded into eight 16-bit words, which RunOp turns
 * into commands and TableCommand runs one at a time under rateSem. Generation A addresses a
 * resource by hardware port and number; generation B by number alone, with a bit in each port's
 * register 9 telling which ports use it. Entries of generation B are rewritten with those ports
 * disabled, and PortsDisabled gives their states back. Getters read the words and undo the
 * encoding.
 */
#include "switch/driver/SwitchRate.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

// Shares the number 9 with kPortRateReg but not the place: this one is in the global 2 block, the
// other in each port's own registers.
constexpr uint32_t kCommandReg = 9;
constexpr uint32_t kDataReg = 10;
constexpr uint32_t kPortRateReg = 9;
constexpr uint32_t kWords = 8;

bool GenerationA(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F80000);
}
bool Style1(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x04800000);
}
bool GenerationB(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x60000);
}

// Callers compare a resource number with this count before it reaches Target, whose three-bit
// field would silently cut a larger one.
uint32_t ResourcesA(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x2280000) ? 2 : 5;
}

// The largest count, 12, matches bits 0-11 of port register 9, where each resource has one bit.
uint32_t ResourcesB(const SwitchDevice* device)
{
    switch (device->deviceId) {
    case 0x035:
    case 0x061:
        return 6;
    case 0x055:
    case 0x065:
        return 12;
    default:
        return 3;
    }
}

// Runs one table command under rateSem: wait, [data,] command, wait[, read data].
int TableCommand(SwitchDevice* device, uint16_t command, bool writeData, uint32_t* data)
{
    uint8_t g2 = SwDrvSmiAddr(device, 0, kSwBlockGlobal2);
    if (g2 == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    RegBatchStep wait = SwStep(kBatchWaitClear, g2, kCommandReg, kSwBusyBit);
    // Held across both batches, because the command and data registers are shared: another command
    // in between could replace the data before it is used or read.
    SwSemHold hold(device, device->rateSem);
    // An earlier command may still be running, so the table has to be idle before the data
    // register is touched.
    RegBatch first{1, {wait, {}, {}, {}}};
    int status = SwDrvRegBatch(device, &first);
    if (status != SW_OK)
        return status;
    RegBatch batch{0, {}};
    if (writeData)
        batch.steps[batch.count++] = SwStep(kBatchWrite, g2, kDataReg, *data & 0xFFFF);
    batch.steps[batch.count++] = SwStep(kBatchWrite, g2, kCommandReg, command);
    batch.steps[batch.count++] = wait;
    // Top nibble 0xC marks the read command. Its result is fetched after the second wait, when the
    // command has finished, so the read must be the last step.
    bool read = (command >> 12) == 0xC;
    if (read)
        batch.steps[batch.count++] = SwStep(kBatchRead, g2, kDataReg, 0);
    status = SwDrvRegBatch(device, &batch);
    if (status == SW_OK && read)
        *data = batch.steps[batch.count - 1].data & 0xFFFF;
    return status;
}

// The resource part of a command: (port, resource) in generation A, the resource in B.
uint16_t Target(const SwRateTableEntryA& e)
{
    // Port 3 with resource 2 gives 0x0340. The masks keep a large number out of the command
    // nibble, and bits 0-4 stay free for the register number.
    return static_cast<uint16_t>(((e.port & 0xF) << 8) | ((e.resource & 7) << 5));
}
uint16_t Target(const SwRateTableEntryB& e)
{
    return static_cast<uint16_t>((e.resource << 4) & 0xF0);
}

template <typename Entry>
int RunOp(SwitchDevice* device, uint32_t code, Entry* entry)
{
    static const uint16_t kCommands[] = {0x9000, 0xA000, 0xB000, 0xC000};
    // The range check protects the table index below. A null entry is refused even for the
    // whole-table command, because the address of its data is passed on for every code.
    if (code < kSwRateOpInitAll || code > kSwRateOpRead || !entry)
        return SW_FAIL;
    uint16_t command = kCommands[code - 1];
    // The whole-table command carries no target. Of the others, read and write also add the
    // register: port 3, resource 2 and register 5 give 0x345 below the command nibble in
    // generation A.
    if (code != kSwRateOpInitAll)
        command = static_cast<uint16_t>(command | Target(*entry));
    if (code == kSwRateOpWrite || code == kSwRateOpRead)
        command = static_cast<uint16_t>(command | (entry->reg & 0xF));
    return TableCommand(device, command, code == kSwRateOpWrite, &entry->data);
}

int RunOpA(SwitchDevice* device, uint32_t code, SwRateTableEntryA* entry)
{
    return RunOp(device, code, entry);
}
int RunOpB(SwitchDevice* device, uint32_t code, SwRateTableEntryB* entry)
{
    return RunOp(device, code, entry);
}

// Writes (or reads) registers 0 .. count - 1 of the resource that `entry` names, in order;
// the first failure ends the run.
template <typename Entry>
int WriteWords(SwitchDevice* device, Entry entry, const uint16_t* words, uint32_t count)
{
    // `entry` is a copy, so stepping its register and data does not reach the caller. Words
    // already written stay in the table when a later one fails.
    for (entry.reg = 0; entry.reg < count; ++entry.reg) {
        entry.data = words[entry.reg];
        int status = RunOp(device, kSwRateOpWrite, &entry);
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

template <typename Entry>
int ReadWords(SwitchDevice* device, Entry entry, uint16_t* words, uint32_t count)
{
    for (entry.reg = 0; entry.reg < count; ++entry.reg) {
        int status = RunOp(device, kSwRateOpRead, &entry);
        if (status != SW_OK)
            return status;
        words[entry.reg] = static_cast<uint16_t>(entry.data);
    }
    return SW_OK;
}

int WriteWordsA(SwitchDevice* device, uint32_t hw, uint32_t resource, const uint16_t* words,
                uint32_t count)
{
    return WriteWords(device, SwRateTableEntryA{hw, resource, 0, 0}, words, count);
}
int ReadWordsA(SwitchDevice* device, uint32_t hw, uint32_t resource, uint16_t* words,
               uint32_t count)
{
    return ReadWords(device, SwRateTableEntryA{hw, resource, 0, 0}, words, count);
}
int WriteWordsB(SwitchDevice* device, uint32_t resource, const uint16_t* words, uint32_t count)
{
    return WriteWords(device, SwRateTableEntryB{resource, 0, 0}, words, count);
}
int ReadWordsB(SwitchDevice* device, uint32_t resource, uint16_t* words, uint32_t count)
{
    return ReadWords(device, SwRateTableEntryB{resource, 0, 0}, words, count);
}

// Command 2 for (hardware port, resource), then words 0 to 7 in order.
int WriteResourceA(SwitchDevice* device, uint32_t hw, uint32_t resource, const uint16_t* words)
{
    // The init command comes before the words here; in generation B, WriteResourceB sends it after
    // them.
    SwRateTableEntryA one{hw, resource, 0, 0};
    int status = RunOpA(device, kSwRateOpInitOne, &one);
    if (status != SW_OK)
        return status;
    return WriteWordsA(device, hw, resource, words, kWords);
}

// Reads the setting word, replaces bits 0-2 and writes it back.
int SetSettingA(SwitchDevice* device, uint32_t value)
{
    // The setting word is reached with port 15, resource 0 and register 1, so the command carries
    // 0xF01 below its top nibble.
    SwRateTableEntryA e{15, 0, 1, 0};
    int status = RunOpA(device, kSwRateOpRead, &e);
    if (status != SW_OK)
        return status;
    // The bits above bit 2 are kept: 0x1235 with value 4 becomes 0x1234.
    e.data = (e.data & ~7u) | (value & 7);
    return RunOpA(device, kSwRateOpWrite, &e);
}

int SetSettingB(SwitchDevice* device, uint32_t value)
{
    // With no port in the command, resource 15 leads to the setting word. It lies above each count
    // that ResourcesB gives, so the range checks on resource numbers keep rate entries off it.
    SwRateTableEntryB e{15, 1, 0};
    int status = RunOpB(device, kSwRateOpRead, &e);
    if (status != SW_OK)
        return status;
    e.data = (e.data & ~7u) | (value & 7);
    return RunOpB(device, kSwRateOpWrite, &e);
}

bool IsBit(uint32_t v)
{
    return v <= 1;
}

// Style 1 class codes and their h, for class codes 0 to 3.
const uint32_t kClassH[] = {16, 8, 4, 1};

bool EncodeStyle1(uint32_t rate, uint32_t* increment, uint32_t* rateClass)
{
    // Tries the finest step first and moves to a coarser one while the increment exceeds 16 bits.
    // Rate 1000000 gives 125000 for h = 1, too large, then 31250 for h = 4, so the class is 2. The
    // division rounds down: rate 100 gives 12 and reads back as 96.
    static const uint32_t kOrder[] = {3, 2, 1, 0};  // h = 1, 4, 8, 16
    for (uint32_t cls : kOrder) {
        uint32_t inc = rate / (8 * kClassH[cls]);
        if (inc <= 0xFFFF) {
            *increment = inc;
            *rateClass = cls;
            return true;
        }
    }
    // Reached from rate 8388608 on, where even h = 16 needs an increment above 0xFFFF.
    return false;
}

// Accepts a fixed set of rates: multiples of 64 below 1000, of 1000 up to 100000, and of 10000
// from there to 200000. The unit code tells DecodeStyle2 which unit the count is in.
bool EncodeStyle2(uint32_t rate, uint32_t* count, uint32_t* code)
{
    if (rate == 0)
        return false;
    if (rate < 1000) {
        if (rate % 64)
            return false;
        *count = rate / 64;
        *code = 61;
        return true;
    }
    // The count is rounded up to units of 128 so that decoding can round down to thousands: 3000
    // gives 24, which is 3072 and decodes to 3000. Rounding down would give 23, or 2944, and
    // decode to 2000.
    if (rate < 10000) {
        if (rate % 1000)
            return false;
        *count = (rate + 127) / 128;
        *code = 31;
        return true;
    }
    if (rate > 200000 || rate % 1000 || (rate >= 100000 && rate % 10000))
        return false;
    *count = rate / 1000;
    *code = 4;
    return true;
}

// A unit code that EncodeStyle2 does not make gives rate 0, so a custom entry can read back with
// rate 0 while its count and unit code still describe it.
uint32_t DecodeStyle2(uint32_t code, uint32_t count)
{
    switch (code) {
    case 61:
        return 64 * count;
    case 31:
        return (128 * count) / 1000 * 1000;
    case 4:
        return 1000 * count;
    default:
        return 0;
    }
}

constexpr uint32_t kCodeB = 174;

// Accepts the same rates as EncodeStyle2, but with one unit code and a unit of 64 throughout.
// 100000 is 1562.5 units and gives the count 1563.
bool EncodeB(uint32_t rate, uint32_t* count)
{
    if (rate == 0 || rate > 200000)
        return false;
    if (rate < 1000 && rate % 64)
        return false;
    if (rate >= 1000 && rate <= 100000 && rate % 1000)
        return false;
    if (rate > 100000 && rate % 10000)
        return false;
    *count = (rate + 63) / 64;
    return true;
}

uint32_t DecodeB(uint32_t code, uint32_t count)
{
    if (code != kCodeB)
        return 0;
    // Encoding added less than one unit, so rounding down to the step of the range restores the
    // rate: 1563 gives 100032 and then 100000.
    uint32_t rate = 64 * count;
    if (rate >= 100000)
        return rate / 10000 * 10000;
    if (rate >= 1000)
        return rate / 1000 * 1000;
    return rate;
}

// Generation B words of an entry (checks and rate encoding); false for a refused entry.
bool BuildWordsB(const SwitchDevice* device, const RateEntryB& e, uint16_t* w)
{
    // Indexed by w0code and undone by hand in SwDrvRateGetB, so a new code needs a change there
    // and in the w0code limit below.
    static const uint16_t kCodeNibble[] = {1, 2, 6};
    if (!IsBit(e.w6bit15) || !IsBit(e.w6bit14) || !IsBit(e.w6bit12) || e.w0code > 2 ||
        !IsBit(e.w0bit15))
        return false;
    bool narrow = SwHasFamily(device, 0x20000);
    uint32_t bits4to10 = e.w0bits4to10;
    if (e.w0bit15 == 0) {
        if (bits4to10 > (narrow ? 15u : 127u))
            return false;
    } else {
        if (narrow)
            return false;
        // With w0bit15 set the field is written as 0, whatever the caller left in it.
        bits4to10 = 0;
    }
    // Numbers for an encoded rate: the increment 0x60000 becomes 0 in word 3 and 0x60 in word 4,
    // the limit 0xFFFFF0 becomes 0xFFF0 in word 5 and 0xFF in word 6. A custom entry replaces all
    // four numbers, and its values are cut to their fields, not refused.
    uint32_t limit = 0xFFFFF0, increment = 0x60000, unitCode = kCodeB, count = 0;
    if (e.custom == 1) {
        limit = e.limit;
        increment = e.increment;
        unitCode = e.unitCode;
        count = e.count;
    } else if (!EncodeB(e.rate, &count)) {
        return false;
    }
    for (uint32_t i = 0; i < kWords; ++i)
        w[i] = 0;
    w[0] = static_cast<uint16_t>(kCodeNibble[e.w0code] | (bits4to10 << 4) | (e.w0bit15 << 15));
    w[1] = static_cast<uint16_t>(unitCode);
    w[2] = static_cast<uint16_t>(count);
    w[3] = static_cast<uint16_t>((increment & 0xFFF) << 4);
    w[4] = static_cast<uint16_t>(increment >> 12);
    w[5] = static_cast<uint16_t>(limit);
    w[6] = static_cast<uint16_t>(((limit >> 16) & 0xFF) | (e.w6bit12 << 12) | (e.w6bit14 << 14) |
                                 (e.w6bit15 << 15));
    return true;
}

bool ResourceB(const SwitchDevice* device, uint32_t resource)
{
    return resource < ResourcesB(device);
}

// The logical ports whose port register 9 has the resource's bit.
int UsingPorts(SwitchDevice* device, uint32_t resource, uint32_t* vector)
{
    uint32_t found = 0;
    for (uint32_t port = 0; port < device->numPorts; ++port) {
        uint16_t bit = 0;
        int status = SwDrvGetPortRegField(device, SwDrvLogicalToHwPort(device->validPortVec, port),
                                          kPortRateReg, resource, 1, &bit);
        if (status != SW_OK)
            return status;
        if (bit)
            found |= 1u << port;
    }
    *vector = found;
    return SW_OK;
}

int AssignPorts(SwitchDevice* device, uint32_t resource, uint32_t vector)
{
    // Writes the bit of every port, not just of those in the vector, so the vector replaces the
    // earlier set and 0 takes the resource from all ports. A failure partway leaves the ports
    // before it changed.
    for (uint32_t port = 0; port < device->numPorts; ++port) {
        int status = SwDrvSetPortRegField(device, SwDrvLogicalToHwPort(device->validPortVec, port),
                                          kPortRateReg, resource, 1, (vector >> port) & 1);
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

bool FitsPorts(const SwitchDevice* device, uint32_t vector)
{
    // Shifting a 32-bit value by 32 or more is undefined, so that case is answered first. With 7
    // ports, 0x7F passes and 0x80 is refused, as is an empty vector.
    return vector != 0 && (device->numPorts >= 32 || (vector >> device->numPorts) == 0);
}

// Disables the ports of a vector for a rewrite of their resource and gives their states back.
class PortsDisabled {
public:
    PortsDisabled(SwitchDevice* device, uint32_t vector) : m_device(device), m_vector(vector) {}
    // Covers paths without an explicit Restore. After one, m_disabled is 0 and this call does
    // nothing.
    ~PortsDisabled() { Restore(); }

    int Disable()
    {
        for (uint32_t port = 0; port < m_device->numPorts && port < kSwRatePortBits; ++port) {
            if (!((m_vector >> port) & 1))
                continue;
            int status = SwDrvPortGetState(m_device, port, &m_saved[port]);
            if (status != SW_OK)
                return status;
            // Marked after the state is saved but before it is changed: a port whose disabling
            // fails is still restored, and one whose state could not be read is left alone.
            m_disabled |= 1u << port;
            if ((status = SwDrvPortSetState(m_device, port, kSwPortDisabled)) != SW_OK)
                return status;
        }
        return SW_OK;
    }

    // The first failing restore, or SW_OK.
    int Restore()
    {
        int result = SW_OK;
        for (uint32_t port = 0; port < kSwRatePortBits; ++port) {
            if (!((m_disabled >> port) & 1))
                continue;
            int status = SwDrvPortSetState(m_device, port, m_saved[port]);
            // A failure does not stop the loop, so the remaining ports still get their states
            // back.
            if (result == SW_OK)
                result = status;
        }
        m_disabled = 0;
        return result;
    }

private:
    SwitchDevice* m_device;
    uint32_t m_vector;
    uint32_t m_disabled = 0;
    uint32_t m_saved[kSwRatePortBits] = {};
};

// Words 0-7, command 2, and the ports' bit 12 when asked for.
int WriteResourceB(SwitchDevice* device, uint32_t resource, uint32_t ports, const RateEntryB& e,
                   const uint16_t* words)
{
    int status = WriteWordsB(device, resource, words, kWords);
    if (status != SW_OK)
        return status;
    SwRateTableEntryB one{resource, 0, 0};
    if ((status = RunOpB(device, kSwRateOpInitOne, &one)) != SW_OK)
        return status;
    // portBit12 counts just for an entry with w6bit12 set; otherwise bit 12 of port register 9
    // keeps its value.
    if (e.w6bit12 != 1)
        return SW_OK;
    for (uint32_t port = 0; port < device->numPorts && port < kSwRatePortBits; ++port) {
        if (!((ports >> port) & 1))
            continue;
        status = SwDrvSetPortRegField(device, SwDrvLogicalToHwPort(device->validPortVec, port),
                                      kPortRateReg, 12, 1, e.portBit12[port] == 1 ? 1 : 0);
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

}  // namespace

int SwDrvRateTableOpA(SwitchDevice* device, uint32_t code, SwRateTableEntryA* entry)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    return RunOpA(device, code, entry);
}

int SwDrvRateTableOpB(SwitchDevice* device, uint32_t code, SwRateTableEntryB* entry)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    return RunOpB(device, code, entry);
}

int SwDrvRateInitA(SwitchDevice* device)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    SwRateTableEntryA all{0, 0, 0, 0};
    int status = RunOpA(device, kSwRateOpInitAll, &all);
    if (status != SW_OK)
        return status;
    return SetSettingA(device, 4);
}

int SwDrvRateInitB(SwitchDevice* device)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    // Clears bits 0-11 on every port first, so no port refers to a resource while the table is
    // initialised. Bit 12 is not touched.
    for (uint32_t port = 0; port < device->numPorts; ++port) {
        int status = SwDrvSetPortRegField(device, SwDrvLogicalToHwPort(device->validPortVec, port),
                                          kPortRateReg, 0, 12, 0);
        if (status != SW_OK)
            return status;
    }
    SwRateTableEntryB all{0, 0, 0};
    int status = RunOpB(device, kSwRateOpInitAll, &all);
    if (status != SW_OK)
        return status;
    return SetSettingB(device, 7);
}

int SwDrvRateSetModeA(SwitchDevice* device, uint32_t value)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    // SetSettingA masks with 7, so without this check 9 would be stored as 1.
    if (value > 7)
        return SW_BAD_PARAM;
    return SetSettingA(device, value);
}

int SwDrvRateSetModeB(SwitchDevice* device, uint32_t value)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    if (value > 7)
        return SW_BAD_PARAM;
    return SetSettingB(device, value);
}

int SwDrvRateClearA(SwitchDevice* device, uint32_t port, uint32_t resource)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (hw == kSwNoPort || resource >= ResourcesA(device))
        return SW_BAD_PARAM;
    // Sends the words alone, without the init command of WriteResourceA. Bit 7 of word 7 becomes
    // 0, which SwDrvRateGetA1 reports as an empty entry.
    const uint16_t zeros[kWords] = {};
    return WriteWordsA(device, hw, resource, zeros, kWords);
}

int SwDrvRateSetA1(SwitchDevice* device, uint32_t port, uint32_t resource, const RateEntryA1* entry)
{
    if (!Style1(device))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (!entry || hw == kSwNoPort || resource > 1)
        return SW_BAD_PARAM;
    uint16_t w[kWords] = {};
    // Bit 7 of word 7 is what marks an entry as enabled. A disabled one leaves it 0 and writes
    // just 8 into word 3, ignoring the entry's other fields.
    if (entry->enable == 0) {
        w[3] = 8;
    } else {
        uint32_t increment = entry->increment, rateClass = entry->rateClass;
        uint32_t limit = entry->limit, w6bit13 = entry->w6bit13;
        // An encoded rate overrides the caller's increment, class, limit and w6bit13, while w7bit2
        // and w7bits8to11 come from the entry either way.
        if (entry->custom != 1) {
            if (!EncodeStyle1(entry->rate, &increment, &rateClass))
                return SW_BAD_PARAM;
            limit = 0xFFFF;
            w6bit13 = 1;
        }
        // The increment is split after its low 12 bits: 31250 is 0x7A12, so word 3 becomes 0xA128
        // and word 4 becomes 7. With class 2 and the other fields 0, word 7 is 0xA0.
        w[3] = static_cast<uint16_t>(((increment & 0xFFF) << 4) | 0x8);
        w[4] = static_cast<uint16_t>((increment >> 12) & 0xF);
        w[5] = static_cast<uint16_t>(limit);
        w[6] = static_cast<uint16_t>((w6bit13 & 1) << 13);
        w[7] = static_cast<uint16_t>(((entry->w7bit2 & 1) << 2) | ((rateClass & 3) << 4) | 0x80 |
                                     ((entry->w7bits8to11 & 0xF) << 8));
    }
    return WriteResourceA(device, hw, resource, w);
}

int SwDrvRateGetA1(SwitchDevice* device, uint32_t port, uint32_t resource, RateEntryA1* entry)
{
    if (!Style1(device))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (!entry || hw == kSwNoPort || resource > 1)
        return SW_BAD_PARAM;
    uint16_t w[kWords] = {};
    int status = ReadWordsA(device, hw, resource, w, kWords);
    if (status != SW_OK)
        return status;
    if (!(w[7] & 0x80)) {
        *entry = RateEntryA1{};
        return SW_OK;
    }
    entry->increment = (w[3] >> 4) | ((w[4] & 0xFu) << 12);
    entry->rateClass = (w[7] >> 4) & 3;
    // Undoes EncodeStyle1: 31250 in class 2 is 31250 * 8 * 4 = 1000000.
    entry->rate = entry->increment * 8 * kClassH[entry->rateClass];
    // Marked custom so that handing the entry back to SwDrvRateSetA1 writes the increment and
    // limit just read, not ones encoded anew from the rate.
    entry->custom = 1;
    entry->limit = w[5];
    entry->w6bit13 = (w[6] >> 13) & 1;
    entry->w7bit2 = (w[7] >> 2) & 1;
    entry->w7bits8to11 = (w[7] >> 8) & 0xF;
    return SW_OK;
}

int SwDrvRateSetA2(SwitchDevice* device, uint32_t port, uint32_t resource, const RateEntryA2* entry)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (!entry || hw == kSwNoPort || resource >= ResourcesA(device))
        return SW_BAD_PARAM;
    const RateEntryA2& e = *entry;
    // These values go into words 0, 3, 6 and 7 without a mask, so a larger one would change
    // neighbouring bits.
    if (!IsBit(e.w7bit15) || !IsBit(e.w7bit14) || !IsBit(e.w7bit2) || !IsBit(e.w7bit1) ||
        !IsBit(e.w7bit0) || !IsBit(e.w6bit11) || !IsBit(e.w6bit13) || !IsBit(e.w6bit12) ||
        !IsBit(e.w0bit15) || e.w3bits2to3 > 3)
        return SW_BAD_PARAM;
    if (e.w6bit11 && SwHasFamily(device, 0x2280000))
        return SW_BAD_PARAM;
    uint32_t w6bit14 = e.w6bit14;
    // A w6bit14 above 1 is taken as 0, unless w6bit12 is set, which makes it an error.
    if (w6bit14 > 1) {
        if (e.w6bit12 == 1)
            return SW_BAD_PARAM;
        w6bit14 = 0;
    }
    uint32_t w0value = e.w0value, w7bit12 = e.w7bit12, w7bits8to11 = e.w7bits8to11;
    if (e.w0bit15 == 0) {
        if (w0value > 0x7FFF || w7bit12 > 1 || w7bits8to11 > 15)
            return SW_BAD_PARAM;
        // Bit 6 moves up to bit 7, the incoming bit 7 is dropped and bit 6 becomes 0: 0x41 is
        // written as 0x81.
        w0value = (w0value & ~0xC0u) | ((w0value & 0x40) << 1);
    }
    uint32_t limit = 0xFFFFFF, increment = 0x200000, unitCode = 0, count = 0;
    if (e.custom == 1) {
        limit = e.limit;
        increment = e.increment;
        unitCode = e.unitCode;
        count = e.count;
    } else if (!EncodeStyle2(e.rate, &count, &unitCode)) {
        return SW_BAD_PARAM;
    }
    uint16_t w[kWords];
    w[0] = static_cast<uint16_t>((w0value & 0x7FFF) | (e.w0bit15 << 15));
    w[1] = static_cast<uint16_t>(unitCode & 0xFFF);
    w[2] = static_cast<uint16_t>(count);
    w[3] = static_cast<uint16_t>((e.w3bits2to3 << 2) | ((increment & 0xFFF) << 4));
    w[4] = static_cast<uint16_t>(increment >> 12);
    w[5] = static_cast<uint16_t>(limit);
    w[6] = static_cast<uint16_t>(((limit >> 16) & 0xFF) | (e.w6bit11 << 11) | (e.w6bit12 << 12) |
                                 (e.w6bit13 << 13) | (w6bit14 << 14));
    w[7] = static_cast<uint16_t>(e.w7bit0 | (e.w7bit1 << 1) | (e.w7bit2 << 2) |
                                 ((w7bits8to11 & 0xF) << 8) | ((w7bit12 & 1) << 12) |
                                 (e.w7bit14 << 14) | (e.w7bit15 << 15));
    return WriteResourceA(device, hw, resource, w);
}

int SwDrvRateGetA2(SwitchDevice* device, uint32_t port, uint32_t resource, RateEntryA2* entry)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (!entry || hw == kSwNoPort || resource >= ResourcesA(device))
        return SW_BAD_PARAM;
    uint16_t w[kWords] = {};
    int status = ReadWordsA(device, hw, resource, w, kWords);
    if (status != SW_OK)
        return status;
    // Filled after all eight words are in, so a failed read leaves the entry unchanged. The custom
    // member is not written, unlike in SwDrvRateGetA1.
    RateEntryA2& e = *entry;
    e.w0value = w[0] & 0x7FFF;
    e.w0bit15 = w[0] >> 15;
    e.unitCode = w[1] & 0xFFF;
    e.count = w[2];
    e.w3bits2to3 = (w[3] >> 2) & 3;
    e.increment = (w[3] >> 4) | (static_cast<uint32_t>(w[4]) << 12);
    e.limit = w[5] | ((w[6] & 0xFFu) << 16);
    e.w6bit11 = (w[6] >> 11) & 1;
    e.w6bit12 = (w[6] >> 12) & 1;
    e.w6bit13 = (w[6] >> 13) & 1;
    e.w6bit14 = (w[6] >> 14) & 1;
    e.w7bit0 = w[7] & 1;
    e.w7bit1 = (w[7] >> 1) & 1;
    e.w7bit2 = (w[7] >> 2) & 1;
    e.w7bits8to11 = (w[7] >> 8) & 0xF;
    e.w7bit12 = (w[7] >> 12) & 1;
    e.w7bit14 = (w[7] >> 14) & 1;
    e.w7bit15 = (w[7] >> 15) & 1;
    e.rate = DecodeStyle2(e.unitCode, e.count);
    return SW_OK;
}

int SwDrvRateDumpA(SwitchDevice* device, uint32_t hwPort, uint32_t resource, uint32_t count,
                   uint16_t* words)
{
    if (!GenerationA(device))
        return SW_NOT_SUPPORTED;
    // Takes a hardware port, where SwDrvRateGetA2 maps a logical one. Port 15 and 16 words are the
    // most that the four-bit parts of the command can address; a count of 0 reads nothing and
    // gives SW_OK.
    if (!words || count > 16 || hwPort > 15 || resource >= ResourcesA(device))
        return SW_BAD_PARAM;
    return ReadWordsA(device, hwPort, resource, words, count);
}

namespace {

int GetPortRateField(SwitchDevice* device, uint32_t port, uint32_t first, uint32_t width,
                     uint32_t* value)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    return SwDrvGetPortField(device, hw, kPortRateReg, first, width, value);
}

}  // namespace

int SwDrvRateGetPortBit12B(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GetPortRateField(device, port, 12, 1, value);
}

int SwDrvRateGetPortMapB(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GetPortRateField(device, port, 0, 12, value);
}

int SwDrvRateGetPortsB(SwitchDevice* device, uint32_t resource, uint32_t* vector)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    if (!vector || !ResourceB(device, resource))
        return SW_BAD_PARAM;
    uint32_t ports = 0;
    int status = UsingPorts(device, resource, &ports);
    if (status != SW_OK)
        return status;
    if (ports == 0)
        return SW_FAIL;
    *vector = ports;
    return SW_OK;
}

int SwDrvRateMovePortsB(SwitchDevice* device, uint32_t resource, uint32_t vector)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    if (!ResourceB(device, resource) || !FitsPorts(device, vector))
        return SW_BAD_PARAM;
    uint32_t ports = 0;
    int status = UsingPorts(device, resource, &ports);
    if (status != SW_OK)
        return status;
    // Moving needs a resource already in use; SwDrvRateSetPortsB can give an unused one its first
    // ports.
    if (ports == 0)
        return SW_FAIL;
    return AssignPorts(device, resource, vector);
}

int SwDrvRateClearPortsB(SwitchDevice* device, uint32_t resource)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    if (!ResourceB(device, resource))
        return SW_BAD_PARAM;
    return AssignPorts(device, resource, 0);
}

int SwDrvRateGetB(SwitchDevice* device, uint32_t resource, RateEntryB* entry)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    if (!entry || !ResourceB(device, resource))
        return SW_BAD_PARAM;
    uint32_t ports = 0;
    int status = UsingPorts(device, resource, &ports);
    if (status != SW_OK)
        return status;
    if (ports == 0)
        return SW_FAIL;
    uint16_t w[kWords] = {};
    if ((status = ReadWordsB(device, resource, w, kWords)) != SW_OK)
        return status;
    uint32_t nibble = w[0] & 0xF;
    // Tested before the entry is touched: these are the three nibbles BuildWordsB writes, and
    // another one has no w0code.
    if (nibble != 1 && nibble != 2 && nibble != 6)
        return SW_BAD_PARAM;
    RateEntryB& e = *entry;
    e.w0code = nibble == 1 ? 0 : nibble == 2 ? 1 : 2;
    e.w0bits4to10 = (w[0] >> 4) & 0x7F;
    e.w0bit15 = w[0] >> 15;
    e.unitCode = w[1];
    e.count = w[2];
    e.increment = (w[3] >> 4) | (static_cast<uint32_t>(w[4]) << 12);
    e.limit = w[5] | ((w[6] & 0xFFu) << 16);
    e.w6bit12 = (w[6] >> 12) & 1;
    e.w6bit14 = (w[6] >> 14) & 1;
    e.w6bit15 = (w[6] >> 15) & 1;
    e.rate = DecodeB(e.unitCode, e.count);
    // Ports that do not use the resource keep the portBit12 the caller had. A failure in this loop
    // returns with the fields above already filled in.
    if (e.w6bit12) {
        for (uint32_t port = 0; port < device->numPorts && port < kSwRatePortBits; ++port) {
            if (!((ports >> port) & 1))
                continue;
            if ((status = SwDrvRateGetPortBit12B(device, port, &e.portBit12[port])) != SW_OK)
                return status;
        }
    }
    return SW_OK;
}

int SwDrvRateSetB(SwitchDevice* device, uint32_t resource, const RateEntryB* entry)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    uint16_t words[kWords];
    // The words are complete before a register is touched, so a refused entry has no effect on the
    // ports.
    if (!entry || !ResourceB(device, resource) || !BuildWordsB(device, *entry, words))
        return SW_BAD_PARAM;
    uint32_t ports = 0;
    int status = UsingPorts(device, resource, &ports);
    if (status != SW_OK)
        return status;
    if (ports == 0)
        return SW_FAIL;
    PortsDisabled disabled(device, ports);
    if ((status = disabled.Disable()) == SW_OK)
        status = WriteResourceB(device, resource, ports, *entry, words);
    // Called here and not left to the destructor, because its status is needed. When both the
    // rewrite and the restore fail, the status of the rewrite is returned.
    int restored = disabled.Restore();
    return status != SW_OK ? status : restored;
}

int SwDrvRateSetPortsB(SwitchDevice* device, uint32_t resource, uint32_t vector,
                       const RateEntryB* entry)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    uint16_t words[kWords];
    if (!entry || !ResourceB(device, resource) || !FitsPorts(device, vector) ||
        !BuildWordsB(device, *entry, words))
        return SW_BAD_PARAM;
    // The new set of ports takes effect before they are disabled, and it stays in place if a later
    // step fails.
    int status = AssignPorts(device, resource, vector);
    if (status != SW_OK)
        return status;
    PortsDisabled disabled(device, vector);
    if ((status = disabled.Disable()) == SW_OK) {
        // This extra table write comes ahead of the words; SwDrvRateSetB, which rewrites a
        // resource already in use, does without it.
        SwRateTableEntryB mode{resource, 15, 7};
        status = RunOpB(device, kSwRateOpWrite, &mode);
    }
    if (status == SW_OK)
        status = WriteResourceB(device, resource, vector, *entry, words);
    int restored = disabled.Restore();
    return status != SW_OK ? status : restored;
}

int SwDrvRateDumpB(SwitchDevice* device, uint32_t resource, uint32_t count, uint16_t* words)
{
    if (!GenerationB(device))
        return SW_NOT_SUPPORTED;
    // No port has to use the resource, so this also reads one for which SwDrvRateGetB gives
    // SW_FAIL.
    if (!words || count > 16 || !ResourceB(device, resource))
        return SW_BAD_PARAM;
    return ReadWordsB(device, resource, words, count);
}

}  // namespace Corvane
