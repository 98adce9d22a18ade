// The MAX2150 transmit synthesizer (device 17, Zenta and Pellam): four 16-bit register
// words written in a row to one FPGA register file, 100 microseconds apart.
//   94 E_Event_SetRefClock (word 0, Hz; 20 MHz until set)   95 answers it in word 0
//   96 E_Event_ProgSynth (word 0, Hz): the words for the frequency, then written; with a
//      reference clock of 0 the division has no result: logged, nothing written
//   97 E_Event_GetSynthLock: byte 0 = 1 when locked (Zenta reads the lock bit, an
//      unreadable one is unlocked; Pellam answers locked)
#pragma once

#include <memory>

#include "tx/common/TxBlock.h"

namespace Corvane {

struct Max2150Words {
    uint32_t word1, word2, word3, word4;
};

// The four words for frequency f with reference clock c (c not 0).
Max2150Words ComputeMax2150Words(uint32_t frequency_hz, uint32_t clock_hz);

class Max2150Config : public ProcIntf {
public:
    const char* GetPath() const override { return m_path; }
    virtual void WriteRegisters(const Max2150Words& words) = 0;
    virtual bool GetLock() = 0;

protected:
    explicit Max2150Config(const char* path) : m_path(path) {}
    void WriteWords(const char* dir, const Max2150Words& words);
    const char* m_path;
};

class ZentaMax2150Config : public Max2150Config {
public:
    ZentaMax2150Config() : Max2150Config("/proc/fpga/pcibrd/") {}
    void WriteRegisters(const Max2150Words& words) override;
    bool GetLock() override;
};

class PellamMax2150Config : public Max2150Config {
public:
    PellamMax2150Config() : Max2150Config("/proc/fpga/tdma/tx/") {}
    void WriteRegisters(const Max2150Words& words) override;
    bool GetLock() override { return true; }

private:
    const char* m_brd_ctrl_path = "/proc/fpga/pci/brd-ctrl/";
};

class Max2150Ctrl : public TxBlockCtrl<Max2150Ctrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<Max2150Ctrl>& table);

private:
    Max2150Config* Config() const { return static_cast<Max2150Config*>(GetConfig()); }
    void OnSetRefClock(void* data);
    void OnGetRefClock(void* data);
    void OnProgSynth(void* data);
    void OnGetLock(void* data);

    uint32_t m_ref_clock = 20000000;
    Max2150Words m_words{};
};

class Max2150Device : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;
    bool Start() override { return GetOptions() && GetControl(); }

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

void RegisterMax2150Block();

}  // namespace Corvane
