#include "messages/compress/CompressedMessages.h"

#include "messages/MessageCatalogue.h"
#include "messages/compress/CompressedOptionsDataMsg.h"
#include "messages/compress/TreeOptionsMessage.h"
#include "messages/compress/XmlMssg.h"

namespace Corvane {

bool BindCompressedMessages()
{
    bool ok = MessageCatalogue::BindExternal("Corvane::CompressedOptionsDataMsg",
                                             MessageOpsOf<CompressedOptionsDataMsg>());
    ok = MessageCatalogue::BindExternal("Corvane::XmlMssg", MessageOpsOf<XmlMssg>()) && ok;
    ok = MessageCatalogue::BindExternal("Corvane::TreeOptionsMessage",
                                        MessageOpsOf<TreeOptionsMessage>()) &&
         ok;
    return ok;
}

}  // namespace Corvane
