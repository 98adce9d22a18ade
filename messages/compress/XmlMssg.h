// XmlMssg (type 914, version 0): an XML text carried as a CompressedString behind the
// message header. TreeOptionsMessage, which carries an option tree in its XML form, is the
// class of this type that the unit sends.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/String.h"

namespace Corvane {

class XmlMssg : public Message {
public:
    enum { kType = 914, kVersion = 0 };

    XmlMssg();
    XmlMssg(const void* body, uint32_t length);

    // The header, then the compressed string of the XML text. A failure leaves
    // "XmlMssg --  Fail to ... config str: <reason>" in the error text.
    bool XdrProc(CXDR* xdr) override;

    const string& GetXmlText() const { return m_xml; }
    void SetXmlText(const string& text) { m_xml = text; }
    const string& GetError() const { return m_error; }

    bool operator==(const XmlMssg& other) const
    {
        return Message::operator==(other) && CStrEqual(m_xml.Text(), other.m_xml.Text());
    }

protected:
    string m_xml;
    string m_error;  // not coded
};

}  // namespace Corvane
