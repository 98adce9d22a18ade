// Information requests of the NMS, version 0:
// - NmsInfoRequestDataMsg (type 113) asks for a named set of statistics or parameters by
//   request type (48 "Get Ethernet Stats", for instance), with a correlation word that the
//   answer returns and a flag asking the provider to reset what it reported;
// - NmsInfoRequestRspMsg (type 114) answers with a status and, when the status is 0, a
//   list of named, typed values.
// Words A, B, D, E and F of the request are carried, not read.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "messages/NmsInfoRequestEntry.h"

class NmsInfoRequestDataMsg : public Message {
public:
    enum { kType = 113, kVersion = 0 };
    enum : int32_t {
        kGetEthernetStats = 48,
        kResetEthernetStats = 49,
        kUnknownRequest = 60,  // closes the table; also the number of an unknown name
    };

    NmsInfoRequestDataMsg();
    NmsInfoRequestDataMsg(int32_t word_a, int32_t word_b, int32_t request_type, int32_t correlation,
                          int32_t word_d, int32_t word_e, bool reset, uint32_t word_f);
    // The other words 0.
    NmsInfoRequestDataMsg(int32_t word_a, int32_t request_type, bool reset);
    NmsInfoRequestDataMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetRequestType() const { return m_request_type; }
    int32_t GetCorrelation() const { return m_correlation; }
    bool IsReset() const { return m_reset; }
    int32_t GetWordA() const { return m_word_a; }
    int32_t GetWordB() const { return m_word_b; }
    int32_t GetWordD() const { return m_word_d; }
    int32_t GetWordE() const { return m_word_e; }
    uint32_t GetWordF() const { return m_word_f; }

    // The name of a request type; "" for a number without one.
    static const char* GetRequestName(int32_t request_type);
    // The number of a name, compared without regard to case; kUnknownRequest when none
    // matches.
    static int32_t GetRequestType(const char* name);

    bool operator==(const NmsInfoRequestDataMsg& other) const;

private:
    int32_t m_word_a;
    int32_t m_word_b;
    int32_t m_request_type;
    int32_t m_correlation;
    bool m_reset;
    int32_t m_word_d;
    int32_t m_word_e;
    uint32_t m_word_f;
};

class NmsInfoRequestRspMsg : public Message {
public:
    enum { kType = 114, kVersion = 0 };
    enum Status : int32_t {
        kStatusOk = 0,
        kStatusNotSupported = 1,
        kStatusNetworkNotFound = 2,
        kStatusRemoteNotFound = 3,
        kStatusFailed = 4,
    };

    // Status 0, no list.
    NmsInfoRequestRspMsg();
    // Takes the list (may be null); flag, request type, correlation and reset word 0.
    NmsInfoRequestRspMsg(int32_t status, NmsInfoRequestEntryList* entries);
    NmsInfoRequestRspMsg(const void* body, uint32_t length);
    ~NmsInfoRequestRspMsg() override;
    NmsInfoRequestRspMsg(const NmsInfoRequestRspMsg&) = delete;
    NmsInfoRequestRspMsg& operator=(const NmsInfoRequestRspMsg&) = delete;

    // Encoding always writes the entry count (0 without a list); decoding reads the count
    // and the entries only for status 0, replaces the list with the one read (none for
    // another status), and keeps no list when an entry fails.
    bool XdrProc(CXDR* xdr) override;

    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }
    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }
    int32_t GetRequestType() const { return m_request_type; }
    void SetRequestType(int32_t request_type) { m_request_type = request_type; }
    int32_t GetCorrelation() const { return m_correlation; }
    void SetCorrelation(int32_t correlation) { m_correlation = correlation; }
    int32_t GetReset() const { return m_reset; }
    void SetReset(int32_t reset) { m_reset = reset; }
    // The list, or null.
    const NmsInfoRequestEntryList* GetEntries() const { return m_entries; }
    // Takes the list (deleting the one held).
    void SetEntries(NmsInfoRequestEntryList* entries);

    // The text of a status; "" for any other number.
    static const char* GetStatusText(int32_t status);

    // Every field; no list and an empty list are the same.
    bool operator==(const NmsInfoRequestRspMsg& other) const;

private:
    bool m_flag;
    int32_t m_status;
    int32_t m_request_type;
    int32_t m_correlation;
    int32_t m_reset;
    NmsInfoRequestEntryList* m_entries;
};
