// Trace sets. A component owns a MemberSet (usually embedded as its m_trace); an operator
// joins a console session to it to see the component's trace. Each member has a level, and
// output at level L reaches every member whose level is at least L. An empty set costs one
// test per call and formats nothing, so components trace freely.
//
// A set formats a text once and hands the same plain text to every member (members never
// see a level). A member that dies leaves the set; a set that dies leaves its members. A
// set is itself a Writable and may be a member of other sets.
#pragma once

#include <cstdarg>

#include "runtime/Dlist.h"
#include "runtime/Writable.h"

namespace Corvane {

// One member of a set: the sink (not owned) and its level.
struct TraceMember {
    Writable* m_writable;
    int m_level;

    bool operator==(const TraceMember& other) const { return m_writable == other.m_writable; }
};

class MemberSet : public Writable {
public:
    MemberSet() = default;
    // Every member leaves the set, then the set leaves the sets it is a member of.
    ~MemberSet() override;

    // On every member; each returns 0 and does nothing when the set is empty.
    int write(const char* data, int len) override;
    // write on every member whose level >= level.
    int WriteLevel(int level, const char* data, int len) override;
    // Format once, then Puts on every member (the levelled forms: on every member whose
    // level >= level).
    __attribute__((format(printf, 2, 3))) int Printf(const char* fmt, ...) override;
    __attribute__((format(printf, 3, 4))) int PrintfLevel(int level, const char* fmt, ...) override;
    __attribute__((format(printf, 2, 0))) int VPrintf(const char* fmt, va_list args) override;
    __attribute__((format(printf, 3, 0))) int VPrintfLevel(int level, const char* fmt,
                                                           va_list args) override;
    int Puts(const char* text) override;
    int PutsLevel(int level, const char* text) override;

    // Adds the sink with the level, or changes only the level of an existing member.
    // Nothing for a null sink.
    void AddMember(int level, Writable* writable);
    // Removes the sink when it is a member.
    void RemoveMember(Writable* writable);
    // The sink when it is a member, else null.
    Writable* FindMember(Writable* writable) const;
    bool IsEmpty() const { return m_members.Count() == 0; }
    int Count() const { return m_members.Count(); }
    // Every member leaves the set.
    void Clear();

private:
    Dlist<TraceMember>::Node* FindNode(Writable* writable) const;

    Dlist<TraceMember> m_members;  // in joining order
};

// Nothing for a null or empty set; otherwise the set's VPrintfLevel (level, ...).
void TracePrintf(MemberSet* set, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Nothing for a null or empty set; otherwise the set's VPrintf (...), whatever the levels.
void TracePrintfAll(MemberSet* set, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Corvane
