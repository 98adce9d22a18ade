#include "devices/CryptDevice.h"

#include <cctype>
#include <cstring>
#include <map>

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ProcEntry.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

enum class Kind {
    kReadWord,     // the file into word 0
    kReadWord2,    // the file into word 2
    kWriteByte,    // byte 0 into the file
    kWriteWord,    // word 0 into the file; byte 0 answers the write
    kReset,        // the count into word 0, then 0 into the file
    kSetSlot,      // key id word 0, valid word 1, into "<name>-<slot>"
    kSetSlotByte,  // key id word 0, valid byte 4
    kGetSlot,      // key id word 0; the file into word 0
    kExport,       // key bytes into "<prefix>-<slot>"
    kKat,          // word n of kat-text into word 2
    kAccSyncSet,   // board 1: byte 0 into the file
    kAccSyncGet,   // board 1: the file (not 0) into byte 0; elsewhere 0
};

struct Entry {
    Kind kind;
    const char* file;  // null: the event's name gives it
};

const std::map<int, Entry>& Table()
{
    static const std::map<int, Entry> table = {
        {E_Event_RxSetDecrypReady, {Kind::kWriteByte, "decryptready"}},
        {E_Event_RstMcastfpEncIKEC, {Kind::kReset, "mcfpencikec"}},
        {E_Event_GetIVKeyId, {Kind::kReadWord, nullptr}},
        {E_Event_SetKeyIdValid, {Kind::kSetSlot, nullptr}},
        {E_Event_SetEncFlag, {Kind::kWriteByte, nullptr}},
        {E_Event_GetKatDecReady, {Kind::kReadWord, nullptr}},
        {E_Event_GetKatDecPlainText, {Kind::kKat, nullptr}},
        {E_Event_GetFallowDccKeyErr, {Kind::kReadWord, nullptr}},
        {E_Event_GetFallowAccKeyErr, {Kind::kReadWord, nullptr}},
        {E_Event_SetExportKeyToFw, {Kind::kExport, "key"}},
        {E_Event_SetExportAccKeyToFW, {Kind::kExport, "acckey"}},
        {E_Event_SetExportAccKeyToFirmware, {Kind::kExport, "acckey"}},
        {E_Event_GetTxEncFlag, {Kind::kReadWord, nullptr}},
        {E_Event_GetKeyIdValid, {Kind::kGetSlot, nullptr}},
        {E_Event_SetAccKeyIdValid, {Kind::kSetSlot, nullptr}},
        {E_Event_GetMcastfpEncIcData, {Kind::kReadWord, nullptr}},
        {E_Event_SetActiveKeyId, {Kind::kWriteWord, nullptr}},
        {E_Event_SetActiveKeyValid, {Kind::kWriteWord, nullptr}},
        {E_Event_SetActiveAccKeyId, {Kind::kWriteWord, nullptr}},
        {E_Event_SetActiveAccKeyValid, {Kind::kWriteWord, nullptr}},
        {E_Event_SetIVSeed, {Kind::kWriteWord, nullptr}},
        {E_Event_GetIVSeedValid, {Kind::kReadWord, nullptr}},
        {E_Event_GetActiveKeyId, {Kind::kReadWord, nullptr}},
        {E_Event_GetActiveKeyValid, {Kind::kReadWord2, nullptr}},
        {E_Event_GetActiveAccKeyId, {Kind::kReadWord2, nullptr}},
        {E_Event_GetActiveAccKeyValid, {Kind::kReadWord2, nullptr}},
        {E_Event_GetAccTxPktCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetDccTxPktCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetAccTxDiscardedPktCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetDccTxDiscardedPktCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetKatEncCipherText, {Kind::kKat, nullptr}},
        {E_Event_RstAccTxPktCount, {Kind::kReset, nullptr}},
        {E_Event_RstDccTxPktCount, {Kind::kReset, nullptr}},
        {E_Event_RstAccTxDiscardedPktCount, {Kind::kReset, nullptr}},
        {E_Event_RstDccTxDiscardedPktCount, {Kind::kReset, nullptr}},
        {E_Event_SetDecrypReady, {Kind::kWriteByte, "decryptready"}},
        {E_Event_SetExportIVKeyToFw, {Kind::kExport, "ivkey"}},
        {E_Event_SetIVKeyIdValid, {Kind::kSetSlotByte, nullptr}},
        {E_Event_GetEncFlag, {Kind::kReadWord, nullptr}},
        {E_Event_GetKatEncCipherTxt, {Kind::kKat, nullptr}},
        {E_Event_RstMcastfpEncFKEC, {Kind::kReset, "mcfpencfkec"}},
        {E_Event_GetMcfpEncICErrCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetMcfpEncFKEC, {Kind::kReadWord, "mcfpencfkec"}},
        {E_Event_GetIVKeyIdValid, {Kind::kGetSlot, nullptr}},
        {E_Event_GetMcfpDecryStatus, {Kind::kReadWord, nullptr}},
        {E_Event_GetKeyId, {Kind::kReadWord, nullptr}},
        {E_Event_GetAccRxPktCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetDccRxPktCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetKatEncReady, {Kind::kReadWord, nullptr}},
        {E_Event_GetTxKatEncReady, {Kind::kReadWord, nullptr}},
        {E_Event_GetTxKatEncCipherText, {Kind::kKat, nullptr}},
        {E_Event_GetAccKeyIdValid, {Kind::kGetSlot, nullptr}},
        {E_Event_SetTxEncFlag, {Kind::kWriteByte, nullptr}},
        {E_Event_SetTxExportKeyToFw, {Kind::kExport, "key"}},
        {E_Event_SetTxAccSyncEnable, {Kind::kAccSyncSet, nullptr}},
        {E_Event_GetTxAccSyncEnable, {Kind::kAccSyncGet, nullptr}},
        {E_Event_GetMcfpEnable, {Kind::kReadWord, nullptr}},
        {E_Event_SetMcfpEnable, {Kind::kWriteByte, nullptr}},
        {E_Event_SetMcastfpEncryption, {Kind::kWriteByte, nullptr}},
        {E_Event_GetMcfpIcData, {Kind::kReadWord, nullptr}},
        {E_Event_ResetMcfpFallowKeyErrorCount, {Kind::kReset, nullptr}},
        {E_Event_ResetMcfpIntegrityErrorCount, {Kind::kReset, nullptr}},
        {E_Event_GetMcfpDecryptionStatus, {Kind::kReadWord, nullptr}},
        {E_Event_ExportMcfpKeyToFirmware, {Kind::kExport, "mcfpkey"}},
        {E_Event_ExportMcastfpIvKeyToFirmware, {Kind::kExport, "mcfpivkey"}},
        {E_Event_SetMcfpDecKeyValid, {Kind::kSetSlot, nullptr}},
        {E_Event_SetMcfpEncKeyValid, {Kind::kSetSlotByte, nullptr}},
        {E_Event_GetMcfpEncKeyValid, {Kind::kGetSlot, nullptr}},
        {E_Event_GetMcfpDecKatResult, {Kind::kKat, nullptr}},
        {E_Event_GetMcfpDecKeyValid, {Kind::kGetSlot, nullptr}},
        {E_Event_GetMcfpKatStatus, {Kind::kReadWord, nullptr}},
        {E_Event_GetMcfpLastDecKeyId, {Kind::kReadWord, nullptr}},
        {E_Event_GetMcfpLastEncKeyId, {Kind::kReadWord, nullptr}},
        {E_Event_GetMcfpEncKatResult, {Kind::kKat, nullptr}},
        {E_Event_GetMcfpFallowKeyErrorCount, {Kind::kReadWord, nullptr}},
        {E_Event_GetMcfpIntegrityErrorCount, {Kind::kReadWord, nullptr}},
    };
    return table;
}

constexpr Slot<uint8_t> kDoneByte{8};  // 347
constexpr int kZenta = 1;

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

uint32_t ReadFile(const char* dir, const std::string& name)
{
    ProcEntry entry(name.c_str());
    uint32_t value = 0;
    entry.Get(dir, &value);
    return value;
}

bool WriteFile(const char* dir, const std::string& name, uint32_t value)
{
    ProcEntry entry(name.c_str());
    return entry.Set(dir, value);
}

std::string SlotFile(const std::string& name, uint32_t slot)
{
    return name + "-" + std::to_string(slot);
}

}  // namespace

CryptCtrl::CryptCtrl(BoardCtrl* owner, int device_id, int board_type)
    : Interface(owner, device_id), m_board_type(board_type)
{}

const char* CryptCtrl::Directory() const
{
    return GetDeviceId() == DEV_TX_CRYPT ? "/proc/fpga/crypt/tx/" : "/proc/fpga/crypt/rx1/";
}

bool CryptCtrl::Handles(int event)
{
    return Table().count(event) != 0;
}

std::string CryptCtrl::FileName(int event)
{
    auto it = Table().find(event);
    if (it == Table().end())
        return "";
    if (it->second.file)
        return it->second.file;
    const char* name = EventName(event);
    if (StartsWith(name, "E_Event_"))
        name += strlen("E_Event_");
    for (const char* verb : {"Reset", "Rst", "Set", "Get"})
        if (StartsWith(name, verb)) {
            name += strlen(verb);
            break;
        }
    std::string file;
    for (const char* c = name; *c; ++c)
        file += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    return file;
}

bool CryptCtrl::HandleEvent(int event, void* data)
{
    auto it = Table().find(event);
    if (it == Table().end())
        return false;
    const char* dir = Directory();
    std::string file = FileName(event);
    switch (it->second.kind) {
    case Kind::kReadWord:
        EventBlock::Write(data, Slots::kWord0, ReadFile(dir, file));
        break;
    case Kind::kReadWord2:
        EventBlock::Write(data, Word2Answer::kResult, ReadFile(dir, file));
        break;
    case Kind::kWriteByte:
        WriteFile(dir, file, EventBlock::Read(data, Slots::kByte0));
        if (event == E_Event_SetTxEncFlag)
            EventBlock::Write(data, kDoneByte, uint8_t{1});
        break;
    case Kind::kWriteWord: {
        bool written = WriteFile(dir, file, EventBlock::Read(data, Slots::kWord0));
        EventBlock::Write(data, Slots::kByte0, uint8_t{written});
        break;
    }
    case Kind::kReset:
        EventBlock::Write(data, Slots::kWord0, ReadFile(dir, file));
        WriteFile(dir, file, 0);
        break;
    case Kind::kSetSlot:
    case Kind::kSetSlotByte: {
        uint32_t slot = EventBlock::Read(data, KeyValid::kKeyId);
        uint32_t valid = it->second.kind == Kind::kSetSlot
                             ? EventBlock::Read(data, KeyValid::kValidWord)
                             : EventBlock::Read(data, KeyValid::kValidByte);
        bool written = slot < kSlots && WriteFile(dir, SlotFile(file, slot), valid);
        EventBlock::Write(data, KeyValid::kResult, uint8_t{written});
        break;
    }
    case Kind::kGetSlot: {
        uint32_t slot = EventBlock::Read(data, KeyValid::kKeyId);
        EventBlock::Write(data, Slots::kWord0,
                          slot < kSlots ? ReadFile(dir, SlotFile(file, slot)) : 0);
        break;
    }
    case Kind::kExport: {
        uint32_t slot = EventBlock::Read(data, KeyExport::kKeySlot);
        const uint8_t* key = EventBlock::Read(data, KeyExport::kKey);
        uint32_t length = EventBlock::Read(data, KeyExport::kLength);
        bool written = false;
        if (slot < kSlots && key && length > 0 && length <= kMaxKeyBytes) {
            std::string name = SlotFile(file, slot);
            written = ProcEntry(name.c_str()).WriteBytes(dir, key, length);
        }
        EventBlock::Write(data, KeyExport::kResult, uint8_t{written});
        break;
    }
    case Kind::kKat: {
        uint32_t word = EventBlock::Read(data, TwoWordQuery::kArg0);
        uint8_t text[16] = {};
        int read = ProcEntry("kat-text").ReadBytes(dir, text, sizeof text);
        uint32_t answer =
            word < 4 && read == static_cast<int>(sizeof text) ? LoadBe32(text + 4 * word) : 0;
        EventBlock::Write(data, TwoWordQuery::kResult, answer);
        break;
    }
    case Kind::kAccSyncSet:
        if (m_board_type == kZenta)
            WriteFile(dir, file, EventBlock::Read(data, Slots::kByte0));
        break;
    case Kind::kAccSyncGet:
        EventBlock::Write(data, Slots::kByte0,
                          uint8_t{m_board_type == kZenta && ReadFile(dir, file) != 0});
        break;
    }
    return true;
}

}  // namespace Corvane
