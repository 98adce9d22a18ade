// The fixture of the carrier group's suites (and of the burst controller's): the real
// ExtIntf on a programmed board, with
// - the transmit control (DEV_TX_TXCTRL) answering its queries from `tx`: 17 the timer
//   manager, 92 the LFO limit, 328 the minimum power, 371 the synthesiser reference;
// - the transmit control and the transmit power device (DEV_TX_POWER) recording what they
//   are told (28 timing, 107 median frequency, 313 ALC DAC word): see Told;
// - a test calibration of the board family whose answers are set in `cal`, recording the
//   maximum power it is given;
// - a fake tick and a manual timer manager (Fire runs what is due);
// - the events reported (ReportEvent) in `reports`.
// The group is made by Start and deleted in TearDown, before the board.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "hw/BCalibration.h"
#include "hw/MdmCtrl.h"
#include "hw/carrier/CarrierGroup.h"
#include "hw/test/ExtIntfBoard.h"
#include "runtime/EventReport.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {

// What the test calibration answers and what it was given.
struct CalibrationScript {
    int bracket_max = 1500;  // hundredths of dB
    int bracket_min = -2000;
    float range = 20.0f;  // dB
    int ostro_attenuation = 10;
    bool ostro_half_step = true;
    int pellam_first = 0;                  // added to the power in Pellam's first word
    int band_crossover = 0;                // GetFreqBandCrossover
    std::vector<double> max_powers;        // SetMaxPower
    std::vector<int> zenta_attenuations;   // LookupPowerSetting's attenuation
    std::vector<int> interpolated_powers;  // InterpolateAtFrequency's power
    bool fix_interpolation = false;        // InterpolateAtFrequency answers interpolated_word
    int interpolated_word = 0;
};

class TestCalibration : public BCalibration {
public:
    explicit TestCalibration(CalibrationScript* script) : m_script(script) {}
    bool Load() override { return true; }
    bool Load(const TreeOptions*) override { return true; }
    std::string Print() override { return "test calibration\n"; }
    void SetMaxPower(double dbm) override { m_script->max_powers.push_back(dbm); }
    void ComputeAtten(unsigned, double dbm, int* atten1, int* atten2, int mod_code) override
    {
        *atten1 = m_script->pellam_first + static_cast<int>(dbm * 10);
        *atten2 = mod_code;
    }
    void ComputeAtten(double, double, int* atten, bool* half_step, int, int) override
    {
        *atten = m_script->ostro_attenuation;
        *half_step = m_script->ostro_half_step;
    }
    int InterpolateAtFrequency(unsigned, int power, bool) override
    {
        m_script->interpolated_powers.push_back(power);
        return m_script->fix_interpolation ? m_script->interpolated_word : 1000 + power;
    }
    int LookupPowerSetting(unsigned, bool high_band, int atten, int mod_code) override
    {
        m_script->zenta_attenuations.push_back(atten);
        return atten + mod_code + (high_band ? 100000 : 0);
    }
    float InterpolateFloatAtFrequency(unsigned, bool) override { return m_script->range; }
    int GetFreqBandCrossover() override { return m_script->band_crossover; }
    void GetBracketingValues(unsigned, bool, int* max, int* min) override
    {
        *max = m_script->bracket_max;
        *min = m_script->bracket_min;
    }

private:
    CalibrationScript* m_script;
};

class ManualTimerManager : public Timer::Manager {
public:
    ManualTimerManager() : Manager("test", 0) {}
    bool Reschedule() override { return true; }
};

// The transmit control's answers.
struct TxAnswers {
    int32_t lfo_limit = 50;
    double min_power = -30.0;
    double reference_hz = 50000000.0;
};

class CarrierBoard : public ExtIntfBoard {
protected:
    void SetUp() override
    {
        ExtIntfBoard::SetUp();
        for (int type : {1, 4, 6})
            RegisterCalibrationMaker(type,
                                     [this] { return std::make_unique<TestCalibration>(&cal); });
        m_previous_sink = SetReportEventSink(RecordReport);
        Reports().clear();
    }
    void TearDown() override
    {
        CarrierGroup::DestroyInstance();
        while (MdmCtrl* modem = MdmCtrl::Instance())
            modem->Release();
        SetReportEventSink(m_previous_sink);
        for (int type : {1, 4, 6})
            RegisterCalibrationMaker(type, nullptr);
        ExtIntfBoard::TearDown();
    }

    // Programs the board, scripts the transmit devices and makes and initialises the group
    // (Init's result in init_result).
    CarrierGroup* Start(int model, const std::string& options_text)
    {
        std::string text = std::string(kTdmaOptions) + options_text;
        Program(model, text.c_str());
        ScriptTx();
        group = CarrierGroup::Instance();
        init_result = group->Init(options);
        return group;
    }

    void ScriptTx()
    {
        ScriptedDevice* txctrl = devices[DEV_TX_TXCTRL];
        ScriptedDevice* power = devices[DEV_TX_POWER];
        ASSERT_NE(nullptr, txctrl);
        ASSERT_NE(nullptr, power);
        txctrl->On(E_Event_GetMgr, [this](void* d) {
            EventBlock::Write(d, ManagerEvent::kManager, static_cast<Timer::Manager*>(&manager));
        });
        txctrl->On(E_Event_GetLFO,
                   [this](void* d) { EventBlock::Write(d, Slots::kInt0, this->tx.lfo_limit); });
        txctrl->On(E_Event_GetMinPower,
                   [this](void* d) { memcpy(d, &this->tx.min_power, sizeof(double)); });
        txctrl->On(E_Event_GetTxRefFrequency, [this](void* d) {
            EventBlock::Write(d, Slots::kDouble0, this->tx.reference_hz);
        });
        txctrl->On(E_Event_AdjFSD, [](void*) {});
        txctrl->On(E_Event_SetMedianFreq, [](void*) {});
        power->On(E_Event_SetAlcdac, [](void*) {});
    }

    // The first words of every event `event` that device `id` was sent.
    std::vector<uint32_t> Told(int id, int event) const
    {
        std::vector<uint32_t> words;
        auto it = devices.find(id);
        if (it == devices.end())
            return words;
        for (const ReceivedEvent& e : it->second->events)
            if (e.event == event)
                words.push_back(EventBlock::Read(e.block, Slots::kWord0));
        return words;
    }

    // Runs the timers due after ms more milliseconds.
    void Advance(uint32_t ms)
    {
        tick.Advance(ms);
        manager.FireExpired();
    }

    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> reports;
        return reports;
    }
    static void RecordReport(int level, int code, const char* fmt, va_list args)
    {
        char text[512];
        vsnprintf(text, sizeof text, fmt, args);
        Reports().push_back(std::to_string(level) + "/" + std::to_string(code) + ":" + text);
    }

    FakeTick tick{1000};
    ManualTimerManager manager;
    TxAnswers tx;
    CalibrationScript cal;
    CarrierGroup* group = nullptr;
    bool init_result = false;

private:
    ReportEventSink m_previous_sink = nullptr;
};

}  // namespace Corvane
