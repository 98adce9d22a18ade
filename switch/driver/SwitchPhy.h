// PHY access and PHY control of the switch chip's ports.
//
// Access. A PHY number (hardware port, or auxiliary PHY 12-15) without its bit in validPhyVec
// gives SW_BAD_PARAM before any access. The path of one access depends on the family:
//   family & 0x06E00000: auxiliary PHYs of family & 0x00600000 with polling paused, others
//     through global 2 registers 24 (command, busy 15) and 25 (data);
//   family & 0x0019FE00: direct while global 4 bit 14 (PHY polling) is clear; while it is
//     set, polling paused around a direct access when family & 0x06F80000 is 0 or at
//     revision 0 of family & 0x00180000, else through 24 and 25;
//   family2 & 0x3F0: through 24 and 25; every other chip direct.
// Pausing clears global 4 bit 14, calls SwDrvDelay(250), and sets the bit again after the
// access, also when the access failed (the access's status is returned unless the restore
// failed). Raw operations run under a regSem their caller holds; locked ones hold regSem for
// their whole sequence. Paged PHYs: registers 0-28 are selected by register 22 bits 0-7,
// 29-31 by register 29 bits 0-5; a register in commonRegMask is reached without a page
// select, and a page stays selected afterwards.
//
// Control. The operations on a logical port take phySem (outside regSem) for their whole
// run; the PHY is SwDrvPortPhyAddr of the port. They need the PHY's model (SW_NOT_SUPPORTED
// when it does not answer as a known PHY) and, where the layout matters, its PhyInfo. A
// failing register access gives SW_FAIL. "Reset-write v" is SwDrvPhyReset with v; 0x00FF
// keeps the register's contents.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

// A PHY model as the control operations see it.
struct PhyInfo {
    uint32_t model;          // input: identifier register 3
    uint32_t commonRegMask;  // registers shared by every page
    uint16_t features;       // kPhy... bits
    uint8_t variantA;        // layout of the operations behind kPhyHasVariantA
    uint8_t variantB;        // layout of the operations behind kPhyHasVariantB
    uint8_t pagingType;      // 0 page register only, 1 register 27 bit 9 set while paging,
                             // 2 register 22 bit 15 clear while paging, 3 no page handling
};

constexpr uint16_t kPhyHasVariantA = 0x0002;
constexpr uint16_t kPhyHasVariantB = 0x0010;
constexpr uint16_t kPhyFeature12 = 0x1000;
constexpr uint16_t kPhy1000X = 0x2000;
constexpr uint16_t kPhy1000T = 0x4000;
constexpr uint16_t kPhyPaged = 0x8000;

constexpr uint16_t kPhyKeepControl = 0x00FF;
constexpr uint16_t kPhyIdentifier1 = 0x0141;
constexpr uint32_t kPhyNoModel = 255;

// Access (raw: regSem held by the caller).
int SwDrvPhyReadRaw(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t* value);
int SwDrvPhyWriteRaw(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t value);
int SwDrvPhyIndirectRead(SwitchDevice* device, uint8_t phyAddr, uint32_t reg, uint16_t* value);
int SwDrvPhyIndirectWrite(SwitchDevice* device, uint8_t phyAddr, uint32_t reg, uint16_t value);
int SwDrvPagedPhyReadRaw(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                         uint32_t commonRegMask, uint16_t* value);
int SwDrvPagedPhyWriteRaw(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                          uint32_t commonRegMask, uint16_t value);

// Access (locked).
int SwDrvReadPhyReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t* value);
int SwDrvWritePhyReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint16_t value);
int SwDrvGetPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t first,
                        uint32_t width, uint16_t* value);
int SwDrvSetPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t first,
                        uint32_t width, uint16_t value);
int SwDrvReadPagedPhyReg(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                         uint32_t commonRegMask, uint16_t* value);
int SwDrvWritePagedPhyReg(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                          uint32_t commonRegMask, uint16_t value);
int SwDrvGetPagedPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                             uint32_t first, uint32_t width, uint32_t commonRegMask,
                             uint16_t* value);
int SwDrvSetPagedPhyRegField(SwitchDevice* device, uint32_t phy, uint32_t page, uint32_t reg,
                             uint32_t first, uint32_t width, uint32_t commonRegMask,
                             uint16_t value);
// Writes control register 0: a powered-down PHY (bit 11) gets the value with bit 11 and no
// reset; others get it with the reset bit 15, then bit 15 is polled (at most 4096 reads,
// SW_FAIL when it stays set). value 0x00FF keeps the register's contents.
int SwDrvPhyReset(SwitchDevice* device, uint32_t phy, uint16_t value);

// Page handling around paged accesses, by paging type.
int SwDrvPhyPageSave(SwitchDevice* device, uint32_t phy, uint32_t pagingType, uint32_t* changed,
                     uint16_t* page);
int SwDrvPhyPageRestore(SwitchDevice* device, uint32_t phy, uint32_t pagingType, uint32_t changed,
                        uint16_t page);

// Identity: 1 when phy <= maxPhyNum and identifier register 2 reads 0x0141, else 0; the model
// (identifier register 3) under the same conditions, else 255; the model's PhyInfo (SW_FAIL
// for an unknown model or a failed read of register 15).
int SwDrvPhyIsKnown(SwitchDevice* device, uint32_t phy);
uint32_t SwDrvPhyGetModel(SwitchDevice* device, uint32_t phy);
int SwDrvPhyGetInfo(SwitchDevice* device, uint32_t phy, PhyInfo* info);

// Control of the PHY of a logical port.
int SwDrvPhySetSpeed(SwitchDevice* device, uint32_t port,
                     uint32_t speed);  // 0 10, 1 100, 2 1000 Mb/s
int SwDrvPhySetDuplex(SwitchDevice* device, uint32_t port, uint32_t full);
int SwDrvPhySetAutoNeg(SwitchDevice* device, uint32_t port, uint32_t enable);
int SwDrvPhySetPowerDown(SwitchDevice* device, uint32_t port, uint32_t enable);
int SwDrvPhyRestartAutoNeg(SwitchDevice* device, uint32_t port);
int SwDrvPhySetLoopback(SwitchDevice* device, uint32_t port, uint32_t enable);
// Advertised abilities by mode 0-11 (registers 4 and 9).
int SwDrvPhySetAutoNegMode(SwitchDevice* device, uint32_t port, uint32_t mode);
int SwDrvPhySetAutoNegAll(SwitchDevice* device, uint32_t port);
int SwDrvPhyApplyAutoNegMode(SwitchDevice* device, uint32_t phy, const PhyInfo* info,
                             uint32_t mode);
int SwDrvPhySetPauseAdvert(SwitchDevice* device, uint32_t port, uint32_t bits);

struct PhyMasterSlave {
    uint32_t automatic;
    uint32_t master;
};
int SwDrvPhySetMasterSlave(SwitchDevice* device, uint32_t port, const PhyMasterSlave* setting);
int SwDrvPhyGetMasterSlave(SwitchDevice* device, uint32_t port, PhyMasterSlave* setting);
int SwDrvPhySetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t mode);
int SwDrvPhyGetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t* mode);
int SwDrvPhyGetReg17Bit10(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPhyGetVariantBit(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPhySetVariantField(SwitchDevice* device, uint32_t port, uint32_t value);
int SwDrvPhyGetVariantField(SwitchDevice* device, uint32_t port, uint32_t* value);
// Variants 1 and 3 would need a fixed register sequence this driver does not carry:
// enabling them gives SW_NOT_SUPPORTED before any write.
int SwDrvPhySetVariantMode(SwitchDevice* device, uint32_t port, uint32_t enable);

struct PhyVariantBSetting {
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
int SwDrvPhySetVariantBField(SwitchDevice* device, uint32_t port, uint32_t enable,
                             const PhyVariantBSetting* setting);
int SwDrvSerdesGetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t* value);
int SwDrvSerdesSetReg16Mode(SwitchDevice* device, uint32_t port, uint32_t value);

// Raw registers of a PHY number (not a logical port) and paged registers of a port's PHY.
int SwDrvPhyGetReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t* value);
int SwDrvPhySetReg(SwitchDevice* device, uint32_t phy, uint32_t reg, uint32_t value);
int SwDrvPhyGetPagedReg(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t page,
                        uint32_t* value);
int SwDrvPhySetPagedReg(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t page,
                        uint32_t value);

}  // namespace Corvane
