// The program's version report on the management stream:
//
//   160 SorvikVersionsRequest   NMS to unit, header only; answered with 161
//   161 SorvikVersionsResponse  unit to NMS: seven strings
//
// The strings of the response, in wire order: the program's name, its software version
// (four numbers joined by dots), the release label, the build kind, the build banner, the
// package file of the running stack (empty without a stack) and the FPGA image versions
// ("%s:%s" pairs joined with ", "). The release label and the build kind of this build are
// kReleaseLabel and kBuildKind.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "runtime/String.h"

class SorvikVersionsRequest : public HeaderOnlyMsg<160> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class SorvikVersionsResponse : public Message {
public:
    enum { kType = 161, kVersion = 0 };
    enum Field {
        kProgram,
        kSoftwareVersion,
        kReleaseLabel,
        kBuildKind,
        kBuildInformation,
        kPackageFile,
        kFpgaVersions,
        kFieldCount
    };

    static const char* const kReleaseLabelText;  // the build's release label
    static const char* const kBuildKindText;     // "Final_Build"

    // Seven empty strings.
    SorvikVersionsResponse();
    SorvikVersionsResponse(const void* body, uint32_t length);
    ~SorvikVersionsResponse() override;

    bool XdrProc(CXDR* xdr) override;

    const Corvane::string& Get(Field field) const;
    // A field outside the seven sets nothing.
    void Set(Field field, const Corvane::string& value);

    bool operator==(const SorvikVersionsResponse& other) const;

private:
    Corvane::string m_fields[kFieldCount];
};
