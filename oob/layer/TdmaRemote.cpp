#include "oob/layer/TdmaRemote.h"

#include <cstring>

#include "runtime/ByteOrder.h"

namespace Corvane {
namespace OOB {

const uint16_t TdmaRemote::kNoAddress = 0;

uint32_t TdmaRemote::s_burst_delay = 1;
uint32_t TdmaRemote::s_next_correction = 0;
uint32_t TdmaRemote::s_next_response = 0;
int32_t TdmaRemote::s_last_to = 0;
int32_t TdmaRemote::s_entry0_sequence = -1;
int32_t TdmaRemote::s_entry_sequence = -1;
bool TdmaRemote::s_hello_sent = false;
bool TdmaRemote::s_mode_change_printed = false;

bool TdmaRemote::s_first_timeplan_seen = false;
int32_t TdmaRemote::s_config_version = -1;
uint32_t TdmaRemote::s_frame_index = 0;
uint32_t TdmaRemote::s_total_slots = 8;
uint32_t TdmaRemote::s_slots_per_window = 4;
int32_t TdmaRemote::s_frame_inroute = -1;
bool TdmaRemote::s_freq_words_set = false;
int32_t TdmaRemote::s_presence_countdown = -1;
uint32_t TdmaRemote::s_correction_silence = 0;
uint32_t TdmaRemote::s_last_bit10_tick = 0;
int32_t TdmaRemote::s_last_bit10_interval = 0;

void TdmaRemote::ResetTdmaProcessState()
{
    s_burst_delay = 1;
    s_next_correction = 0;
    s_next_response = 0;
    s_last_to = 0;
    s_entry0_sequence = -1;
    s_entry_sequence = -1;
    s_hello_sent = false;
    s_mode_change_printed = false;
    s_first_timeplan_seen = false;
    s_config_version = -1;
    s_frame_index = 0;
    s_total_slots = 8;
    s_slots_per_window = 4;
    s_frame_inroute = -1;
    s_freq_words_set = false;
    s_presence_countdown = -1;
    s_correction_silence = 0;
    s_last_bit10_tick = 0;
    s_last_bit10_interval = 0;
}

TdmaRemote::TdmaRemote() : TdmaRemote(nullptr, nullptr, nullptr) {}

TdmaRemote::TdmaRemote(uint32_t* state_word, Demand::Scheduler* demand,
                       Router::MulticastFilter* filter)
    : Remote(state_word, demand, filter)
{
    m_init_tx_power = -300;
    for (Frame& frame : m_frames)
        frame.Reset();
    for (Correction& c : m_corrections)
        c = Correction{};
    m_burst_payload_bytes = 85;
    s_return_mode = kReturnTdma;
    m_si_slots_forwarder = MakeCallback(this, &TdmaRemote::ForwardMaxSlots);
    GetSiParser().SetMaxSlotsCallback(m_si_slots_forwarder.Get());
}

void TdmaRemote::ForwardMaxSlots(uint32_t slots)
{
    m_max_slots_cb.Invoke(slots);
}

void TdmaRemote::SetMaxSlotsCallback(CallbackBuffer1<uint32_t>* callback)
{
    m_max_slots_cb = callback;
}

void TdmaRemote::SetNominalSlotsCallback(CallbackBuffer1<uint32_t>* callback)
{
    m_nominal_slots_cb = callback;
}

void TdmaRemote::SetAddressCallback(CallbackBuffer1<uint16_t>* callback)
{
    m_address_cb = callback;
}

void TdmaRemote::SetTxResumeCallback(CallbackBuffer1<bool>* callback)
{
    m_tx_resume_cb = callback;
}

void TdmaRemote::GetFrame(Frame* frame, const CurrentSubFrame* sub_frame)
{
    if (!frame || !sub_frame || sub_frame->frame_index >= kTdmaTableCount)
        return;
    *frame = m_frames[sub_frame->frame_index];
}

void TdmaRemote::GetTimeplan(uint8_t* table)
{
    if (!table)
        return;
    uint16_t index = LoadBe16(table + timeplan_if::kSequenceOffset);
    if (index >= kTdmaTableCount)
        return;
    std::memcpy(table, m_burst_tables[index].bytes, timeplan_if::kBytes);
}

uint64_t TdmaRemote::FrameNcrBase(uint64_t sct_base, uint16_t sct_sequence, uint64_t duration,
                                  uint16_t sequence)
{
    constexpr uint32_t kNear = 1000;
    constexpr uint64_t kWrap = 65536;
    if (sequence < sct_sequence) {
        uint64_t d = sct_sequence - sequence;
        if (d <= kNear)
            return sct_base - d * duration;
        return sct_base + (sequence - sct_sequence + kWrap) * duration;
    }
    uint64_t d = sequence - sct_sequence;
    if (d <= kNear)
        return sct_base + d * duration;
    return sct_base - (sct_sequence - sequence + kWrap) * duration;
}

}  // namespace OOB
}  // namespace Corvane
