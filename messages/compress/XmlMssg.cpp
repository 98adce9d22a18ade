/*
 * Codes the message header and then the XML text, using a CompressedString that lives for one
 * call; each stage that fails on the string puts its own prefix before the string's reason.
 */
#include "messages/compress/XmlMssg.h"

#include "messages/compress/CompressedString.h"

namespace Corvane {

namespace {

// The trailing space and the one in the format give the two spaces seen in the error texts.
const char kWho[] = "XmlMssg -- ";

}  // namespace

XmlMssg::XmlMssg() : Message(kType, kVersion) {}

XmlMssg::XmlMssg(const void* body, uint32_t length) : XmlMssg()
{
    Decode(body, length);
}

bool XmlMssg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    CompressedString compressed;
    if (!xdr->IsDecoding() && !compressed.SetText(m_xml)) {
        m_error = string::Format("%s Fail to compress config str: %s", kWho,
                                 compressed.GetError().Text());
        return false;
    }
    if (!compressed.XdrProc(xdr)) {
        m_error =
            string::Format("%s Fail to xdr compressed str: %s", kWho, compressed.GetError().Text());
        return false;
    }
    if (xdr->IsDecoding() && !compressed.GetText(m_xml)) {
        m_error = string::Format("%s Fail to decompress config str: %s", kWho,
                                 compressed.GetError().Text());
        return false;
    }
    return true;
}

}  // namespace Corvane
