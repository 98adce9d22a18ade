// ApplicationVersionRequest (type 600) and ApplicationVersionResponse (type 601), version
// 0: the NMS asks for the software identity of the unit's program; the answer carries the
// build label, the build comment, the one-line build banner and the version text.
//
// The label, comment and banner are NUL-terminated arrays owned by the message (MemMalloc;
// null after the default constructor), coded with XdrCString without a length limit of
// their own (the bytes received bound them); the version text is a padded string. Decode
// reports whether every field was read; the fields read before a failure keep their new
// values.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "runtime/String.h"

class ApplicationVersionRequest : public HeaderOnlyMsg<600> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ApplicationVersionResponse : public Message {
public:
    enum { kType = 601, kVersion = 0 };

    ApplicationVersionResponse();
    // Copies of the three texts (null stays null) and a share of the version text.
    ApplicationVersionResponse(const char* build_label, const char* build_comment,
                               const char* build_info, const Corvane::string& code_version);
    ApplicationVersionResponse(const void* body, uint32_t length);
    ~ApplicationVersionResponse() override;
    ApplicationVersionResponse(const ApplicationVersionResponse&) = delete;
    ApplicationVersionResponse& operator=(const ApplicationVersionResponse&) = delete;

    bool XdrProc(CXDR* xdr) override;

    // Null when not set.
    const char* GetBuildLabel() const { return m_build_label; }
    const char* GetBuildComment() const { return m_build_comment; }
    const char* GetBuildInfo() const { return m_build_info; }
    const Corvane::string& GetCodeVersion() const { return m_code_version; }

    // Header and texts (an absent text counts as "").
    bool operator==(const ApplicationVersionResponse& other) const;

private:
    char* m_build_label;
    char* m_build_comment;
    char* m_build_info;
    Corvane::string m_code_version;
};
