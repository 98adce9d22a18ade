// ClassifierPool: the process-wide pool of built classifiers. Building one means loading up
// to 126 rules and compiling their tree, so layers share them: each classifier is kept under
// the text of exactly the options that shape it (OptionsText) with a count of the layer
// reloads holding it. A layer whose options give the same text uses the same classifier; a
// layer rebuilds only when its text changes, and a classifier is deleted when its last
// holder lets it go.
//
// Created on first use and never deleted while the process runs. Main thread only.
#pragma once

#include <string>
#include <unordered_map>

#include "runtime/MemberSet.h"
#include "runtime/String.h"

namespace Corvane {

class DTClassifier;
class Options;

// A layer's copy of its pool entry: the options text, the classifier (not owned) and the
// reference count as last seen.
struct ClassifierPoolEntry {
    std::string text;
    DTClassifier* classifier = nullptr;
    int count = 0;
};

class ClassifierPool {
public:
    // A pooled classifier (owned by the pool) and its reference count.
    struct DTClassifierPtr {
        virtual ~DTClassifierPtr();
        DTClassifier* classifier = nullptr;
        int count = 0;

        // Points the layer's entry at the classifier for the options: unchanged when the
        // text is the same; otherwise the old one is released and a pooled one shared or a
        // new one built. False (the entry then holds none) when the build fails.
        static bool GetClassifier(ClassifierPool* pool, ClassifierPoolEntry* entry,
                                  Options* options);
    };
    // h = h * 5 + c over the bytes, from 0.
    struct TextHash {
        size_t operator()(const std::string& text) const;
    };
    using EntryMap = std::unordered_map<std::string, DTClassifierPtr, TextHash>;

    // The pool; made when create is set and there is none yet (else null until then).
    static ClassifierPool* Instance(bool create);

    // The text a classifier is pooled under: the QOS group's default_allow, every
    // FILTER_RULE_ and RULE_ group whole, and the SERVICE_LEVEL_ groups' keys that shape
    // classification (a service level's name does not).
    static std::string OptionsText(Options* options);

    // Gives the entry's reference back (the classifier is deleted at 0); the entry then
    // holds none. An entry whose text is in no pool entry stays as it is.
    static void Release(ClassifierPool* pool, ClassifierPoolEntry* entry);

    const EntryMap& Entries() const { return m_entries; }
    MemberSet& Trace() { return m_trace; }

private:
    ClassifierPool();

    EntryMap m_entries;
    MemberSet m_trace;
};

// The 0X%lX text of an object's address.
unsigned long AddressNumber(const void* object);

}  // namespace Corvane
