// FctRcs: the frame composition table (FCT, table id 0xA1) of an inroute group: the common
// SI header (table id, network id, inroute group id, version) and the frames of the
// return link keyed by their 16-bit frame id, in ascending id. A frame has its centre
// frequency, duration, timeslot count (11 bits on the wire) and an ordered list of
// timeslot entries; an entry stands for repeat count + 1 consecutive slots of one timeslot
// type of the TCT.
//
// A plain value type: copies are deep, == compares every field. The part that the message
// codec uses is defined here in the header, so the messages library codes FCTs without
// linking this one; the dump lives in FctRcs.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "oob/SiTableHeader.h"

namespace Corvane {

class Writable;

class FctRcs : public SiTableHeader {
public:
    enum : uint8_t { kTableId = 0xA1 };

    struct SlotEntry {
        uint8_t timeslot_id = 0;
        uint16_t repeat_count = 0;  // the entry covers repeat_count + 1 slots

        bool operator==(const SlotEntry& other) const
        {
            return timeslot_id == other.timeslot_id && repeat_count == other.repeat_count;
        }
    };

    struct Frame {
        uint16_t frame_id = 0;
        uint32_t centre_frequency = 0;  // CF
        uint32_t duration = 0;          // Dur
        uint16_t timeslot_count = 0;    // TC
        std::vector<SlotEntry> entries;

        bool operator==(const Frame& other) const
        {
            return frame_id == other.frame_id && centre_frequency == other.centre_frequency &&
                   duration == other.duration && timeslot_count == other.timeslot_count &&
                   entries == other.entries;
        }
    };

    using Frames = std::map<uint16_t, Frame>;

    // Table id 0xA1, no frames.
    FctRcs() : SiTableHeader(kTableId) {}

    // Frees every frame and zeroes the header fields; the table id stays.
    void Clear()
    {
        ClearHeader();
        m_frames.clear();
    }

    // Inserts the frame under its id; a frame already held under that id is replaced.
    void AddFrame(Frame frame)
    {
        uint16_t id = frame.frame_id;
        m_frames[id] = std::move(frame);
    }
    // The frame with that id, or null.
    const Frame* FindFrame(uint16_t frame_id) const
    {
        Frames::const_iterator it = m_frames.find(frame_id);
        return it == m_frames.end() ? nullptr : &it->second;
    }
    // The frames in ascending id; their number is the frame loop count.
    const Frames& GetFrames() const { return m_frames; }

    // The table's dump: "== FCT ==", the header, then each frame and its entries.
    void Dump(Writable& out) const;

    bool operator==(const FctRcs& other) const
    {
        return SameHeader(other) && m_frames == other.m_frames;
    }
    bool operator!=(const FctRcs& other) const { return !(*this == other); }

private:
    Frames m_frames;
};

}  // namespace Corvane
