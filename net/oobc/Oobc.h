// oobc ("oobc"): the OOB control side channel of the remote stack, below the link layers.
// Control messages to the hub travel in frames whose link header carries the control word
// 0x7fe00000 instead of a link-layer control word:
//
//   bytes 0-1  the unit's HDLC address with bit 15 set, big-endian
//   bytes 2-5  0x7fe00000, big-endian
//   bytes 6-   one segment of the embedded SAR layer, or a whole message
//
// A received frame of 6 bytes or more is a side-channel frame when bits 30 to 18 of its
// control word are those of 0x7fe00000. Going down, the buffer's key decides: 1 frames the
// message and sends it at once, 2 frames it into the opportunistic queue, 188 gives it a
// 2-byte length prefix and segments it (each segment then comes back down as key 1); any
// other key passes unchanged. Coming up, a side-channel frame loses its header and goes to
// the reassembler; a reassembled packet (key 188) loses its length prefix, cut to that
// length, and goes up.
//
// The layer is also the opportunistic-sending manager "oobc": a requester's message larger
// than one frame is segmented into the queue (SendSegmented) only when the queue has room
// for every segment, else the manager drops it whole.
//
// Frames that cannot be built or sent are released and the message reported taken; a
// message the segmenter refuses is handed back as it came. Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "net/core/SARLayer.h"
#include "qos/OpportunisticSending.h"

namespace Corvane {

class Group;

namespace Console {
class Command;
class Session;
}
namespace Timer {
class Manager;
}

class oobc : public ::Protocol, public OpportunisticSending::Manager {
public:
    static constexpr uint32_t kControlWord = 0x7fe00000;
    static constexpr uint32_t kControlMask = 0x7ffc0000;  // bits 30 to 18
    static constexpr uint32_t kHeaderBytes = 6;
    static constexpr uint32_t kLengthBytes = 2;
    static constexpr uint32_t kKeySend = 1;
    static constexpr uint32_t kKeyQueue = 2;
    static constexpr uint32_t kKeySegment = 188;
    static constexpr uint32_t kSegmentOverhead = 10;  // frame header, SAR header, length

    // The SAR layer's timer runs on timers.
    explicit oobc(Timer::Manager* timers);
    ~oobc() override;

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    // A message longer than one frame, from the manager: true when it went to the SAR layer.
    virtual bool SendSegmented(MssgBuf* buf);
    bool AcceptLargeMessage(MssgBuf* buf) override { return SendSegmented(buf); }
    // The manager's parameters and block_size from the group, the SAR layer's defaults with
    // both pass-through modes off and tx_segment_size (frame_size, or block_size when 0) - 10;
    // the SAR timer's restart result.
    virtual bool Reload(const Group* group, uint32_t frame_size);

    // The "oobc" words after the command name.
    void Command(Console::Session* session, int argc, const char* const* argv);

    void SetHdlcAddress(uint16_t address) { m_hdlc_address = address; }
    uint16_t GetHdlcAddress() const { return m_hdlc_address; }
    SAR::Layer& GetSar() { return m_sar; }
    ParamSet& GetLayerParams() { return m_params; }

    // Whether a control word marks a side-channel frame.
    static bool IsSideChannelWord(uint32_t word)
    {
        return (word & kControlMask) == (kControlWord & kControlMask);
    }

private:
    bool SendFrame(MssgBuf* message);
    // Puts the length in front; false (nothing changed) without the headroom.
    static bool PrependLength(MssgBuf* buf);
    static void RemoveLength(MssgBuf* buf, uint32_t key);
    void SarCommand(Console::Session* session, int argc, const char* const* argv);
    void HdlcCommand(Console::Session* session, int argc, const char* const* argv);
    void LayerCommand(Console::Session* session, int argc, const char* const* argv);

    ParamSet m_params;
    ParamSet m_counters;
    SAR::Layer m_sar;
    uint16_t m_hdlc_address = 0;
    bool m_in_reassembly = false;  // a push up from the SAR layer is a reassembled packet
    ParamValue m_param_values[1];
    ParamValue m_counter_values[1];
};

// Registers "oobc" (administrators, debug builds) on the layer.
Console::Command* RegisterOobcConsole(oobc* layer);

}  // namespace Corvane
