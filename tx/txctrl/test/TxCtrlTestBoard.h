// The fixture of the transmit control's suites: a simulated board of one family (the
// transmit registers copied from the simulated board's template) whose devices are scripted
// recorders, the modem-control interface (1) included, except the transmit control device
// (31), which is the real one. One ordered journal holds every event any device was sent
// (the control's events to itself too). The modem-control stand-in answers the owner,
// capability and calibration events from the fields below.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tx/common/test/TxTestBoard.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TdmaTxCtrl.h"
#include "tx/txctrl/TxDevice.h"
#include "runtime/test/TextSink.h"

namespace Corvane {

struct SentEvent {
    int receiver;
    int event;
    bool had_data;
    uint8_t block[EventBlock::kSize];

    template <typename T>
    T Get(Slot<T> slot) const
    {
        return EventBlock::Read(block, slot);
    }
};

class JournalingDevice : public ScriptedDevice {
public:
    JournalingDevice(BoardCtrl* owner, int id, int type, std::vector<SentEvent>* journal)
        : ScriptedDevice(owner, id, type), m_journal(journal)
    {}
    bool HandleEvent(int event, void* data) override
    {
        Record(*m_journal, GetDeviceId(), event, data);
        return ScriptedDevice::HandleEvent(event, data);
    }
    static void Record(std::vector<SentEvent>& journal, int receiver, int event, void* data)
    {
        SentEvent sent{receiver, event, data != nullptr, {}};
        if (data)
            memcpy(sent.block, data, EventBlock::kSize);
        journal.push_back(sent);
    }

private:
    std::vector<SentEvent>* m_journal;
};

class RecordingTxDevice : public TxDevice {
public:
    RecordingTxDevice(BoardCtrl* owner, int id, int type, std::vector<SentEvent>* journal)
        : TxDevice(owner, id, type), m_journal(journal)
    {}
    bool HandleEvent(int event, void* data) override
    {
        JournalingDevice::Record(*m_journal, GetDeviceId(), event, data);
        return TxDevice::HandleEvent(event, data);
    }

private:
    std::vector<SentEvent>* m_journal;
};

class TxCtrlTestBoard : public TxTestBoard {
protected:
    // Makes the board's devices (Create, Init, Subscribe) and scripts the interface; Start
    // then reloads and starts them as the modem control does.
    void Build(int model, const std::string& options = "")
    {
        Model(model);
        CopyTemplate("/proc/fpga");
        CopyTemplate("/proc/cpld");
        for (int id = 1; id < kDeviceSlots; ++id) {
            const char* name = DeviceClassName(id);
            if (!name[0])
                continue;
            RegisterDeviceMaker(name, [this](BoardCtrl* owner, int id, int type) {
                if (id == DEV_TX_TXCTRL)
                    return std::unique_ptr<Device>(
                        std::make_unique<RecordingTxDevice>(owner, id, type, &journal));
                auto device = std::make_unique<JournalingDevice>(owner, id, type, &journal);
                devices[id] = device.get();
                return std::unique_ptr<Device>(std::move(device));
            });
        }
        board = BoardCtrl::Acquire(nullptr);
        board->ProgramDevices(MakeOptions((std::string(kTdmaOptions) + options).c_str()));
        ScriptInterface();
    }
    void Start()
    {
        board->ReloadDevices();
        board->StartDevices();
        files.ClearJournal();
        journal.clear();
    }
    void Up(int model, const std::string& options = "")
    {
        Build(model, options);
        Start();
    }

    TxDevice* Device31() const { return dynamic_cast<TxDevice*>(board->GetDevice(DEV_TX_TXCTRL)); }
    TdmaTxCtrl* Tx() const
    {
        TxDevice* device = Device31();
        return device ? dynamic_cast<TdmaTxCtrl*>(device->GetControl()) : nullptr;
    }

    // Sends an event to the transmit control as the modem-control interface does.
    bool ToTx(int event, EventBlock& block)
    {
        return board->SendEvent(event, DEV_COMMON_EXT, DEV_TX_TXCTRL, block.Data());
    }
    uint32_t AskTx(int event)
    {
        EventBlock block;
        EXPECT_TRUE(ToTx(event, block)) << event;
        return block.Get(Slots::kWord0);
    }
    double AskTxDouble(int event)
    {
        EventBlock block;
        EXPECT_TRUE(ToTx(event, block)) << event;
        return block.Get(Slots::kDouble0);
    }
    void TellTx(int event, uint32_t word)
    {
        EventBlock block;
        block.Set(Slots::kWord0, word);
        EXPECT_TRUE(ToTx(event, block)) << event;
    }

    // A console command with its words (the command word first).
    std::string Run(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        int argc = static_cast<int>(argv.size());
        if (words[0] == "tx/cli")
            Tx()->CliCommand(out, argc, argv.data());
        else
            EXPECT_TRUE(Tx()->RunCommand(words[0].c_str(), out, argc, argv.data())) << words[0];
        return out.text;
    }

    // The events sent to a device, in order; the last of one kind.
    std::vector<int> EventsTo(int receiver) const
    {
        std::vector<int> ids;
        for (const SentEvent& e : journal)
            if (e.receiver == receiver)
                ids.push_back(e.event);
        return ids;
    }
    std::vector<SentEvent> Sent(int receiver, int event) const
    {
        std::vector<SentEvent> out;
        for (const SentEvent& e : journal)
            if (e.receiver == receiver && e.event == event)
                out.push_back(e);
        return out;
    }
    // The writes of the value-file journal under a path prefix, as "path=text".
    std::vector<std::string> WritesUnder(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& w : files.Journal())
            if (w.path.compare(0, prefix.size(), prefix) == 0)
                out.push_back(w.path + "=" + w.text);
        return out;
    }
    std::string Read(const std::string& path) const { return files.Load(path); }

    // Answers of the modem-control stand-in.
    uint32_t next_owner = 1;
    bool ten_mhz_capable = true;
    bool fifty_mhz_capable = true;
    bool bandpass_high = false;
    uint32_t crossover = 0;
    uint32_t default_cutoff = 1450000000;
    int32_t dc_i = 0, dc_q = 0, phase = 0, gain = 0;
    int32_t atten_word = 0;
    bool half_step = false;
    double mod_error = 0.0;

    std::vector<SentEvent> journal;
    ScriptedDevice* ext = nullptr;

private:
    void CopyTemplate(const std::string& dir)
    {
        const char* source = getenv("SORVIK_SOURCE_DIR");
        ASSERT_NE(nullptr, source);
        MakeDirs(dir + "/");
        std::filesystem::copy(std::string(source) + "/sim/board" + dir, m_root + dir,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    void ScriptInterface()
    {
        ext = devices.at(DEV_COMMON_EXT);
        ext->On(E_Event_TxRegister, [this](void* d) {
            EventBlock::Write(d, Slots::kWord0, next_owner);
            next_owner <<= 1;
        });
        for (int event :
             {E_Event_TxMute, E_Event_TxUnMute, E_Event_TxUnRegister, E_Event_SetCalMaxPower,
              E_Event_SetCalAlgo, E_Event_SetBandSelectCutoff, E_Event_SetMaxPower,
              E_Event_SetInitAtten, E_Event_DisplayPowerTable, E_Event_ExpectedBtpSeq})
            ext->On(event, [](void*) {});
        ext->On(E_Event_IsTenMhzCapable,
                [this](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{ten_mhz_capable}); });
        ext->On(E_Event_IsFiftyMhzCapable, [this](void* d) {
            EventBlock::Write(d, Slots::kByte0, uint8_t{fifty_mhz_capable});
        });
        ext->On(E_Event_GetInstance_GetTxBndPasFltr,
                [this](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{bandpass_high}); });
        ext->On(E_Event_GetFreqBndCO,
                [this](void* d) { EventBlock::Write(d, Slots::kWord0, crossover); });
        ext->On(E_Event_GetTxBndPassCutoffDefFreq,
                [this](void* d) { EventBlock::Write(d, Slots::kWord0, default_cutoff); });
        ext->On(E_Event_CptCarrierSupp, [this](void* d) {
            if (GetPlatformFamily() == 1) {
                EventBlock::Write(d, CarrierSuppEvent::kBandedI, dc_i);
                EventBlock::Write(d, CarrierSuppEvent::kBandedQ, dc_q);
            } else {
                EventBlock::Write(d, CarrierSuppEvent::kI, static_cast<int16_t>(dc_i));
                EventBlock::Write(d, CarrierSuppEvent::kQ, static_cast<int16_t>(dc_q));
            }
        });
        ext->On(E_Event_CmpPhaseGainImb, [this](void* d) {
            EventBlock::Write(d, PhaseGainEvent::kPhase, phase);
            EventBlock::Write(d, PhaseGainEvent::kGain, gain);
        });
        ext->On(E_Event_SetFreqCal, [this](void* d) {
            EventBlock::Write(d, FreqCalEvent::kI, static_cast<int16_t>(dc_i));
            EventBlock::Write(d, FreqCalEvent::kQ, static_cast<int16_t>(dc_q));
            EventBlock::Write(d, FreqCalEvent::kPhase, static_cast<int16_t>(phase));
            EventBlock::Write(d, FreqCalEvent::kGain, static_cast<int16_t>(gain));
            EventBlock::Write(d, FreqCalEvent::kBandSelect, uint8_t{bandpass_high});
        });
        ext->On(E_Event_ComputeAtten, [this](void* d) {
            EventBlock::Write(d, ComputeAttenEvent::kFirst, atten_word);
            EventBlock::Write(d, ComputeAttenEvent::kHalfStep, uint8_t{half_step});
        });
        ext->On(E_Event_GetModError,
                [this](void* d) { EventBlock::Write(d, ModErrorEvent::kResult, mod_error); });
        // The DDS answers the product of multiplier and rate, as the real block does.
        devices.at(DEV_TX_DDS)->On(E_Event_ProgramDDS, [](void* d) {
            EventBlock::Write(d, ProgramDdsEvent::kOutput,
                              EventBlock::Read(d, ProgramDdsEvent::kMultiplier) *
                                  EventBlock::Read(d, ProgramDdsEvent::kRate));
        });
    }
};

}  // namespace Corvane
