// The FPGA cipher blocks' own known-answer runs, "/proc/fpga/crypt/tx/" and
// "/proc/fpga/crypt/rx1/": the firmware holds the AES-256 example of FIPS-197 (key
// 000102...1f, plain text 00112233...ff) and, on power-up, encrypts the plain text in the
// transmit block and decrypts the cipher text in the receive block, then raises its ready
// flag ("txkatencready" on transmit, "katdecready" on receive). The model does the same with
// its own cipher: before the program reads "kat-text" it writes the 16 bytes its block
// produced, and the ready flag reads 1.
//
// A board can alter its firmware: "/var/sim/crypt.opt", group [tx] or [rx1], key "kat_key"
// (64 hex digits; another length leaves the example's key) is the key that block's firmware holds instead of the example's, so its
// answer is no longer the one the example gives.
#pragma once

#include <cstdint>
#include <string>

#include "hw/ValueFile.h"

namespace Corvane {

class CryptKatModel : public ChipModel {
public:
    static constexpr const char* kTxDirectory = "/proc/fpga/crypt/tx/";
    static constexpr const char* kRxDirectory = "/proc/fpga/crypt/rx1/";
    static constexpr const char* kBoardFile = "/var/sim/crypt.opt";

    // transmit: the transmit block (encrypts), else the first receive block (decrypts).
    explicit CryptKatModel(bool transmit) : m_transmit(transmit) {}

    const char* Directory() const override { return m_transmit ? kTxDirectory : kRxDirectory; }
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override;

    // The 16 bytes the block answers with the given key (32 bytes); false when the cipher
    // cannot run.
    bool Answer(const uint8_t key[32], uint8_t text[16]) const;

private:
    // The key of the block's firmware: the board file's, else the example's.
    void FirmwareKey(uint8_t key[32]) const;

    bool m_transmit;
};

// Registers the models of both blocks with the simulated value files (null: nothing).
// Once per process; later calls do nothing.
void InstallCryptKatModels(SimulatedValueFiles* files);

}  // namespace Corvane
