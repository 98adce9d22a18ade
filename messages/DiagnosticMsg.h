// DiagnosticMsg (type 252, version 0): the diagnostic report the unit sends to the NMS on
// the event channel: a type text, the device identifier and a list of check results.
//
// Wire: header; type text (string); DID (s32); result count (u32); then each result whole,
// with its own header word (type 0, version 0), check code (enum) and passed (bool): 12
// bytes per result. Decoding replaces the results and goes result by result; it stops at
// the first one that fails, keeping those decoded before it. The received DID is stored as
// it stands.
//
// Check codes as the system uses them: 0 the overall health of the unit's checks, 1 the
// unit is about to reboot, 4 and 5 further checks of every periodic report; 2 and 3 are
// known to the queries only.
#pragma once

#include <cstdint>

#include "config/PVDID.h"
#include "messages/Message.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

class DiagnosticMsg : public Message {
public:
    enum { kType = 252, kVersion = 0 };
    enum CheckCode : int32_t {
        kOverallHealth = 0,
        kRebooting = 1,
        kCheck2 = 2,
        kCheck3 = 3,
        kCheck4 = 4,
        kCheck5 = 5,
    };

    // One check result: a message of type 0 with a code and a passed flag.
    class DiagnosticInfo : public Message {
    public:
        // Code 0, passed.
        DiagnosticInfo();
        DiagnosticInfo(CheckCode code, bool passed);

        bool XdrProc(CXDR* xdr) override;

        CheckCode GetCode() const { return m_code; }
        bool HasPassed() const { return m_passed; }

        bool operator==(const DiagnosticInfo& other) const
        {
            return Message::operator==(other) && m_code == other.m_code &&
                   m_passed == other.m_passed;
        }

    private:
        CheckCode m_code;
        bool m_passed;
    };

    // An empty device identifier, an empty text, no results.
    DiagnosticMsg();
    DiagnosticMsg(const void* body, uint32_t length);
    // Header, device identifier, type text and a copy of every result.
    DiagnosticMsg(const DiagnosticMsg& other);
    DiagnosticMsg& operator=(const DiagnosticMsg&) = delete;
    ~DiagnosticMsg() override;

    bool XdrProc(CXDR* xdr) override;

    const Corvane::PVDID& GetDevice() const { return m_device; }
    void SetDevice(const Corvane::PVDID& device) { m_device = device; }
    const Corvane::string& GetTypeText() const { return m_type_text; }
    void SetTypeText(const Corvane::string& text) { m_type_text = text; }

    // Appends a result; false when memory fails.
    bool AddResult(CheckCode code, bool passed);
    const Corvane::Dlist<DiagnosticInfo*>& GetResults() const { return m_results; }
    void ClearResults();

    // Whether a result with the code did not pass (the queries of codes 0, 3, 4 and 5).
    bool HasFailed(CheckCode code) const;
    // Whether any result has the code (the queries of codes 1 and 2).
    bool HasResult(CheckCode code) const;

    bool operator==(const DiagnosticMsg& other) const;

private:
    // Takes result onto the list; deletes it and gives false when it cannot (null too).
    bool Append(DiagnosticInfo* result);

    Corvane::PVDID m_device;
    Corvane::string m_type_text;
    Corvane::Dlist<DiagnosticInfo*> m_results;  // owned
};
