/*
 * Reads and writes the registers of the PHYs behind the switch chip, and builds the per-port PHY
 * controls on top of that. Register traffic goes through OnPhyPath, which picks a route by chip
 * family and, where needed, stops the chip's own PHY polling around the access. Two locks nest in
 * a fixed order: a port operation holds phySem from start to end, and the register calls inside it
 * take regSem one at a time. The functions with Raw in their names take neither and are called
 * here with regSem already held. Port operations identify the PHY first, because its model decides
 * the register layout and paging, and those that change the page put it back before phySem is
 * released.
 */
#include "switch/driver/SwitchPhy.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint32_t kGlobalControl = 4;
// Bit 14 of global register 4. While it is set, some families cannot be accessed directly, and
// OnPhyPath clears it around the access.
constexpr uint16_t kPolling = 0x4000;
constexpr uint32_t kPhyCommandReg = 24;
constexpr uint32_t kPhyDataReg = 25;
// The two command words differ only in bits 10 and 11: 0x0800 reads, 0x0400 writes. The PHY
// address is merged into bits 5 to 9 and the register into bits 0 to 4.
constexpr uint16_t kPhyReadCommand = 0x9800;
constexpr uint16_t kPhyWriteCommand = 0x9400;
constexpr uint32_t kPollingPauseDelay = 250;

constexpr uint32_t kControl = 0;
constexpr uint32_t kIdentifier1 = 2;
constexpr uint32_t kIdentifier2 = 3;
constexpr uint32_t kAdvertise = 4;
constexpr uint32_t kGigControl = 9;
constexpr uint32_t kExtStatus = 15;
constexpr uint32_t kPageReg = 22;
constexpr uint32_t kHighPageReg = 29;
constexpr uint16_t kCtlReset = 0x8000;
constexpr uint16_t kCtlPowerDown = 0x0800;
constexpr uint32_t kResetPolls = 4096;

// Direct talks to the PHY address itself, Paused does the same with polling switched off for the
// time being, and Indirect hands the access to the command and data registers of global 2.
enum class PhyPath { Direct, Paused, Indirect };

// Keeps regSem for the life of the object. Code holding one must go on with the Raw calls, because
// the locking variants would try to take the same semaphore again.
struct RegLock {
    explicit RegLock(SwitchDevice* device) : hold(device, device->regSem) {}
    SwSemHold hold;
};

// Returns false on failure with the code in status, so that callers can leave with that code at
// once.
bool ReadGlobal4(SwitchDevice* device, uint16_t* value, int* status)
{
    *status = SwDrvSmiRead(device, SwDrvSmiAddr(device, 0, kSwBlockGlobal), kGlobalControl, value);
    return *status == SW_OK;
}

int WriteGlobal4(SwitchDevice* device, uint16_t value)
{
    return SwDrvSmiWrite(device, SwDrvSmiAddr(device, 0, kSwBlockGlobal), kGlobalControl, value);
}

// The path of an access to PHY number phy (may read global 4).
int ChoosePath(SwitchDevice* device, uint32_t phy, PhyPath* path)
{
    const uint32_t family = device->family;
    // These families go through global 2, except that auxiliary PHYs of the 0x00600000 members
    // need paused polling instead. The test against 16 comes before the shift, so larger PHY
    // numbers count as not auxiliary.
    if (family & 0x06E00000) {
        bool aux = phy < 16 && ((device->auxPhyVec >> phy) & 1);
        *path = (family & 0x00600000) && aux ? PhyPath::Paused : PhyPath::Indirect;
        return SW_OK;
    }
    if (family & 0x0019FE00) {
        uint16_t g4 = 0;
        int status;
        if (!ReadGlobal4(device, &g4, &status))
            return status;
        // With polling already off nothing interferes and the direct route is taken. With it on, a
        // 0x00180000 family goes indirect from revision 1 upwards; its revision 0, and the other
        // families of this branch, have polling paused.
        if (!(g4 & kPolling))
            *path = PhyPath::Direct;
        else if (!(family & 0x06F80000) || ((family & 0x00180000) && device->revision == 0))
            *path = PhyPath::Paused;
        else
            *path = PhyPath::Indirect;
        return SW_OK;
    }
    *path = (device->family2 & 0x3F0) ? PhyPath::Indirect : PhyPath::Direct;
    return SW_OK;
}

// One access by a chosen path (polling already paused where the path says so).
int Access(SwitchDevice* device, uint8_t addr, PhyPath path, uint32_t reg, bool write,
           uint16_t* value)
{
    // For a write, value is the source; for a read, the destination. Paused does not reach this
    // point, since OnPhyPath hands its body Direct once polling is stopped.
    if (path == PhyPath::Indirect)
        return write ? SwDrvPhyIndirectWrite(device, addr, reg, *value)
                     : SwDrvPhyIndirectRead(device, addr, reg, value);
    return write ? SwDrvSmiWrite(device, addr, static_cast<uint8_t>(reg), *value)
                 : SwDrvSmiRead(device, addr, static_cast<uint8_t>(reg), value);
}

// Runs body(addr, path) on the PHY's path, pausing polling around it where needed.
template <typename Body>
int OnPhyPath(SwitchDevice* device, uint32_t phy, Body body)
{
    // The body may make several accesses, and they all run within one pause. That is what lets
    // PagedAccess select a page and use it without polling coming back in between.
    uint8_t addr = SwDrvSmiAddr(device, phy, kSwBlockPhy);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    PhyPath path = PhyPath::Direct;
    int status = ChoosePath(device, phy, &path);
    if (status != SW_OK)
        return status;
    if (path != PhyPath::Paused)
        return body(addr, path);

    uint16_t g4 = 0;
    if (!ReadGlobal4(device, &g4, &status))
        return status;
    // ChoosePath can answer Paused for an auxiliary PHY without having looked at the polling bit,
    // so its state is read here. Polling that was already off is left off afterwards.
    bool paused = (g4 & kPolling) != 0;
    if (paused) {
        if (!ReadGlobal4(device, &g4, &status))
            return status;
        status = WriteGlobal4(device, static_cast<uint16_t>(g4 & ~kPolling));
        if (status != SW_OK)
            return status;
        // No register is read to confirm that polling has stopped; this wait is all that separates
        // the write from the first PHY access.
        SwDrvDelay(kPollingPauseDelay);
    }
    // The body's result is kept aside rather than returned, so polling is switched on again after
    // a failed access too.
    int result = body(addr, PhyPath::Direct);
    if (paused) {
        // The register is read afresh so that its other bits keep their present values. If this
        // read or the write after it fails, that status is returned in place of the body's result.
        if (!ReadGlobal4(device, &g4, &status))
            return status;
        status = WriteGlobal4(device, static_cast<uint16_t>(g4 | kPolling));
        if (status != SW_OK)
            return status;
    }
    return result;
}

// A set bit n in commonRegMask means register n is the same on all pages and needs no selection.
// With 0x2040780C, registers 2, 3, 11 to 14, 22 and 29 are common, while register 4 needs its
// page. The page stays selected on return; putting it back is the caller's task.
int PagedAccess(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                uint32_t commonRegMask, bool write, uint16_t* value)
{
    // Also keeps the shift of the 32-bit mask below in range.
    if (reg >= 32)
        return SW_BAD_PARAM;
    return OnPhyPath(device, phy, [&](uint8_t addr, PhyPath path) {
        if (!((commonRegMask >> reg) & 1)) {
            // Registers up to 28 are paged through register 22 with eight page bits, registers 29
            // to 31 through register 29 with six. Register 30 on page 18 therefore puts 18 into
            // register 29.
            uint32_t pageReg = reg <= 28 ? kPageReg : kHighPageReg;
            uint16_t mask = pageReg == kPageReg ? 0x00FF : 0x003F;
            uint16_t select = 0;
            int status = Access(device, addr, path, pageReg, false, &select);
            if (status != SW_OK)
                return status;
            // Bits outside the page number survive: a register 22 value of 0x8003 with page 2
            // becomes 0x8002. This matters for bit 15, which SwDrvPhyPageSave manages separately.
            select = static_cast<uint16_t>((select & ~mask) | (page & mask));
            status = Access(device, addr, path, pageReg, true, &select);
            if (status != SW_OK)
                return status;
        }
        return Access(device, addr, path, reg, write, value);
    });
}

}  // namespace

int SwDrvPhyIndirectRead(SwitchDevice* device, uint8_t phyAddr, uint32_t reg, uint16_t* value)
{
    uint8_t g2 = SwDrvSmiAddr(device, 0, kSwBlockGlobal2);
    if (g2 == kSwNoSmiAddr || !value)
        return SW_BAD_PARAM;
    // Address 3 and register 2 give 0x9800 | 0x0060 | 0x0002 = 0x9862.
    uint16_t command =
        static_cast<uint16_t>(kPhyReadCommand | ((phyAddr & 0x1F) << 5) | (reg & 0x1F));
    // The first wait lets an earlier command finish before the command register is overwritten;
    // the second holds back the data read until this command is done.
    RegBatch batch{4,
                   {SwStep(kBatchWaitClear, g2, kPhyCommandReg, kSwBusyBit),
                    SwStep(kBatchWrite, g2, kPhyCommandReg, command),
                    SwStep(kBatchWaitClear, g2, kPhyCommandReg, kSwBusyBit),
                    SwStep(kBatchRead, g2, kPhyDataReg, 0)}};
    int status = SwDrvRunBatch(device, &batch);
    // The fourth step delivers the data. On failure the caller's value is left alone.
    if (status == SW_OK)
        *value = static_cast<uint16_t>(batch.steps[3].data);
    return status;
}

int SwDrvPhyIndirectWrite(SwitchDevice* device, uint8_t phyAddr, uint32_t reg, uint16_t value)
{
    uint8_t g2 = SwDrvSmiAddr(device, 0, kSwBlockGlobal2);
    if (g2 == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    uint16_t command =
        static_cast<uint16_t>(kPhyWriteCommand | ((phyAddr & 0x1F) << 5) | (reg & 0x1F));
    // The data has to be in place before the command word, which starts the transfer. There is no
    // wait afterwards: success means the command was issued, and the next indirect access waits
    // for the busy bit itself. Three steps are used, so the fourth entry is blank.
    RegBatch batch{3,
                   {SwStep(kBatchWaitClear, g2, kPhyCommandReg, kSwBusyBit),
                    SwStep(kBatchWrite, g2, kPhyDataReg, value),
                    SwStep(kBatchWrite, g2, kPhyCommandReg, command),
                    {}}};
    return SwDrvRunBatch(device, &batch);
}

// The caller must hold regSem, because a paused access changes global 4 and changes it back in
// several separate steps.
int SwDrvPhyReadRaw(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t* value)
{
    if (!value || reg >= 32)
        return SW_BAD_PARAM;
    return OnPhyPath(device, phy, [&](uint8_t addr, PhyPath path) {
        return Access(device, addr, path, reg, false, value);
    });
}

int SwDrvPhyWriteRaw(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t value)
{
    if (reg >= 32)
        return SW_BAD_PARAM;
    return OnPhyPath(device, phy, [&](uint8_t addr, PhyPath path) {
        // Access takes a pointer for both directions; here it points at this function's own copy
        // of the value.
        return Access(device, addr, path, reg, true, &value);
    });
}

// The range of reg is checked in PagedAccess. The caller must hold regSem across the page
// selection and the access.
int SwDrvPagedPhyReadRaw(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                         uint32_t commonRegMask, uint16_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    return PagedAccess(device, phy, page, reg, commonRegMask, false, value);
}

int SwDrvPagedPhyWriteRaw(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                          uint32_t commonRegMask, uint16_t value)
{
    return PagedAccess(device, phy, page, reg, commonRegMask, true, &value);
}

int SwDrvReadPhyReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t* value)
{
    RegLock lock(device);
    return SwDrvPhyReadRaw(device, phy, reg, value);
}

int SwDrvWritePhyReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t value)
{
    RegLock lock(device);
    return SwDrvPhyWriteRaw(device, phy, reg, value);
}

// The shift uses the low four bits of first. For a field in bits 10 to 12, the word 0x1600 is
// masked to 0x1400 and shifted down to 5. The caller's value changes only on success.
int SwDrvGetPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t first,
                        uint32_t width, uint16_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    uint16_t word = 0;
    int status = SwDrvReadPhyReg(device, phy, reg, &word);
    if (status == SW_OK)
        *value = static_cast<uint16_t>((word & SwDrvFieldMask(first, width)) >> (first & 15));
    return status;
}

int SwDrvSetPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t first,
                        uint32_t width, uint16_t value)
{
    // One hold covers both the read and the write, so no other holder of regSem can alter the
    // register in between. This is why the Raw calls are used below.
    RegLock lock(device);
    uint16_t word = 0;
    int status = SwDrvPhyReadRaw(device, phy, reg, &word);
    if (status != SW_OK)
        return status;
    uint16_t mask = SwDrvFieldMask(first, width);
    // The mask cuts off value bits that do not fit: 7 written to a two-bit field at bit 8 becomes
    // 0x0700 & 0x0300 = 0x0300, and the neighbouring fields stay unchanged.
    word = static_cast<uint16_t>((word & ~mask) | ((value << (first & 15)) & mask));
    return SwDrvPhyWriteRaw(device, phy, reg, word);
}

// Leaves the chosen page selected. Callers that must not disturb it put SwDrvPhyPageSave and
// SwDrvPhyPageRestore around the call.
int SwDrvReadPagedPhyReg(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                         uint32_t commonRegMask, uint16_t* value)
{
    RegLock lock(device);
    return SwDrvPagedPhyReadRaw(device, phy, page, reg, commonRegMask, value);
}

int SwDrvWritePagedPhyReg(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                          uint32_t commonRegMask, uint16_t value)
{
    RegLock lock(device);
    return SwDrvPagedPhyWriteRaw(device, phy, page, reg, commonRegMask, value);
}

int SwDrvGetPagedPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                             uint32_t first, uint32_t width, uint32_t commonRegMask,
                             uint16_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    uint16_t word = 0;
    int status = SwDrvReadPagedPhyReg(device, phy, page, reg, commonRegMask, &word);
    if (status == SW_OK)
        *value = static_cast<uint16_t>((word & SwDrvFieldMask(first, width)) >> (first & 15));
    return status;
}

int SwDrvSetPagedPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                             uint32_t first, uint32_t width, uint32_t commonRegMask, uint16_t value)
{
    // The Raw read and the Raw write each select the page. Holding regSem over both keeps the word
    // that is written back consistent with the register it came from.
    RegLock lock(device);
    uint16_t word = 0;
    int status = SwDrvPagedPhyReadRaw(device, phy, page, reg, commonRegMask, &word);
    if (status != SW_OK)
        return status;
    uint16_t mask = SwDrvFieldMask(first, width);
    word = static_cast<uint16_t>((word & ~mask) | ((value << (first & 15)) & mask));
    return SwDrvPagedPhyWriteRaw(device, phy, page, reg, commonRegMask, word);
}

// Writes the control register together with the reset bit and waits for the PHY to clear that bit.
// Passing kPhyKeepControl reuses the current contents. regSem is held throughout, so other
// register users wait until the reset is over.
int SwDrvPhyReset(SwitchDevice* device, uint32_t phy, uint16_t value)
{
    RegLock lock(device);
    uint16_t current = 0;
    int status = SwDrvPhyReadRaw(device, phy, kControl, &current);
    if (status != SW_OK)
        return status;
    uint16_t word = value == kPhyKeepControl ? current : value;
    // A powered-down PHY is not reset: the new word is written with the power-down bit kept, and
    // the function returns without polling. A change of speed or duplex thus does not wake the
    // PHY.
    if (current & kCtlPowerDown)
        return SwDrvPhyWriteRaw(device, phy, kControl, static_cast<uint16_t>(word | kCtlPowerDown));
    status = SwDrvPhyWriteRaw(device, phy, kControl, static_cast<uint16_t>(word | kCtlReset));
    if (status != SW_OK)
        return status;
    // The reset bit clears itself when the PHY is ready. After 4096 reads with the bit still set
    // the reset counts as failed, so a dead PHY cannot hold the lock forever.
    for (uint32_t polls = 0; polls < kResetPolls; ++polls) {
        status = SwDrvPhyReadRaw(device, phy, kControl, &current);
        if (status != SW_OK)
            return status;
        if (!(current & kCtlReset))
            return SW_OK;
    }
    return SW_FAIL;
}

// Prepares a PHY for page changes and reports what is needed to undo them. Types 0 to 2 yield the
// low eight bits of register 22; types 1 and 2 first force a mode bit to a fixed state.
int SwDrvPhyPageSave(SwitchDevice* device, uint32_t phy, uint32_t pagingType, uint32_t* changed,
                     uint16_t* page)
{
    // PHYs with a higher paging type have no page to save. Both outputs stay untouched, and
    // SwDrvPhyPageRestore ignores them for the same type.
    if (pagingType > 2)
        return SW_OK;
    if (!changed || !page)
        return SW_BAD_PARAM;
    uint16_t bit = 0;
    int status = SW_OK;
    // Type 1 needs register 27 bit 9 set, type 2 needs register 22 bit 15 clear. The changed flag
    // records whether the bit had to be flipped, so that the restore flips it back only in that
    // case.
    if (pagingType == 1) {
        status = SwDrvGetPhyRegField(device, phy, 27, 9, 1, &bit);
        if (status != SW_OK)
            return status;
        *changed = bit == 0 ? 1 : 0;
        if (bit == 0 && (status = SwDrvSetPhyRegField(device, phy, 27, 9, 1, 1)) != SW_OK)
            return status;
    } else if (pagingType == 2) {
        status = SwDrvGetPhyRegField(device, phy, kPageReg, 15, 1, &bit);
        if (status != SW_OK)
            return status;
        *changed = bit;
        if (bit == 1 && (status = SwDrvSetPhyRegField(device, phy, kPageReg, 15, 1, 0)) != SW_OK)
            return status;
    }
    return SwDrvGetPhyRegField(device, phy, kPageReg, 0, 8, page);
}

// Takes the same pagingType, changed and page that the save worked with. The mode bit goes back
// first and the page number last; if the first write fails, the page is not written.
int SwDrvPhyPageRestore(SwitchDevice* device, uint32_t phy, uint32_t pagingType, uint32_t changed,
                        uint16_t page)
{
    if (pagingType > 2)
        return SW_OK;
    int status = SW_OK;
    if (pagingType == 1 && changed)
        status = SwDrvSetPhyRegField(device, phy, 27, 9, 1, 0);
    else if (pagingType == 2 && changed)
        status = SwDrvSetPhyRegField(device, phy, kPageReg, 15, 1, 1);
    if (status != SW_OK)
        return status;
    return SwDrvSetPhyRegField(device, phy, kPageReg, 0, 8, page);
}

int SwDrvPhyIsKnown(SwitchDevice* device, uint32_t phy)
{
    if (phy > device->maxPhyNum)
        return 0;
    uint16_t id1 = 0, id2 = 0;
    // Both identifier registers have to be readable, although only the first is compared. A read
    // error gives the same answer as a foreign PHY.
    if (SwDrvReadPhyReg(device, phy, kIdentifier1, &id1) != SW_OK ||
        SwDrvReadPhyReg(device, phy, kIdentifier2, &id2) != SW_OK)
        return 0;
    return id1 == kPhyIdentifier1 ? 1 : 0;
}

// The result is the whole second identifier register, revision included; SwDrvPhyGetInfo takes it
// apart.
uint32_t SwDrvPhyGetModel(SwitchDevice* device, uint32_t phy)
{
    if (phy > device->maxPhyNum)
        return kPhyNoModel;
    uint16_t id1 = 0, id2 = 0;
    if (SwDrvReadPhyReg(device, phy, kIdentifier1, &id1) != SW_OK ||
        SwDrvReadPhyReg(device, phy, kIdentifier2, &id2) != SW_OK || id1 != kPhyIdentifier1)
        return kPhyNoModel;
    return id2;
}

namespace {

// Describes one model class and is copied into PhyInfo. In the rows below, paging type 3 goes
// together with a mask of all ones, so for those PHYs neither the page save nor a paged access
// touches a page register.
struct PhyModelRow {
    uint16_t modelClass;
    uint32_t commonRegMask;
    uint16_t features;
    uint8_t variantA;
    uint8_t variantB;
    uint8_t pagingType;
};

// Rows whose entries depend on the revision are completed in SwDrvPhyGetInfo.
constexpr PhyModelRow kPhyModels[] = {
    {0x000, 0xFFFFFFFF, 0x9710, 0, 3, 3}, {0x020, 0xFFFFFFFF, 0x8500, 0, 0, 3},
    {0x030, 0x2040780C, 0x8F07, 3, 0, 0}, {0x080, 0xFFFFFFFF, 0x4503, 1, 0, 3},
    {0x260, 0xFFFFFFFF, 0x4503, 1, 0, 3}, {0x090, 0x1BC0780C, 0x8F17, 4, 2, 2},
    {0x0A0, 0x2040FFFF, 0x8717, 4, 2, 0}, {0x0B0, 0x2040FFFF, 0x871E, 4, 2, 0},
    {0x270, 0x2040FFFF, 0x871E, 4, 2, 0}, {0x0C0, 0xFFF1FE0C, 0x8F07, 2, 1, 1},
    {0x0D0, 0x2FF1FE0C, 0x8F07, 2, 1, 1},
};

}  // namespace

// The caller must have set info->model beforehand; the other fields set here come from the table,
// from the revision and, for paged PHYs, from the PHY's extended status.
int SwDrvPhyGetInfo(SwitchDevice* device, uint32_t phy, PhyInfo* info)
{
    if (!info)
        return SW_BAD_PARAM;
    // Bits 4 to 9 are the model class and bits 0 to 3 the revision, so 0x0C91 is class 0x090,
    // revision 1. The bits above them are ignored.
    uint32_t modelClass = info->model & 0x3F0;
    uint32_t revision = info->model & 0xF;
    const PhyModelRow* row = nullptr;
    for (const PhyModelRow& r : kPhyModels) {
        if (r.modelClass == modelClass)
            row = &r;
    }
    if (!row)
        return SW_FAIL;
    info->commonRegMask = row->commonRegMask;
    info->features = row->features;
    info->variantA = row->variantA;
    info->variantB = row->variantB;
    info->pagingType = row->pagingType;
    // Corrections by revision on top of the row. For example, class 0x0D0 has variant A 3 up to
    // revision 3 and keeps the row's 2 from revision 4.
    if (modelClass == 0x020 && revision >= 3)
        info->features = 0x8501;
    if ((modelClass == 0x080 || modelClass == 0x260) && revision >= 9)
        info->variantA = 5;
    if ((modelClass == 0x0C0 && revision <= 1) || (modelClass == 0x0D0 && revision <= 3))
        info->variantA = 3;
    // Extended status bits 14 and 15 report 1000BASE-X and bits 12 and 13 1000BASE-T. A field
    // value of 0xC therefore sets the X feature and, having no T bit, clears the low four feature
    // bits taken from the row.
    if (info->features & kPhyPaged) {
        uint16_t v = 0;
        if (SwDrvGetPhyRegField(device, phy, kExtStatus, 12, 4, &v) != SW_OK)
            return SW_FAIL;
        if (v & 0xC)
            info->features |= kPhy1000X;
        if (v & 0x3)
            info->features |= kPhy1000T;
        else
            info->features &= ~0x000F;
    }
    return SW_OK;
}

// ---------------------------------------------------------------------------------------------
// Control of a port's PHY.

namespace {

// The prologue of a port operation: phySem held, the PHY's address, its model and, when
// asked for, its PhyInfo.
class PhyOp {
public:
    // phySem is taken in the initialiser, before the address lookup, and stays with the object, so
    // the whole port operation runs under it.
    PhyOp(SwitchDevice* device, uint32_t port) : m_hold(device, device->phySem), m_device(device)
    {
        phy = SwDrvPortPhyAddr(device, port);
    }

    // SW_NOT_SUPPORTED without a model, SW_FAIL without PhyInfo.
    int Identify(bool needInfo)
    {
        uint32_t model = SwDrvPhyGetModel(m_device, phy);
        if (model == kPhyNoModel)
            return SW_NOT_SUPPORTED;
        info = PhyInfo{};
        info.model = model;
        // Without needInfo the features stay zero, so Paged() and the feature tests mean something
        // only after Identify(true).
        if (needInfo && SwDrvPhyGetInfo(m_device, phy, &info) != SW_OK)
            return SW_FAIL;
        return SW_OK;
    }
    // The lighter check for operations that touch only registers common to the supported PHYs: it
    // reads the identifiers but does not look up the model.
    int Known() { return SwDrvPhyIsKnown(m_device, phy) ? SW_OK : SW_NOT_SUPPORTED; }
    bool Paged() const { return (info.features & kPhyPaged) != 0; }

    uint32_t phy = kSwNoPort;
    PhyInfo info{};

private:
    SwSemHold m_hold;
    SwitchDevice* m_device;
};

// Folds the various codes of the register layer into SW_FAIL, so that callers of port operations
// do not mistake, say, a refused register address for a bad argument of their own.
int Fail(int status)
{
    return status == SW_OK ? SW_OK : SW_FAIL;
}

// Page save on entry; Restore() (or the destructor, on an early exit) puts the page back.
class PageScope {
public:
    // Declare it after the PhyOp: it refers to that object, and being destroyed first it restores
    // the page while phySem is still held.
    PageScope(SwitchDevice* device, const PhyOp& op) : m_device(device), m_op(op)
    {
        status = SwDrvPhyPageSave(device, op.phy, op.info.pagingType, &m_changed, &m_page);
        m_saved = status == SW_OK;
    }
    ~PageScope() { Restore(); }
    // Acts once: m_saved is cleared before the restore, so the destructor does nothing after an
    // explicit call. Success paths call it themselves because the destructor has no way to report
    // a failed restore.
    int Restore()
    {
        if (!m_saved)
            return SW_OK;
        m_saved = false;
        return SwDrvPhyPageRestore(m_device, m_op.phy, m_op.info.pagingType, m_changed, m_page);
    }
    int status;

private:
    SwitchDevice* m_device;
    const PhyOp& m_op;
    uint32_t m_changed = 0;
    uint16_t m_page = 0;
    bool m_saved = false;
};

int ReadControl(SwitchDevice* device, uint32_t phy, uint16_t* old)
{
    return Fail(SwDrvReadPhyReg(device, phy, kControl, old));
}

// The known operations that reset-write (old & keep) | (flag ? add : 0).
int KnownResetWrite(SwitchDevice* device, uint32_t port, uint16_t keep, uint16_t add, bool flag)
{
    // Writing through SwDrvPhyReset makes the new control bits take effect with a reset. Whatever
    // is in neither keep nor add is cleared, so the choice of keep decides which settings survive.
    PhyOp op(device, port);
    int status = op.Known();
    if (status != SW_OK)
        return status;
    uint16_t old = 0;
    if ((status = ReadControl(device, op.phy, &old)) != SW_OK)
        return status;
    return Fail(
        SwDrvPhyReset(device, op.phy, static_cast<uint16_t>((old & keep) | (flag ? add : 0))));
}

// The register 4 and register 9 bits each auto-negotiation mode advertises.
struct AutoNegBits {
    uint16_t reg4;
    uint16_t reg9;
};
constexpr uint16_t A10H = 1u << 5, A10F = 1u << 6, A100H = 1u << 7, A100F = 1u << 8;
constexpr uint16_t G1000H = 1u << 8, G1000F = 1u << 9;
// Indexed by mode. Mode 4, for example, advertises full duplex only: 0x0140 in register 4 and
// 0x0200 in register 9. Modes 1, 6 and 7 have nothing for register 4, which is why a PHY without
// pages refuses them.
constexpr AutoNegBits kAutoNegModes[12] = {
    {A10H | A10F | A100H | A100F, G1000H | G1000F},
    {0, G1000H | G1000F},
    {A100H | A100F, 0},
    {A10H | A10F, 0},
    {A10F | A100F, G1000F},
    {A10H | A100H, G1000H},
    {0, G1000F},
    {0, G1000H},
    {A100F, 0},
    {A100H, 0},
    {A10F, 0},
    {A10H, 0},
};

// Handles the copper side on page 0 and the 1000BASE-X side on page 1; a PHY with both features
// goes through both halves. It moves the page, so the caller has to save and restore it.
int ApplyPagedAutoNeg(SwitchDevice* device, uint32_t phy, const PhyInfo* info, uint32_t mode)
{
    const uint32_t mask = info->commonRegMask;
    if (info->features & kPhy1000T) {
        uint16_t r4 = 0, r9 = 0;
        if (SwDrvReadPagedPhyReg(device, phy, 0, kAdvertise, mask, &r4) != SW_OK ||
            SwDrvReadPagedPhyReg(device, phy, 0, kGigControl, mask, &r9) != SW_OK)
            return SW_FAIL;
        if (mode > 11)
            return SW_BAD_PARAM;
        // Only the speed and duplex bits are replaced, 5 to 8 in register 4 and 8 to 9 in register
        // 9; pause and master/slave bits keep their values.
        r4 = static_cast<uint16_t>((r4 & ~0x01E0) | kAutoNegModes[mode].reg4);
        r9 = static_cast<uint16_t>((r9 & ~0x0300) | kAutoNegModes[mode].reg9);
        // 0x1000 enables auto-negotiation and clears the other control bits. The reset that
        // follows is left to the caller.
        if (SwDrvWritePagedPhyReg(device, phy, 0, kAdvertise, mask, r4) != SW_OK ||
            SwDrvWritePagedPhyReg(device, phy, 0, kGigControl, mask, r9) != SW_OK ||
            SwDrvWritePagedPhyReg(device, phy, 0, kControl, mask, 0x1000) != SW_OK)
            return SW_FAIL;
    }
    if (info->features & kPhy1000X) {
        uint16_t r4 = 0;
        if (SwDrvReadPagedPhyReg(device, phy, 1, kAdvertise, mask, &r4) != SW_OK)
            return SW_FAIL;
        // Bit 5 is 1000BASE-X full duplex and bit 6 half duplex. The choice follows the register 9
        // column of the mode table, so modes without a gigabit entry are refused here.
        uint16_t add;
        switch (mode) {
        case 4:
        case 6:
            add = 0x0020;
            break;
        case 5:
        case 7:
            add = 0x0040;
            break;
        case 0:
        case 1:
            add = 0x0060;
            break;
        default:
            return SW_BAD_PARAM;
        }
        r4 = static_cast<uint16_t>((r4 & ~0x0060) | add);
        if (SwDrvWritePagedPhyReg(device, phy, 1, kAdvertise, mask, r4) != SW_OK ||
            SwDrvWritePagedPhyReg(device, phy, 1, kControl, mask, 0x1000) != SW_OK)
            return SW_FAIL;
    }
    return SW_OK;
}

}  // namespace

int SwDrvPhySetSpeed(SwitchDevice* device, uint32_t port, uint32_t speed)
{
    PhyOp op(device, port);
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    uint16_t old = 0;
    if ((status = ReadControl(device, op.phy, &old)) != SW_OK)
        return status;
    // Loopback (0x4000) and duplex (0x0100) survive. Both speed bits and the auto-negotiation bit
    // are dropped, since a fixed speed would have no effect while negotiation is on.
    uint16_t value = old & 0x4100;
    bool gig = (op.info.features & kPhy1000T) != 0;
    // With neither speed bit set the PHY runs at 10 Mb/s; 0x2000 selects 100 and 0x0040 selects
    // 1000. Gigabit is refused on PHYs without pages, and 10 on paged PHYs without 1000BASE-T.
    switch (speed) {
    case 0:
        if (op.Paged() && !gig)
            return SW_BAD_PARAM;
        break;
    case 1:
        value |= 0x2000;
        break;
    case 2:
        if (!op.Paged())
            return SW_BAD_PARAM;
        value |= 0x0040;
        break;
    default:
        return SW_FAIL;
    }
    return Fail(SwDrvPhyReset(device, op.phy, value));
}

int SwDrvPhySetDuplex(SwitchDevice* device, uint32_t port, uint32_t full)
{
    // Keeps loopback and both speed bits and drops auto-negotiation, so the duplex is forced. With
    // 0x3100 in the register and full zero, the result is 0x2000: 100 Mb/s, half duplex.
    return KnownResetWrite(device, port, 0x6040, 0x0100, full != 0);
}

int SwDrvPhySetAutoNeg(SwitchDevice* device, uint32_t port, uint32_t enable)
{
    // Keeps the 100 Mb/s and duplex bits. The gigabit speed bit and loopback are cleared, whether
    // negotiation is switched on or off.
    return KnownResetWrite(device, port, 0x2100, 0x1000, enable != 0);
}

int SwDrvPhySetPowerDown(SwitchDevice* device, uint32_t port, uint32_t enable)
{
    PhyOp op(device, port);
    int status = op.Known();
    if (status != SW_OK)
        return status;
    // Only the value 1 powers down; anything else powers up. A single bit is changed, without a
    // reset.
    return Fail(SwDrvSetPhyRegField(device, op.phy, kControl, 11, 1, enable == 1 ? 1 : 0));
}

int SwDrvPhyRestartAutoNeg(SwitchDevice* device, uint32_t port)
{
    PhyOp op(device, port);
    int status = op.Known();
    if (status != SW_OK)
        return status;
    uint16_t old = 0;
    if ((status = ReadControl(device, op.phy, &old)) != SW_OK)
        return status;
    // 0x1200 is auto-negotiation enable plus restart, so negotiation comes on even if it was off:
    // 0x2100 becomes 0x3300. A plain write is enough, as restarting needs no PHY reset.
    return Fail(
        SwDrvWritePhyReg(device, op.phy, kControl, static_cast<uint16_t>((old & 0x2100) | 0x1200)));
}

int SwDrvPhySetLoopback(SwitchDevice* device, uint32_t port, uint32_t enable)
{
    PhyOp op(device, port);
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    uint16_t old = 0;
    if ((status = ReadControl(device, op.phy, &old)) != SW_OK)
        return status;
    // On a PHY without pages, negotiation is switched off before loopback is set. The reset write
    // keeps nothing but the duplex bit.
    if (!op.Paged() && enable && (old & 0x1000)) {
        if ((status = Fail(SwDrvPhyReset(device, op.phy, old & 0x0100))) != SW_OK)
            return status;
    }
    return Fail(SwDrvSetPhyRegField(device, op.phy, kControl, 14, 1, enable == 1 ? 1 : 0));
}

// Takes no phySem, so the caller is expected to hold it, as SwDrvPhySetAutoNegMode does through
// its PhyOp. The info must belong to this PHY, because its features and mask steer the accesses.
int SwDrvPhyApplyAutoNegMode(SwitchDevice* device, uint32_t phy, const PhyInfo* info, uint32_t mode)
{
    if (!info)
        return SW_BAD_PARAM;
    if (!(info->features & kPhyPaged)) {
        if (mode > 11 || mode == 1 || mode == 6 || mode == 7)
            return SW_BAD_PARAM;
        uint16_t r4 = 0;
        if (SwDrvReadPhyReg(device, phy, kAdvertise, &r4) != SW_OK)
            return SW_FAIL;
        r4 = static_cast<uint16_t>((r4 & ~0x01E0) | kAutoNegModes[mode].reg4);
        if (SwDrvWritePhyReg(device, phy, kAdvertise, r4) != SW_OK)
            return SW_FAIL;
        // 0x3100 enables auto-negotiation with the 100 Mb/s and full duplex bits set;
        // SwDrvPhyReset adds the reset that makes the PHY negotiate with the new advertisement.
        return Fail(SwDrvPhyReset(device, phy, 0x3100));
    }
    uint32_t changed = 0;
    uint16_t page = 0;
    if (SwDrvPhyPageSave(device, phy, info->pagingType, &changed, &page) != SW_OK)
        return SW_FAIL;
    int status = ApplyPagedAutoNeg(device, phy, info, mode);
    // The page goes back also after a refused mode or a failed access.
    if (SwDrvPhyPageRestore(device, phy, info->pagingType, changed, page) != SW_OK)
        return SW_FAIL;
    // Checked after the restore, so a failed restore takes precedence over this status. No reset
    // follows a refused mode.
    if (status != SW_OK)
        return status;
    return Fail(SwDrvPhyReset(device, phy, kPhyKeepControl));
}

int SwDrvPhySetAutoNegMode(SwitchDevice* device, uint32_t port, uint32_t mode)
{
    PhyOp op(device, port);
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    return SwDrvPhyApplyAutoNegMode(device, op.phy, &op.info, mode);
}

int SwDrvPhySetAutoNegAll(SwitchDevice* device, uint32_t port)
{
    return SwDrvPhySetAutoNegMode(device, port, 0);
}

int SwDrvPhySetPauseAdvert(SwitchDevice* device, uint32_t port, uint32_t bits)
{
    PhyOp op(device, port);
    // PhyInfo is looked up only when bit 1 is requested, because only then does the field position
    // depend on the features.
    int status = op.Identify((bits & 2) != 0);
    if (status != SW_OK)
        return status;
    uint32_t first = 10;
    if (bits & 2) {
        if (!op.Paged())
            return SW_BAD_PARAM;
        // Copper PHYs advertise pause in bits 10 and 11 of register 4, 1000BASE-X ones in bits 7
        // and 8. Bits value 3 thus becomes 0x0C00 or 0x0180.
        first = (op.info.features & kPhy1000T) ? 10 : 7;
    }
    if (SwDrvSetPhyRegField(device, op.phy, kAdvertise, first, 2,
                            static_cast<uint16_t>(bits & 3)) != SW_OK)
        return SW_FAIL;
    // Restarts auto-negotiation, since the link partner learns the new pause bits only through a
    // fresh exchange.
    return Fail(SwDrvSetPhyRegField(device, op.phy, kControl, 9, 1, 1));
}

namespace {

int MasterSlaveOp(SwitchDevice* device, PhyOp& op)
{
    // The chip family is tested first, so an unsuitable chip is refused before any PHY register is
    // read.
    if (!SwHasFamily(device, 0x06F9FE00))
        return SW_NOT_SUPPORTED;
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    if (!op.Paged() || !(op.info.features & kPhy1000T))
        return SW_NOT_SUPPORTED;
    return SW_OK;
}

}  // namespace

int SwDrvPhySetMasterSlave(SwitchDevice* device, uint32_t port, const PhyMasterSlave* setting)
{
    if (!setting)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = MasterSlaveOp(device, op);
    if (status != SW_OK)
        return status;
    // Goes into bits 10 to 12 of register 9. Bit 12 turns manual configuration on and bit 11 then
    // selects master, hence 6 or 4; in automatic mode bit 10 carries only a preference, hence 1 or
    // 0.
    uint16_t value =
        setting->automatic == 1 ? (setting->master == 1 ? 1 : 0) : (setting->master == 1 ? 6 : 4);
    PageScope scope(device, op);
    if (scope.status != SW_OK)
        return SW_FAIL;
    // The role is settled during negotiation, so the control register's restart bit is set right
    // after the new setting.
    if (SwDrvSetPagedPhyRegField(device, op.phy, 0, kGigControl, 10, 3, op.info.commonRegMask,
                                 value) != SW_OK ||
        SwDrvSetPhyRegField(device, op.phy, kControl, 9, 1, 1) != SW_OK)
        return SW_FAIL;
    return Fail(scope.Restore());
}

int SwDrvPhyGetMasterSlave(SwitchDevice* device, uint32_t port, PhyMasterSlave* setting)
{
    if (!setting)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = MasterSlaveOp(device, op);
    if (status != SW_OK)
        return status;
    PageScope scope(device, op);
    if (scope.status != SW_OK)
        return SW_FAIL;
    uint16_t v = 0;
    if (SwDrvGetPagedPhyRegField(device, op.phy, 0, kGigControl, 10, 3, op.info.commonRegMask,
                                 &v) != SW_OK)
        return SW_FAIL;
    // Reverses the encoding of the setter: 6 reads as manual master, 4 as manual slave and 1 as
    // automatic with a preference for master. The setting is filled before the page is restored,
    // so it may have changed even when SW_FAIL comes back.
    if (v & 4) {
        setting->automatic = 0;
        setting->master = (v >> 1) & 1;
    } else {
        setting->automatic = 1;
        setting->master = v & 1;
    }
    return Fail(scope.Restore());
}

int SwDrvPhySetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t mode)
{
    PhyOp op(device, port);
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    if (op.info.features & kPhyFeature12)
        return SW_NOT_SUPPORTED;
    // PHYs without pages have a single bit and so two modes; paged ones have a two-bit field and
    // three modes.
    if (!op.Paged()) {
        if (mode > 1)
            return SW_BAD_PARAM;
        return Fail(SwDrvSetPhyRegField(device, op.phy, 16, 14, 1, static_cast<uint16_t>(mode)));
    }
    // Register encoding of modes 0, 1 and 2. Encoding 1 is not written.
    static constexpr uint16_t kStored[3] = {0, 3, 2};
    if (mode > 2)
        return SW_BAD_PARAM;
    PageScope scope(device, op);
    if (scope.status != SW_OK)
        return SW_FAIL;
    // The reset runs while the page scope is still open; the page is put back after it.
    if (SwDrvSetPagedPhyRegField(device, op.phy, 0, 16, 8, 2, op.info.commonRegMask,
                                 kStored[mode]) != SW_OK ||
        SwDrvPhyReset(device, op.phy, kPhyKeepControl) != SW_OK)
        return SW_FAIL;
    return Fail(scope.Restore());
}

int SwDrvPhyGetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t* mode)
{
    if (!mode)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    if (op.info.features & kPhyFeature12)
        return SW_NOT_SUPPORTED;
    uint16_t v = 0;
    if (!op.Paged()) {
        if (SwDrvGetPhyRegField(device, op.phy, 16, 14, 1, &v) != SW_OK)
            return SW_FAIL;
        *mode = v;
        return SW_OK;
    }
    // Inverse of kStored: 3 reads as mode 1 and 2 as mode 2. Encoding 1, which the setter does not
    // produce, is reported as mode 0.
    static constexpr uint32_t kRead[4] = {0, 0, 2, 1};
    PageScope scope(device, op);
    if (scope.status != SW_OK)
        return SW_FAIL;
    if (SwDrvGetPagedPhyRegField(device, op.phy, 0, 16, 8, 2, op.info.commonRegMask, &v) != SW_OK)
        return SW_FAIL;
    *mode = kRead[v & 3];
    return Fail(scope.Restore());
}

// Needs only a recognised model, not PhyInfo, since the bit is read without page selection.
// SwDrvPhySetVariantBField requires the same bit before it enables its field.
int SwDrvPhyGetReg17Bit10(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    if (!flag)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = op.Identify(false);
    if (status != SW_OK)
        return status;
    uint16_t v = 0;
    if (SwDrvGetPhyRegField(device, op.phy, 17, 10, 1, &v) != SW_OK)
        return SW_FAIL;
    *flag = v;
    return SW_OK;
}

namespace {

// A field of a variant A layout: plain, or paged on page 0.
struct VariantField {
    uint32_t reg;
    uint32_t first;
    uint32_t width;
    bool paged;
};

// Leaves op.info filled on success, so the caller can pick the layout from info.variantA.
int VariantAOp(PhyOp& op)
{
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    return (op.info.features & kPhyHasVariantA) ? SW_OK : SW_NOT_SUPPORTED;
}

int ReadVariantField(SwitchDevice* device, PhyOp& op, const VariantField& f, uint32_t* out)
{
    uint16_t v = 0;
    // Plain fields skip the page save, which avoids the extra register traffic and leaves the page
    // registers alone.
    if (!f.paged) {
        if (SwDrvGetPhyRegField(device, op.phy, f.reg, f.first, f.width, &v) != SW_OK)
            return SW_FAIL;
        *out = v;
        return SW_OK;
    }
    PageScope scope(device, op);
    if (scope.status != SW_OK ||
        SwDrvGetPagedPhyRegField(device, op.phy, 0, f.reg, f.first, f.width, op.info.commonRegMask,
                                 &v) != SW_OK)
        return SW_FAIL;
    *out = v;
    return Fail(scope.Restore());
}

// With reset set, the PHY is reset after the field is written, keeping its control bits. In the
// paged case this happens before the page is restored.
int WriteVariantField(SwitchDevice* device, PhyOp& op, const VariantField& f, uint16_t value,
                      bool reset)
{
    if (!f.paged) {
        if (SwDrvSetPhyRegField(device, op.phy, f.reg, f.first, f.width, value) != SW_OK)
            return SW_FAIL;
        return reset ? Fail(SwDrvPhyReset(device, op.phy, kPhyKeepControl)) : SW_OK;
    }
    PageScope scope(device, op);
    if (scope.status != SW_OK ||
        SwDrvSetPagedPhyRegField(device, op.phy, 0, f.reg, f.first, f.width, op.info.commonRegMask,
                                 value) != SW_OK)
        return SW_FAIL;
    if (reset && SwDrvPhyReset(device, op.phy, kPhyKeepControl) != SW_OK)
        return SW_FAIL;
    return Fail(scope.Restore());
}

// Fills in the position for variants 1 to 4. Others, such as variant 5, return false, which
// callers turn into SW_NOT_SUPPORTED.
bool VariantBitField(uint8_t variant, VariantField* f)
{
    switch (variant) {
    case 1:
        *f = {17, 15, 1, false};
        return true;
    case 4:
        *f = {17, 2, 1, true};
        return true;
    case 2:
    case 3:
        *f = {27, 4, 1, false};
        return true;
    default:
        return false;
    }
}

// The companion of VariantBitField for the four-bit value; here too variant 5 has no layout.
bool VariantValueField(uint8_t variant, VariantField* f)
{
    switch (variant) {
    case 1:
        *f = {22, 12, 4, false};
        return true;
    case 4:
        *f = {26, 4, 4, true};
        return true;
    case 2:
    case 3:
        *f = {27, 5, 4, false};
        return true;
    default:
        return false;
    }
}

}  // namespace

int SwDrvPhyGetVariantBit(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    if (!flag)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = VariantAOp(op);
    if (status != SW_OK)
        return status;
    VariantField f{};
    if (!VariantBitField(op.info.variantA, &f))
        return SW_NOT_SUPPORTED;
    return ReadVariantField(device, op, f, flag);
}

int SwDrvPhySetVariantField(SwitchDevice* device, uint32_t port, uint32_t value)
{
    PhyOp op(device, port);
    int status = VariantAOp(op);
    if (status != SW_OK)
        return status;
    VariantField f{};
    if (!VariantValueField(op.info.variantA, &f))
        return SW_NOT_SUPPORTED;
    // Only the low four bits are used, so 17 is stored as 1. No reset follows.
    return WriteVariantField(device, op, f, static_cast<uint16_t>(value % 16), false);
}

int SwDrvPhyGetVariantField(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = VariantAOp(op);
    if (status != SW_OK)
        return status;
    VariantField f{};
    if (!VariantValueField(op.info.variantA, &f))
        return SW_NOT_SUPPORTED;
    return ReadVariantField(device, op, f, value);
}

int SwDrvPhySetVariantMode(SwitchDevice* device, uint32_t port, uint32_t enable)
{
    PhyOp op(device, port);
    int status = VariantAOp(op);
    if (status != SW_OK)
        return status;
    uint8_t variant = op.info.variantA;
    // Enabling variants 1 and 3 is followed by a fixed register sequence that this driver
    // does not have; a guessed one could harm the PHY, so it is refused before any write.
    if ((variant == 1 || variant == 3) && enable != 0)
        return SW_NOT_SUPPORTED;
    // Variants 1 and 3 get past the check above only with enable zero, so for them the cases below
    // switch the mode off.
    uint16_t on = enable != 0 ? 1 : 0;
    // Unlike the bit and value fields, the mode exists for variant 5 as well. Every write here is
    // followed by a reset.
    switch (variant) {
    case 1:
    case 5:
        return WriteVariantField(device, op, {16, 15, 1, false}, on, true);
    case 2:
    case 3:
        return WriteVariantField(device, op, {20, 2, 1, false}, on, true);
    case 4:
        return WriteVariantField(device, op, {26, 8, 1, true}, on, true);
    default:
        return SW_NOT_SUPPORTED;
    }
}

int SwDrvPhySetVariantBField(SwitchDevice* device, uint32_t port, uint32_t enable,
                             const PhyVariantBSetting* setting)
{
    if (!setting)
        return SW_BAD_PARAM;
    PhyOp op(device, port);
    int status = op.Identify(true);
    if (status != SW_OK)
        return status;
    if (!(op.info.features & kPhyHasVariantB))
        return SW_NOT_SUPPORTED;
    uint32_t page, reg, offset;
    // Places the four-bit field for each variant; the offset is its lowest bit.
    switch (op.info.variantB) {
    case 1:
        page = 18;
        reg = 30;
        offset = 2;
        break;
    case 2:
        page = 6;
        reg = 16;
        offset = 0;
        break;
    case 3:
        page = 0;
        reg = 25;
        offset = 0;
        break;
    default:
        return SW_FAIL;
    }
    uint32_t first = offset, width = 4;
    uint16_t value = 0;
    if (enable) {
        uint16_t ready = 0;
        // Enabling is refused unless register 17 bit 10 reads one; disabling does not look at it.
        if (SwDrvGetPhyRegField(device, op.phy, 17, 10, 1, &ready) != SW_OK || ready == 0)
            return SW_FAIL;
        // Bit 3 is the enable and is set in all four values; a adds 4, b adds 2 and c adds 1. With
        // a and c equal to 1 and b zero the value is 13.
        value = setting->a == 1 ? (setting->b == 1 ? 14 : 12) : (setting->b == 1 ? 10 : 8);
        if (setting->c == 1)
            value += 1;
    } else {
        // Disabling clears the enable bit alone and leaves the other three as they are. For
        // variant 1 that is bit 5 of register 30.
        first = offset + 3;
        width = 1;
    }
    PageScope scope(device, op);
    if (scope.status != SW_OK || SwDrvSetPagedPhyRegField(device, op.phy, page, reg, first, width,
                                                          op.info.commonRegMask, value) != SW_OK)
        return SW_FAIL;
    return Fail(scope.Restore());
}

namespace {

// Finds the PHY number behind a port's serdes. The auxiliary mapping is tried first; if it gives a
// number beyond the PHY range, the hardware port itself is used, provided auxPhyVec lists it.
int SerdesAddr(SwitchDevice* device, uint32_t port, uint32_t* phy)
{
    if (!SwHasFamily(device, 0x00610000))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    uint8_t addr = hw;
    SwDrvPortAuxPhyAddr(device, &addr);
    if (addr > device->maxPhyNum) {
        if (hw >= 16 || !((device->auxPhyVec >> hw) & 1))
            return SW_NOT_SUPPORTED;
        addr = hw;
    }
    *phy = addr;
    return SW_OK;
}

}  // namespace

int SwDrvSerdesGetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    // The semaphore is taken directly instead of through PhyOp, because the address comes from
    // SerdesAddr and no model check is made.
    SwSemHold hold(device, device->phySem);
    uint32_t phy = 0;
    int status = SerdesAddr(device, port, &phy);
    if (status != SW_OK)
        return status;
    uint16_t v = 0;
    if (SwDrvGetPhyRegField(device, phy, 16, 0, 2, &v) != SW_OK)
        return SW_FAIL;
    *value = v;
    return SW_OK;
}

int SwDrvSerdesSetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t value)
{
    SwSemHold hold(device, device->phySem);
    uint32_t phy = 0;
    int status = SerdesAddr(device, port, &phy);
    if (status != SW_OK)
        return status;
    if (SwDrvSetPhyRegField(device, phy, 16, 0, 2, static_cast<uint16_t>(value & 3)) != SW_OK)
        return SW_FAIL;
    // The reset makes the new mode take effect while keeping the other control settings.
    return Fail(SwDrvPhyReset(device, phy, kPhyKeepControl));
}

// Takes a PHY number rather than a port and does not identify the PHY, so any register the address
// lookup allows can be read.
int SwDrvPhyGetReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t* value)
{
    if (!value)
        return SW_FAIL;
    SwSemHold hold(device, device->phySem);
    uint16_t v = 0;
    if (SwDrvReadPhyReg(device, phy, reg, &v) != SW_OK)
        return SW_FAIL;
    *value = v;
    return SW_OK;
}

int SwDrvPhySetReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t value)
{
    SwSemHold hold(device, device->phySem);
    // Only the low 16 bits of value reach the register.
    return Fail(SwDrvWritePhyReg(device, phy, reg, static_cast<uint16_t>(value)));
}

// Note the order of reg and page, which is the reverse of SwDrvReadPagedPhyReg. Every failure, an
// unknown model included, is reported as SW_FAIL.
int SwDrvPhyGetPagedReg(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t page,
                        uint32_t* value)
{
    if (!value)
        return SW_FAIL;
    PhyOp op(device, port);
    if (op.Identify(true) != SW_OK)
        return SW_FAIL;
    PageScope scope(device, op);
    uint16_t v = 0;
    if (scope.status != SW_OK ||
        SwDrvReadPagedPhyReg(device, op.phy, page, reg, op.info.commonRegMask, &v) != SW_OK)
        return SW_FAIL;
    *value = v;
    return Fail(scope.Restore());
}

int SwDrvPhySetPagedReg(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t page,
                        uint32_t value)
{
    PhyOp op(device, port);
    if (op.Identify(true) != SW_OK)
        return SW_FAIL;
    // Puts the earlier page back after the write, so the selection made here does not leak into
    // later unpaged accesses.
    PageScope scope(device, op);
    if (scope.status != SW_OK ||
        SwDrvWritePagedPhyReg(device, op.phy, page, reg, op.info.commonRegMask,
                              static_cast<uint16_t>(value)) != SW_OK)
        return SW_FAIL;
    return Fail(scope.Restore());
}

}  // namespace Corvane
