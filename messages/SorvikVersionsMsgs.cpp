#include "messages/SorvikVersionsMsgs.h"

#include <cstring>

#include "sorvik/BuildVersion.h"

const char* const SorvikVersionsResponse::kReleaseLabelText = SORVIK_RELEASE_LABEL;
const char* const SorvikVersionsResponse::kBuildKindText = "Final_Build";

SorvikVersionsResponse::SorvikVersionsResponse() : Message(kType, kVersion) {}

SorvikVersionsResponse::SorvikVersionsResponse(const void* body, uint32_t length)
    : SorvikVersionsResponse()
{
    Decode(body, length);
}

SorvikVersionsResponse::~SorvikVersionsResponse() {}

bool SorvikVersionsResponse::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    for (Corvane::string& field : m_fields) {
        if (!xdr->XdrString(&field))
            return false;
    }
    return true;
}

const Corvane::string& SorvikVersionsResponse::Get(Field field) const
{
    static const Corvane::string empty;
    return (field >= 0 && field < kFieldCount) ? m_fields[field] : empty;
}

void SorvikVersionsResponse::Set(Field field, const Corvane::string& value)
{
    if (field >= 0 && field < kFieldCount)
        m_fields[field] = value;
}

bool SorvikVersionsResponse::operator==(const SorvikVersionsResponse& other) const
{
    if (!Message::operator==(other))
        return false;
    for (int i = 0; i < kFieldCount; ++i) {
        if (strcmp(m_fields[i].Text(), other.m_fields[i].Text()) != 0)
            return false;
    }
    return true;
}
