// The options file messages of the management stream:
//
//   25 OptionsDataMsg (version 1)  both ways: the whole options text (at most 131072
//                                  characters) and, from version 1, the sender's software
//                                  version; a download from the NMS is answered with 26,
//                                  and 25 is the answer to 27
//   26 OptionsDownloadRspMsg       unit to NMS: 3 options written, 4 not written
//   27 OptionsUploadReqMsg         NMS to unit, header only
//   101 NmsOptionsReqMsg           defined, not used: two signed words
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "runtime/String.h"

class OptionsDataMsg : public Message {
public:
    enum { kType = 25, kVersion = 1 };
    enum : uint32_t { kMaxTextLength = 0x20000 };

    // Type 25, version 1, no text, no software version.
    OptionsDataMsg();
    OptionsDataMsg(const void* body, uint32_t length);
    ~OptionsDataMsg() override;
    OptionsDataMsg(const OptionsDataMsg&) = delete;
    OptionsDataMsg& operator=(const OptionsDataMsg&) = delete;

    // Options text, then (header version not 0) the software version as an unpadded
    // string. A text above kMaxTextLength fails on either side. Decoding replaces both
    // fields; a version-0 body leaves the software version empty.
    bool XdrProc(CXDR* xdr) override;

    // The text, "" when there is none. The setter copies (null clears); false when memory
    // fails, which leaves no text.
    const char* GetText() const { return m_text ? m_text : ""; }
    bool SetText(const char* text);
    // "" when absent.
    const char* GetSoftwareVersion() const { return m_software_version.Text(); }
    void SetSoftwareVersion(const Corvane::string& version) { m_software_version = version; }

    // A missing text equals the empty text.
    bool operator==(const OptionsDataMsg& other) const;

private:
    void FreeText();

    char* m_text;  // MemMalloc, owned; null when none
    Corvane::string m_software_version;
};

class OptionsDownloadRspMsg : public Message {
public:
    enum { kType = 26, kVersion = 0 };
    enum Status : int32_t { kWritten = 3, kNotWritten = 4 };

    explicit OptionsDownloadRspMsg(int32_t status = 0);
    OptionsDownloadRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }

    bool operator==(const OptionsDownloadRspMsg& other) const
    {
        return Message::operator==(other) && m_status == other.m_status;
    }

private:
    int32_t m_status;
};

class OptionsUploadReqMsg : public HeaderOnlyMsg<27> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class NmsOptionsReqMsg : public Message {
public:
    enum { kType = 101, kVersion = 0 };

    // Both words 0.
    NmsOptionsReqMsg();
    NmsOptionsReqMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirst() const { return m_first; }
    int32_t GetSecond() const { return m_second; }
    void Set(int32_t first, int32_t second)
    {
        m_first = first;
        m_second = second;
    }

    bool operator==(const NmsOptionsReqMsg& other) const
    {
        return Message::operator==(other) && m_first == other.m_first && m_second == other.m_second;
    }

private:
    int32_t m_first;
    int32_t m_second;
};
