/*
 * Adds an option tree on top of the XML text that XmlMssg carries, converting between the two
 * around the base class's XdrProc.
 */
#include "messages/compress/TreeOptionsMessage.h"

namespace Corvane {

TreeOptionsMessage::TreeOptionsMessage() {}

TreeOptionsMessage::TreeOptionsMessage(const void* body, uint32_t length) : TreeOptionsMessage()
{
    Decode(body, length);
}

bool TreeOptionsMessage::XdrProc(CXDR* xdr)
{
    // The print must come first, because the base class codes whatever m_xml holds.
    if (!xdr->IsDecoding())
        m_xml = m_tree.Print(0);
    if (!XmlMssg::XdrProc(xdr))
        return false;
    if (xdr->IsDecoding()) {
        // A fresh tree keeps nodes of an earlier decode out of this one.
        m_tree = TreeOptions();
        string error;
        if (!ParseXmlText(&m_tree, m_xml, error)) {
            m_error = string::Format("%s Fail to decompress config str: %s",
                                     "TreeOptionsMessage::XdrProc -- ", error.Text());
            return false;
        }
    }
    return true;
}

bool TreeOptionsMessage::operator==(const TreeOptionsMessage& other) const
{
    return Message::operator==(other) &&
           CStrEqual(m_tree.Print(0).Text(), other.m_tree.Print(0).Text());
}

}  // namespace Corvane
