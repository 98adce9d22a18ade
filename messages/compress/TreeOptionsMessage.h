// TreeOptionsMessage (type 914, version 0, an XmlMssg): an option tree carried in its XML
// form. Encoding prints the tree into the XML text; decoding parses the received text into
// the tree. The installed-package report is one.
#pragma once

#include <cstdint>

#include "config/xml/TreeOptions.h"
#include "messages/compress/XmlMssg.h"

namespace Corvane {

class TreeOptionsMessage : public XmlMssg {
public:
    TreeOptionsMessage();
    TreeOptionsMessage(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    TreeOptions& GetTree() { return m_tree; }
    const TreeOptions& GetTree() const { return m_tree; }
    void SetTree(const TreeOptions& tree) { m_tree = tree; }

    // The header and the tree (compared in its printed form).
    bool operator==(const TreeOptionsMessage& other) const;

private:
    TreeOptions m_tree;
};

}  // namespace Corvane
