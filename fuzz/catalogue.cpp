// Decodes raw bytes with the catalogue class of their type (every class of that type, and
// the header-less ones), re-encodes what decoded and decodes that again: the two decoded
// values must be equal. Values, not bytes, are compared: a decoder may accept more than
// the encoder writes (a non-zero flag word re-encodes as 1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "messages/external/CertifiedMessage.h"
#include "messages/FragmentalItem.h"
#include "messages/LinkMaintenanceMsg.h"
#include "messages/Message.h"
#include "messages/MessageCatalogue.h"
#include "messages/compress/CompressedMessages.h"
#include "mgmt/InstalledPackages.h"
#include "runtime/Mem.h"

using Corvane::CatalogueEntry;
using Corvane::MessageCatalogue;

namespace {

[[noreturn]] void Fail(const CatalogueEntry& row, const char* what)
{
    fprintf(stderr, "%s (type %u): %s\n", row.class_name, row.type, what);
    abort();
}

// An encoder that sends a long message in parts codes only the next part per call; the
// value survives the round trip only when that part was all of it.
bool EncodedWhole(const Message& m)
{
    if (const auto* fragments = dynamic_cast<const FragmentalItem*>(&m))
        return fragments->IsComplete();
    if (const auto* parts = dynamic_cast<const Corvane::LinkMaintenanceMsg*>(&m))
        return parts->IsComplete();
    return true;
}

void CheckRow(const CatalogueEntry& row, const uint8_t* data, uint32_t size)
{
    std::unique_ptr<Message> first(MessageCatalogue::Make(row));
    if (!first || !first->Decode(data, size))
        return;
    // Such an encoder empties the message as it codes it, so a value comparison cannot
    // hold; fuzz/service_level_stats.cpp checks its draining instead.
    if (row.Has(CatalogueEntry::kDrainingEncoder))
        return;

    uint8_t* wire = nullptr;
    uint32_t length = 0;
    if (first->EncodeAlloc(&wire, &length, false)) {
        std::unique_ptr<Message> second(MessageCatalogue::Make(row));
        if (!second->Decode(wire, length))
            Fail(row, "its own encoding does not decode");
        if (EncodedWhole(*first) && !MessageCatalogue::OpsOf(row).same(*first, *second))
            Fail(row, "re-encoding changed the decoded value");
    }
    Corvane::MemFree(wire);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Classes of the external libraries are bound into the catalogue here, as at start-up.
    Corvane::BindCompressedMessages();
    Corvane::BindCertifiedMessages();
    Corvane::BindInstalledPackageMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    uint32_t length = static_cast<uint32_t>(size);
    uint16_t type = Message::PeekType(data, length);
    for (const CatalogueEntry* row = MessageCatalogue::Begin(); row != MessageCatalogue::End();
         ++row) {
        if (row->type == type || row->Has(CatalogueEntry::kNoHeader))
            CheckRow(*row, data, length);
    }
    return 0;
}
