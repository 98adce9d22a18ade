// The event report messages:
//
//   30 EventMsg          unit to NMS on the event channel: level, event code, device id,
//                        time in ms, text of at most 1024 characters
//   31 EventSettingsMsg  defined, not used: two flags, a level and an event code
//
// Both are at version 0. The time word is the sender's clock in milliseconds (seconds
// times 1000 plus microseconds divided by 1000) kept to its low 32 bits, as the NMS reads
// it: TimeWord computes it.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class EventMsg : public Message {
public:
    enum { kType = 30, kVersion = 0 };
    enum : uint32_t { kMaxTextLength = 1024 };
    enum Level : int32_t {};
    enum EventCode : int32_t {};

    // All words 0, no text.
    EventMsg();
    EventMsg(const void* body, uint32_t length);
    // Copy the four words and the text ("" when the source has none).
    EventMsg(const EventMsg& other);
    EventMsg& operator=(const EventMsg& other);
    ~EventMsg() override;

    // A text above kMaxTextLength fails on either side; decoding replaces the text.
    bool XdrProc(CXDR* xdr) override;

    Level GetLevel() const { return m_level; }
    EventCode GetEventCode() const { return m_event_code; }
    uint32_t GetDeviceId() const { return m_device_id; }
    uint32_t GetTime() const { return m_time; }
    void Set(Level level, EventCode event_code, uint32_t device_id, uint32_t time)
    {
        m_level = level;
        m_event_code = event_code;
        m_device_id = device_id;
        m_time = time;
    }

    // "" when there is none.
    const char* GetText() const { return m_text ? m_text : ""; }
    // Copies at most kMaxTextLength characters (null clears); false when memory fails,
    // which leaves no text.
    bool SetText(const char* text);

    // The low 32 bits of seconds * 1000 + microseconds / 1000.
    static uint32_t TimeWord(int64_t seconds, int64_t microseconds);

    // A missing text equals the empty text.
    bool operator==(const EventMsg& other) const;

private:
    void FreeText();

    Level m_level;
    EventCode m_event_code;
    uint32_t m_device_id;
    uint32_t m_time;
    char* m_text;  // MemMalloc, owned; null when none
};

class EventSettingsMsg : public Message {
public:
    enum { kType = 31, kVersion = 0 };

    EventSettingsMsg();
    EventSettingsMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    bool operator==(const EventSettingsMsg& other) const
    {
        return Message::operator==(other) && m_first_flag == other.m_first_flag &&
               m_second_flag == other.m_second_flag && m_level == other.m_level &&
               m_event_code == other.m_event_code;
    }

    bool m_first_flag;
    bool m_second_flag;
    EventMsg::Level m_level;
    EventMsg::EventCode m_event_code;
};
