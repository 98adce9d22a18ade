// The fixture of the SCPC transmit control suites: TxCtrlTestBoard in upstream mode 1, a
// modem-role double (transmitting, no level control unless a test says so), the LFO block
// answering event 301 with lfo_offset, the DDS its 108 MHz clock and the power block its
// ALC DAC value; the process-wide counters of the controls start at 0.
#pragma once

#include <string>
#include <vector>

#include "hw/ModemRole.h"
#include "tx/txctrl/ScpcTxCtrl.h"
#include "tx/txctrl/test/TxCtrlTestBoard.h"
#include "tx/txctrl/ZentaScpcTxCtrl.h"

namespace Corvane {

constexpr int kZentaModel = 103;
constexpr int kPellamModel = 128;
constexpr int kOstroModel = 139;

class FakeModemRole : public ModemRoleSource {
public:
    bool HasAlc() const override { return alc; }
    bool IsTransmitRole() const override { return transmit; }
    bool alc = false;
    bool transmit = true;
};

class ScpcTestBoard : public TxCtrlTestBoard {
protected:
    void SetUp() override
    {
        TxCtrlTestBoard::SetUp();
        m_previous_role = SetModemRoleSource(&role);
        ScpcTxCtrl::ResetLastSecondTick();
        ZentaScpcTxCtrl::ResetProcessCounters();
    }
    void TearDown() override
    {
        TxCtrlTestBoard::TearDown();
        SetModemRoleSource(m_previous_role);
    }

    void BuildScpc(int model, const std::string& options = "")
    {
        Build(model, "upstream_product_mode = corvane_scpc\n" + options);
        devices.at(DEV_TX_LFO)->On(E_Event_ScpcCalculteLocalOff, [this](void* d) {
            EventBlock::Write(d, Slots::kInt2, lfo_offset);
        });
        devices.at(DEV_TX_DDS)->On(E_Event_GetNCRLock, [](void* d) {
            EventBlock::Write(d, Slots::kWord0, 108000000u);
        });
        devices.at(DEV_TX_POWER)->On(E_Event_GetAlcdac, [this](void* d) {
            EventBlock::Write(d, Slots::kWord0, alc_dac);
        });
        ext->On(E_Event_FndAlcDac,
                [](void* d) { EventBlock::Write(d, FindAlcDacEvent::kResult, 1234); });
    }
    void UpScpc(int model, const std::string& options = "")
    {
        BuildScpc(model, options);
        Start();
    }
    ScpcTxCtrl* Scpc() const { return dynamic_cast<ScpcTxCtrl*>(Device31()->GetControl()); }

    // A console command with its words (the command word first).
    std::string Console(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        EXPECT_TRUE(Scpc()->RunCommand(words[0].c_str(), out, static_cast<int>(argv.size()),
                                       argv.data()))
            << words[0];
        return out.text;
    }
    void Cli(bool on)
    {
        EventBlock block;
        block.Set(Slots::kByte0, uint8_t{on});
        EXPECT_TRUE(ToTx(E_Event_SetTxCLIEna, block));
    }
    uint8_t AskByte(int event)
    {
        EventBlock block;
        EXPECT_TRUE(ToTx(event, block)) << event;
        return block.Get(Slots::kByte0);
    }
    // Word 0 of each event of that kind sent to the device.
    std::vector<uint32_t> Words(int receiver, int event) const
    {
        std::vector<uint32_t> out;
        for (const SentEvent& e : Sent(receiver, event))
            out.push_back(e.Get(Slots::kWord0));
        return out;
    }

    FakeModemRole role;
    int32_t lfo_offset = 0;
    uint32_t alc_dac = 0;

private:
    ModemRoleSource* m_previous_role = nullptr;
};

}  // namespace Corvane
