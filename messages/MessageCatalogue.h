// MessageCatalogue: the index of every message type of the catalogue, as one table in
// order of type id. A row gives the type, the versions the class codes, the class, who
// sends it to whom, the type the unit answers it with on the management stream, a few
// flags for the special cases, and, once the class exists, how to make an instance and
// how to compare two decoded instances. Receivers pick the class by the type of an
// encoded body (Message::PeekType) and let the catalogue make it.
//
// Special cases the table carries:
// - Type 276 has two classes of the same version; a receiver always decodes it as
//   Corvane::LinkMaintenanceMsg_14_0 (the other row is marked kAlternate).
// - Type 914 is shared by Corvane::XmlMssg and its subclass Corvane::TreeOptionsMessage,
//   the one the unit sends; type 126 has two classes of identical coding, and the
//   namespaced one is the one the unit sends.
// - Type 0 (Corvane::CompressedOptionsDataMsg) codes no header word and is never chosen by
//   its type: Make (0) gives null; MakeClass reaches it.
// - Types 402 and 405 let their sender choose the type id of the header.
// - Type 915 (Corvane::InstalledPackageQueryMessage) is answered by a datagram of the UDP
//   query responder, not on the management stream; management binds its class.
//
// Library split: the table and the factory are portable. Classes that need zlib, expat or
// OpenSSL live in an external library of their own; their rows are marked kExternal and
// carry no operations here. That library fills them in at start-up with BindExternal, so
// the factory makes those classes too while this library links none of those packages.
//
// Adding a class: its files, its header in MessageCatalogue.cpp, and MessageOpsOf<Class>()
// in its row (or, for an external class, one BindExternal call in its library). The class
// needs operator==, which compares decoded values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messages/Message.h"

namespace Corvane {

// How to make an instance of a class (its sending constructor) and compare two decoded
// instances of it by value.
struct MessageOps {
    Message* (*make)();
    bool (*same)(const Message& a, const Message& b);
};

template <class T>
Message* MakeCatalogueMessage()
{
    return new T();
}

template <class T>
bool SameCatalogueMessage(const Message& a, const Message& b)
{
    const T* x = dynamic_cast<const T*>(&a);
    const T* y = dynamic_cast<const T*>(&b);
    return x && y && *x == *y;
}

template <class T>
constexpr MessageOps MessageOpsOf()
{
    return MessageOps{&MakeCatalogueMessage<T>, &SameCatalogueMessage<T>};
}

// A row whose class does not exist yet.
constexpr MessageOps kNotBuilt{nullptr, nullptr};

// Who sends a message to whom, as the unit sees it.
enum class MessageDirection : uint8_t {
    kBothWays,
    kNmsToUnit,
    kUnitToNms,
    kHubToUnit,
    kUnitToHub,
    kUnitToLan,
    kNotUsed,  // coded alike everywhere; the unit neither builds nor handles it
};

struct CatalogueEntry {
    enum Flags : uint32_t {
        kNoHeader = 1u << 0,          // codes no header word
        kSenderChosenType = 1u << 1,  // the sender may put another type id in the header
        kAcceptedIgnored = 1u << 2,   // the management stream accepts it and does nothing
        kExternal = 1u << 3,          // the class lives in the external library
        kAlternate = 1u << 4,         // a second class of its type; receivers use the other
        kDrainingEncoder = 1u << 5,   // encoding takes what it codes out of the message, part
                                      // by part; an empty message does not encode
    };
    static constexpr int32_t kNoAnswer = -1;

    uint16_t type;
    uint16_t versions;       // bit v set: the class codes version v
    const char* class_name;  // as spelled in the code, namespace included
    MessageDirection direction;
    int32_t answer;  // the type the unit answers with, or kNoAnswer
    uint32_t flags;
    MessageOps ops;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    bool HasVersion(uint16_t version) const
    {
        return version < 16 && (versions >> version & 1) != 0;
    }
};

class MessageCatalogue {
public:
    // The rows in order of type id.
    static const CatalogueEntry* Begin();
    static const CatalogueEntry* End();
    static size_t Count();

    // The row a receiver uses for a type; null for an unknown type and for type 0.
    static const CatalogueEntry* Find(uint16_t type);
    // The row of a class (name as in the table); null when there is none.
    static const CatalogueEntry* FindClass(const char* class_name);

    // A new instance of the type's class (sending constructor), or null when the type is
    // unknown, is 0, or its class is not built or bound. The caller deletes it.
    static Message* Make(uint16_t type);
    static Message* Make(const CatalogueEntry& entry);
    static Message* MakeClass(const char* class_name);

    // The operations in force for a row: its own, or those bound for an external row.
    static MessageOps OpsOf(const CatalogueEntry& entry);

    // The type the unit answers a type with, or CatalogueEntry::kNoAnswer.
    static int32_t AnswerType(uint16_t type);

    // Fills in the operations of an external row (kNotBuilt takes them out again). False
    // when the class has no row, its row is not external, or only one operation is given.
    static bool BindExternal(const char* class_name, MessageOps ops);
};

}  // namespace Corvane
