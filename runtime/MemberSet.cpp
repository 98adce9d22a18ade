#include "runtime/MemberSet.h"

#include <climits>

#include "runtime/String.h"

namespace Corvane {

using MemberNode = Dlist<TraceMember>::Node;

namespace {

// Calls deliver (writable) for every member whose level is at least level. It takes the
// next node before it calls a member, so a member may leave the set from inside its own
// write.
template <typename Deliver>
void EachMemberFrom(const Dlist<TraceMember>& members, int level, Deliver deliver)
{
    for (MemberNode* node = members.First(); node;) {
        MemberNode* next = members.Next(node);
        if (node->Value().m_level >= level)
            deliver(node->Value().m_writable);
        node = next;
    }
}

// The level that selects every member.
const int kEveryLevel = INT_MIN;

}  // namespace

MemberSet::~MemberSet()
{
    Clear();
}

MemberNode* MemberSet::FindNode(Writable* writable) const
{
    for (MemberNode* node = m_members.First(); node; node = m_members.Next(node))
        if (node->Value().m_writable == writable)
            return node;
    return nullptr;
}

void MemberSet::AddMember(int level, Writable* writable)
{
    if (!writable)
        return;
    if (MemberNode* node = FindNode(writable)) {
        node->Value().m_level = level;
        return;
    }
    if (m_members.AddTail(TraceMember{writable, level}))
        writable->JoinSet(this);
}

void MemberSet::RemoveMember(Writable* writable)
{
    MemberNode* node = writable ? FindNode(writable) : nullptr;
    if (!node)
        return;
    writable->LeaveSet(this);
    m_members.Remove(node);
}

Writable* MemberSet::FindMember(Writable* writable) const
{
    return (writable && FindNode(writable)) ? writable : nullptr;
}

void MemberSet::Clear()
{
    MemberNode* node = m_members.First();
    while (node) {
        MemberNode* next = m_members.Next(node);
        Writable* member = node->Value().m_writable;
        m_members.Remove(node);
        member->LeaveSet(this);
        node = next;
    }
}

int MemberSet::write(const char* data, int len)
{
    EachMemberFrom(m_members, kEveryLevel, [&](Writable* member) { member->write(data, len); });
    return 0;
}

int MemberSet::WriteLevel(int level, const char* data, int len)
{
    EachMemberFrom(m_members, level, [&](Writable* member) { member->write(data, len); });
    return 0;
}

int MemberSet::Printf(const char* fmt, ...)
{
    if (IsEmpty())
        return 0;
    va_list args;
    va_start(args, fmt);
    VPrintf(fmt, args);
    va_end(args);
    return 0;
}

int MemberSet::PrintfLevel(int level, const char* fmt, ...)
{
    if (IsEmpty())
        return 0;
    va_list args;
    va_start(args, fmt);
    VPrintfLevel(level, fmt, args);
    va_end(args);
    return 0;
}

int MemberSet::VPrintf(const char* fmt, va_list args)
{
    if (IsEmpty())
        return 0;
    string text = string::VFormat(fmt, args);
    return Puts(text.Text());
}

int MemberSet::VPrintfLevel(int level, const char* fmt, va_list args)
{
    if (IsEmpty())
        return 0;
    string text = string::VFormat(fmt, args);
    return PutsLevel(level, text.Text());
}

int MemberSet::Puts(const char* text)
{
    EachMemberFrom(m_members, kEveryLevel, [&](Writable* member) { member->Puts(text); });
    return 0;
}

int MemberSet::PutsLevel(int level, const char* text)
{
    EachMemberFrom(m_members, level, [&](Writable* member) { member->Puts(text); });
    return 0;
}

void TracePrintf(MemberSet* set, int level, const char* fmt, ...)
{
    if (!set || set->IsEmpty())
        return;
    va_list args;
    va_start(args, fmt);
    set->VPrintfLevel(level, fmt, args);
    va_end(args);
}

void TracePrintfAll(MemberSet* set, const char* fmt, ...)
{
    if (!set || set->IsEmpty())
        return;
    va_list args;
    va_start(args, fmt);
    set->VPrintf(fmt, args);
    va_end(args);
}

}  // namespace Corvane
