#include "messages/LegacyDownloadMsgs.h"

#include <cstring>

DownloadReqMsg::DownloadReqMsg()
    : Message(kType, kVersion), m_words(), m_kind(), m_field16(), m_flags(0), m_field4a(),
      m_field4b()
{}

DownloadReqMsg::DownloadReqMsg(const void* body, uint32_t length) : DownloadReqMsg()
{
    Decode(body, length);
}

bool DownloadReqMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_words[0]) && xdr->XdrUInt(&m_words[1]) &&
           xdr->XdrEnum(&m_kind) && xdr->XdrOpaque(m_field16, sizeof m_field16) &&
           xdr->XdrUInt(&m_flags) && xdr->XdrUInt(&m_words[2]) &&
           xdr->XdrOpaque(m_field4a, sizeof m_field4a) && xdr->XdrUInt(&m_words[3]) &&
           xdr->XdrUInt(&m_words[4]) && xdr->XdrOpaque(m_field4b, sizeof m_field4b);
}

bool DownloadReqMsg::operator==(const DownloadReqMsg& other) const
{
    return Message::operator==(other) && memcmp(m_words, other.m_words, sizeof m_words) == 0 &&
           m_kind == other.m_kind && memcmp(m_field16, other.m_field16, sizeof m_field16) == 0 &&
           m_flags == other.m_flags && memcmp(m_field4a, other.m_field4a, sizeof m_field4a) == 0 &&
           memcmp(m_field4b, other.m_field4b, sizeof m_field4b) == 0;
}

DownloadRspMsg::DownloadRspMsg(Result result) : Message(kType, kVersion), m_result(result) {}

DownloadRspMsg::DownloadRspMsg(const void* body, uint32_t length) : DownloadRspMsg()
{
    Decode(body, length);
}

bool DownloadRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_result);
}

DownloadDataMsg::DownloadDataMsg() : Message(kType, kVersion), m_first(0), m_length(0), m_data() {}

DownloadDataMsg::DownloadDataMsg(const void* body, uint32_t length) : DownloadDataMsg()
{
    Decode(body, length);
}

bool DownloadDataMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_first))
        return false;
    int32_t word = static_cast<int32_t>(m_length);
    if (!xdr->XdrInt(&word))
        return false;
    uint32_t length = static_cast<uint32_t>(word);
    if (length > kCapacity)
        return false;
    if (!xdr->XdrOpaque(m_data, length))
        return false;
    m_length = length;
    return true;
}

bool DownloadDataMsg::SetData(const void* data, uint32_t length)
{
    if (length > kCapacity || (length && !data))
        return false;
    if (length)
        memcpy(m_data, data, length);
    m_length = length;
    return true;
}

bool DownloadDataMsg::operator==(const DownloadDataMsg& other) const
{
    return Message::operator==(other) && m_first == other.m_first && m_length == other.m_length &&
           memcmp(m_data, other.m_data, m_length) == 0;
}

VersionRspMsg::VersionRspMsg() : Message(kType, kVersion), m_texts() {}

VersionRspMsg::VersionRspMsg(const void* body, uint32_t length) : VersionRspMsg()
{
    Decode(body, length);
}

bool VersionRspMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    for (char* text : m_texts) {
        if (!xdr->XdrOpaque(text, kTextWidth))
            return false;
        text[kTextWidth] = '\0';
    }
    return xdr->XdrString(&m_further);
}

const char* VersionRspMsg::GetText(int index) const
{
    return (index >= 0 && index < kTexts) ? m_texts[index] : "";
}

void VersionRspMsg::SetText(int index, const char* text)
{
    if (index < 0 || index >= kTexts)
        return;
    memset(m_texts[index], 0, sizeof m_texts[index]);
    if (text)
        strncpy(m_texts[index], text, kTextWidth);
}

bool VersionRspMsg::operator==(const VersionRspMsg& other) const
{
    if (!Message::operator==(other))
        return false;
    for (int i = 0; i < kTexts; ++i) {
        if (strcmp(m_texts[i], other.m_texts[i]) != 0)
            return false;
    }
    return strcmp(m_further.Text(), other.m_further.Text()) == 0;
}
