/*
 * Turns a frequency into four register words and writes them through a config chosen by board
 * type. The control keeps the reference clock and the last computed words, and uses the clock for
 * each new frequency. Computing and writing are separate, so on a board type without a config the
 * words are still computed and logged.
 */
#include "tx/synth/Max2150Device.h"

#include "hw/DeviceFactory.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "tx/common/TxWord.h"

namespace Corvane {
namespace {

constexpr unsigned kWordPauseUs = 100;
constexpr double kTwoTo28 = 268435456.0;

ProcEntry s_config("max2150-config");
ProcEntry s_zenta_lock("common-status/max2150-lck");

}  // namespace

Max2150Words ComputeMax2150Words(uint32_t f, uint32_t c)
{
    uint32_t band = f < 1100000000u ? 1 : (f <= 1249999999u ? 2 : 3);
    bool high = f > 1899999999u;
    // Splits f / c into a whole part and a remainder below c, so the fraction fits 28 bits. 1230
    // MHz at 20 MHz gives n = 61, r = 10000000 and a fraction of 0x8000000.
    uint32_t n = f / c;
    uint32_t r = f - n * c;
    uint32_t fraction = WordOfDouble(static_cast<double>(r) / c * kTwoTo28);
    Max2150Words words;
    // The fraction is sent as two 14-bit halves. The low two bits of the four words are 0, 1, 2
    // and 3, which tells them apart although they go to the same file.
    words.word1 = ((fraction >> 14) & 0x3FFF) << 2;
    words.word2 = ((fraction & 0x3FFF) << 2) | 1;
    // n has bits 2 to 9, so it must stay below 256 or it runs into the band bits. For 1230 MHz at
    // 20 MHz: 0x800 | 0x2000 | 0xF4 | 2 = 0x28F6.
    words.word3 = ((band << 10) | 0x2000 | (n << 2) | 2) & 0xFFFF;
    words.word4 = high ? 0x77 : 0x73;
    return words;
}

void Max2150Config::WriteWords(const char* dir, const Max2150Words& words)
{
    for (uint32_t word : {words.word1, words.word2, words.word3, words.word4}) {
        s_config.Set(dir, word);
        // Also waits after the last word, so a following call keeps the spacing; one call blocks
        // for at least 400 microseconds.
        WaitMicroseconds(kWordPauseUs);
    }
}

void ZentaMax2150Config::WriteRegisters(const Max2150Words& words)
{
    WriteWords(m_path, words);
}

bool ZentaMax2150Config::GetLock()
{
    uint32_t locked = 0;  // unreadable: unlocked
    s_zenta_lock.Get(m_path, &locked);
    return locked != 0;
}

void PellamMax2150Config::WriteRegisters(const Max2150Words& words)
{
    // Not m_path: on this board GetPath() names another directory than the one the words go to.
    WriteWords(m_brd_ctrl_path, words);
}

void Max2150Ctrl::Fill(EventTable<Max2150Ctrl>& table)
{
    table.Add(E_Event_SetRefClock, &Max2150Ctrl::OnSetRefClock);
    table.Add(95, &Max2150Ctrl::OnGetRefClock);
    table.Add(E_Event_ProgSynth, &Max2150Ctrl::OnProgSynth);
    table.Add(E_Event_GetSynthLock, &Max2150Ctrl::OnGetLock);
}

void Max2150Ctrl::OnSetRefClock(void* data)
{
    m_ref_clock = EventBlock::Read(data, Slots::kWord0);
}

void Max2150Ctrl::OnGetRefClock(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_ref_clock);
}

void Max2150Ctrl::OnProgSynth(void* data)
{
    if (m_ref_clock == 0) {
        PrintLevel(0, "Max2150Ctrl: no reference clock, synthesizer not programmed\n");
        return;
    }
    m_words = ComputeMax2150Words(EventBlock::Read(data, Slots::kWord0), m_ref_clock);
    PrintLevel(3, "REG1 = 0x%04X REG2=0x%04X REG3=0x%04X REG4=0x%04X Clock = %ul\n", m_words.word1,
               m_words.word2, m_words.word3, m_words.word4, m_ref_clock);
    if (Config())
        Config()->WriteRegisters(m_words);
}

void Max2150Ctrl::OnGetLock(void* data)
{
    // Without a config the block is left untouched, so byte 0 keeps what the sender put there.
    if (Config())
        EventBlock::Write(data, Slots::kByte0, static_cast<uint8_t>(Config()->GetLock()));
}

std::unique_ptr<Interface> Max2150Device::MakeControl()
{
    return std::make_unique<Max2150Ctrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> Max2150Device::MakeConfig()
{
    if (GetBoardType() == 1)
        return std::make_unique<ZentaMax2150Config>();
    if (GetBoardType() == 4)
        return std::make_unique<PellamMax2150Config>();
    // Start() does not ask for a config, so the device still starts on other board types.
    return nullptr;
}

void RegisterMax2150Block()
{
    RegisterDeviceMaker("Max2150Device", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<Max2150Device>(owner, id, type));
    });
}

}  // namespace Corvane
