#include "messages/EventMsg.h"

#include <cstring>

#include "runtime/Mem.h"

EventMsg::EventMsg()
    : Message(kType, kVersion), m_level(), m_event_code(), m_device_id(0), m_time(0),
      m_text(nullptr)
{}

EventMsg::EventMsg(const void* body, uint32_t length) : EventMsg()
{
    Decode(body, length);
}

EventMsg::EventMsg(const EventMsg& other) : EventMsg()
{
    *this = other;
}

EventMsg& EventMsg::operator=(const EventMsg& other)
{
    if (this == &other)
        return *this;
    Message::Assign(other);
    m_level = other.m_level;
    m_event_code = other.m_event_code;
    m_device_id = other.m_device_id;
    m_time = other.m_time;
    SetText(other.GetText());
    return *this;
}

EventMsg::~EventMsg()
{
    FreeText();
}

void EventMsg::FreeText()
{
    Corvane::MemFree(m_text);
    m_text = nullptr;
}

bool EventMsg::SetText(const char* text)
{
    FreeText();
    if (!text)
        return true;
    size_t n = strnlen(text, kMaxTextLength);
    m_text = static_cast<char*>(Corvane::MemMalloc(n + 1));
    if (!m_text)
        return false;
    memcpy(m_text, text, n);
    m_text[n] = '\0';
    return true;
}

bool EventMsg::XdrProc(CXDR* xdr)
{
    if (!(Message::XdrProc(xdr) && xdr->XdrEnum(&m_level) && xdr->XdrEnum(&m_event_code) &&
          xdr->XdrUInt(&m_device_id) && xdr->XdrUInt(&m_time)))
        return false;
    // On decode XdrCString allocates what the received length needs, once the bytes are
    // known to be there.
    if (xdr->IsDecoding())
        FreeText();
    return xdr->XdrCString(&m_text, kMaxTextLength);
}

uint32_t EventMsg::TimeWord(int64_t seconds, int64_t microseconds)
{
    uint64_t ms =
        static_cast<uint64_t>(seconds) * 1000u + static_cast<uint64_t>(microseconds / 1000);
    return static_cast<uint32_t>(ms);
}

bool EventMsg::operator==(const EventMsg& other) const
{
    return Message::operator==(other) && m_level == other.m_level &&
           m_event_code == other.m_event_code && m_device_id == other.m_device_id &&
           m_time == other.m_time && strcmp(GetText(), other.GetText()) == 0;
}

EventSettingsMsg::EventSettingsMsg()
    : Message(kType, kVersion), m_first_flag(false), m_second_flag(false), m_level(), m_event_code()
{}

EventSettingsMsg::EventSettingsMsg(const void* body, uint32_t length) : EventSettingsMsg()
{
    Decode(body, length);
}

bool EventSettingsMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_first_flag) && xdr->XdrBool(&m_second_flag) &&
           xdr->XdrEnum(&m_level) && xdr->XdrEnum(&m_event_code);
}
