/*
 * Passes the options text through a temporary CompressedString: decoding reads the string and then
 * restores the text, while encoding packs the text and then writes it.
 */
#include "messages/compress/CompressedOptionsDataMsg.h"

#include "messages/compress/CompressedString.h"

namespace Corvane {

CompressedOptionsDataMsg::CompressedOptionsDataMsg(uint16_t type) : Message(type, kVersion) {}

CompressedOptionsDataMsg::CompressedOptionsDataMsg(const void* body, uint32_t length)
    : CompressedOptionsDataMsg()
{
    Decode(body, length);
}

bool CompressedOptionsDataMsg::XdrProc(CXDR* xdr)
{
    CompressedString compressed;
    bool ok;
    if (xdr->IsDecoding())
        ok = compressed.XdrProc(xdr) && compressed.GetText(m_text);
    else
        ok = compressed.SetText(m_text) && compressed.XdrProc(xdr);
    // The string dies with this call, so its reason is copied out.
    if (!ok)
        m_error = compressed.GetError();
    return ok;
}

}  // namespace Corvane
