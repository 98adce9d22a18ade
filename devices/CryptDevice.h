// The crypt blocks of the modem FPGA: the transmit one (device 26) and the receive one
// (42), under /proc/fpga/crypt/{tx,rx1}/. Each answers the crypt events of the catalogue
// and 7, 133 and 164 over one register file per event, named after the event: its name
// without "E_Event_" and without a leading Set, Get, Rst or Reset, in lower case, with
// "-<slot>" for the per-slot events. So a Get and its Set or Rst share one file.
// - Get: the file's value in word 0 (141 to 143: word 2).
// - Set: word 0 (flags: byte 0) into the file; a word write answers byte 0 = 1 when the
//   file was written; 347 sets byte 8 to 1 when done.
// - Rst/Reset: the count in word 0, then 0 into the file.
// - Key validity (11, 89, 444: word 1; 170, 445: byte 4) into "<name>-<slot>", slots 0 to
//   3, answered in byte 8; the queries (86, 199, 346, 446, 448) take the slot in word 0.
// - Key exports (82, 83, 84, 169, 348, 442, 443): the bytes into key-<slot>, acckey-<slot>,
//   ivkey-<slot>, mcfpkey-<slot> or mcfpivkey-<slot>, success in byte 20.
// - Known-answer texts (79, 148, 192, 345, 447, 452): word n (0 to 3) of the 16 bytes of
//   kat-text, big-endian, in word 2.
// - 5 and 164 share decryptready; 193 and 195 mcfpencfkec; 6 mcfpencikec; 403/404 act on
//   board 1 only (404 answers 0 elsewhere).
#pragma once

#include <string>

#include "devices/BoardBlock.h"

namespace Corvane {

class CryptCtrl : public Interface {
public:
    static constexpr uint32_t kSlots = 4;
    static constexpr size_t kMaxKeyBytes = 256;

    CryptCtrl(BoardCtrl* owner, int device_id, int board_type);
    bool Init() override { return true; }
    bool Subscribe() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(int event, void* data) override;

    const char* Directory() const;
    // Whether the event is one of the crypt block's.
    static bool Handles(int event);
    // The register file of an event without its slot ("acctxpktcount"); "" for others.
    static std::string FileName(int event);

private:
    int m_board_type;
};

class CryptDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;

protected:
    std::unique_ptr<Interface> MakeControl() override
    {
        return std::make_unique<CryptCtrl>(GetOwner(), GetDeviceId(), GetBoardType());
    }
};

}  // namespace Corvane
