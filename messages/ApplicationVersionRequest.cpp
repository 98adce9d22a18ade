/*
 * Codes, compares and frees the version answer, whose three C strings belong to the message.
 * Coding runs the base header first, then label, comment, banner and version text; that order is
 * the wire format, so both ends depend on it. The pointers must be null or heap blocks before any
 * decode, because the coder and the destructor both work on them.
 */
#include "messages/ApplicationVersionRequest.h"

#include <cstring>

#include "messages/OwnedCString.h"
#include "runtime/Mem.h"

using Corvane::MemFree;
using Corvane::MemStrdup;

namespace {

// No limit of the message's own: a decoded text is bounded by the bytes received.
const uint32_t kNoLimit = UINT32_MAX;

bool CodeText(CXDR* xdr, char** text)
{
    return XdrOwnedCString(xdr, text, kNoLimit);
}

bool SameText(const char* a, const char* b)
{
    return strcmp(a ? a : "", b ? b : "") == 0;
}

}  // namespace

ApplicationVersionResponse::ApplicationVersionResponse()
    : Message(kType, kVersion), m_build_label(nullptr), m_build_comment(nullptr),
      m_build_info(nullptr)
{}

ApplicationVersionResponse::ApplicationVersionResponse(const char* build_label,
                                                       const char* build_comment,
                                                       const char* build_info,
                                                       const Corvane::string& code_version)
    : Message(kType, kVersion), m_build_label(MemStrdup(build_label)),
      m_build_comment(MemStrdup(build_comment)), m_build_info(MemStrdup(build_info)),
      m_code_version(code_version)
{}

// Delegating first makes the three pointers null before Decode looks at them. The virtual XdrProc
// call already reaches this class's version here.
ApplicationVersionResponse::ApplicationVersionResponse(const void* body, uint32_t length)
    : ApplicationVersionResponse()
{
    Decode(body, length);
}

ApplicationVersionResponse::~ApplicationVersionResponse()
{
    MemFree(m_build_label);
    MemFree(m_build_comment);
    MemFree(m_build_info);
}

// The && chain stops at the first field that fails, so later fields stay untouched.
bool ApplicationVersionResponse::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && CodeText(xdr, &m_build_label) &&
           CodeText(xdr, &m_build_comment) && CodeText(xdr, &m_build_info) &&
           xdr->XdrString(&m_code_version);
}

bool ApplicationVersionResponse::operator==(const ApplicationVersionResponse& other) const
{
    return Message::operator==(other) && SameText(m_build_label, other.m_build_label) &&
           SameText(m_build_comment, other.m_build_comment) &&
           SameText(m_build_info, other.m_build_info) &&
           strcmp(m_code_version.Text(), other.m_code_version.Text()) == 0;
}
