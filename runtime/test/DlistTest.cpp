/*
 * Tests a doubly linked list whose nodes are either made by the list from a value or embedded in
 * another object and linked in. After most changes the list goes through Walk, which reads it from
 * both ends and returns the values, so one comparison covers order, links and count. Ownership is
 * judged by what survives: Tracked counts living objects, and Member carries a node that a list
 * must unlink but not delete.
 */
#include "runtime/Dlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/String.h"

using namespace Corvane;

namespace {

// The values from head to tail, checking the links both ways and the circular layout.
std::vector<int> Walk(const Dlist<int>& list)
{
    std::vector<int> forward;
    for (Dlist<int>::Node* n = list.First(); n; n = list.Next(n))
        forward.push_back(n->Value());
    std::vector<int> backward;
    // Each value is inserted at the front, so walking from the tail yields head-to-tail order and
    // can be compared with forward as it is.
    for (Dlist<int>::Node* n = list.Last(); n; n = list.Prev(n))
        backward.insert(backward.begin(), n->Value());
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(static_cast<int>(forward.size()), list.Count());
    EXPECT_EQ(list.IsEmpty(), list.First() == nullptr);
    EXPECT_EQ(list.IsEmpty(), list.Last() == nullptr);
    return forward;
}

// Counts how many of its kind are alive.
struct Tracked {
    static int s_alive;
    int id;
    explicit Tracked(int i) : id(i) { ++s_alive; }
    // Copies count too: AddTail(Tracked(1)) copies its temporary into the node. Uncounted copies
    // would still lower s_alive when destroyed, and the total would go negative.
    Tracked(const Tracked& o) : id(o.id) { ++s_alive; }
    ~Tracked() { --s_alive; }
};
int Tracked::s_alive = 0;

// An object that links itself into lists through a node of its own.
struct Member {
    explicit Member(int v) : node(v) {}
    Dlist<int>::Node node;
};

}  // namespace

TEST(Dlist, InsertionKeepsOrderAndTail)
{
    Dlist<int> list;
    EXPECT_EQ(Walk(list), std::vector<int>{});

    Dlist<int>::Node* two = list.AddTail(2);
    EXPECT_EQ(list.First(), two);
    EXPECT_EQ(list.Last(), two);
    list.AddTail(4);
    list.AddHead(1);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 4}));

    Dlist<int>::Node* tail = list.Last();
    Dlist<int>::Node* head = list.InsertBefore(list.First(), 0);  // new head, same tail
    EXPECT_EQ(list.First(), head);
    EXPECT_EQ(list.Last(), tail);
    list.InsertAfter(two, 3);
    Dlist<int>::Node* last = list.InsertAfter(list.Last(), 5);  // after the tail: new tail
    EXPECT_EQ(list.Last(), last);
    list.InsertBefore(list.Last(), 45);
    EXPECT_EQ(Walk(list), (std::vector<int>{0, 1, 2, 3, 4, 45, 5}));

    Dlist<int> single;
    single.AddHead(9);
    EXPECT_EQ(Walk(single), std::vector<int>{9});

    EXPECT_EQ(list.Find(3)->Value(), 3);
    EXPECT_EQ(list.Find(99), nullptr);
    int sum = 0;
    for (int v : list)
        sum += v;
    // 0 + 1 + 2 + 3 + 4 + 45 + 5 = 60.
    EXPECT_EQ(sum, 60);
}

TEST(Dlist, DestroyedNodeUnlinksItself)
{
    Dlist<int> only;
    // No list method is called: the node's destructor has to reset the head and the tail, since it
    // was both.
    delete only.AddTail(1);
    EXPECT_EQ(only.Last(), nullptr);
    EXPECT_EQ(Walk(only), std::vector<int>{});

    Dlist<int> list;
    for (int i = 1; i <= 4; ++i)
        list.AddTail(i);
    Dlist<int>::Node* before_tail = list.Prev(list.Last());
    delete list.Last();
    EXPECT_EQ(list.Last(), before_tail);
    Dlist<int>::Node* second = list.Next(list.First());
    list.Remove(list.First());
    EXPECT_EQ(list.First(), second);
    EXPECT_EQ(Walk(list), (std::vector<int>{2, 3}));

    // The usual removing walk: take the next node first.
    for (int i = 4; i <= 9; ++i)
        list.AddTail(i);
    for (Dlist<int>::Node *n = list.First(), *next; n; n = next) {
        next = list.Next(n);
        // Of 2 to 9, the odd 3, 5, 7 and 9 go, the last being the tail. Remove deletes a node the
        // list made, so n must not be used after it.
        if (n->Value() % 2)
            list.Remove(n);
    }
    EXPECT_EQ(Walk(list), (std::vector<int>{2, 4, 6, 8}));
    list.Clear();
    EXPECT_EQ(Walk(list), std::vector<int>{});
    list.AddTail(7);  // usable after clearing
    EXPECT_EQ(Walk(list), std::vector<int>{7});
}

TEST(Dlist, ValuesAreDestroyedWithTheirNodesAndPointeesAreNot)
{
    {
        Dlist<Tracked> records;
        records.AddTail(Tracked(1));
        records.AddTail(Tracked(2));
        records.AddTail(Tracked(3));
        // The temporaries died at the end of their statements, so 3 counts just the values held in
        // nodes.
        EXPECT_EQ(Tracked::s_alive, 3);
        records.Remove(records.First());
        EXPECT_EQ(Tracked::s_alive, 2);
    }
    EXPECT_EQ(Tracked::s_alive, 0);

    Tracked a(1), b(2);
    {
        Dlist<Tracked*> pointers;
        pointers.AddTail(&a);
        pointers.AddTail(&b);
    }
    EXPECT_EQ(Tracked::s_alive, 2);
    EXPECT_EQ(a.id + b.id, 3);

    string shared("name");
    {
        Dlist<string> names;
        names.AddTail(shared);
        // Compares addresses, not text: the copy in the node shares its buffer with shared.
        EXPECT_EQ(names.First()->Value().Text(), shared.Text());
    }
    shared.Append("s");  // the list's reference is gone: written in place
    EXPECT_STREQ(shared.Text(), "names");
}

TEST(Dlist, EmbeddedNodesAreUnlinkedNotDeleted)
{
    Member a(1), b(2), c(3);
    {
        Dlist<int> list;
        list.LinkTail(&a.node);
        list.LinkTail(&c.node);
        // c is linked before b, so b has to go in ahead of the tail to give 1, 2, 3.
        list.LinkBefore(&c.node, &b.node);
        EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(b.node.List(), &list);
        // For an embedded node Remove must stop at unlinking, as b is a local that the list never
        // allocated.
        list.Remove(&b.node);
        EXPECT_EQ(b.node.List(), nullptr);
        EXPECT_EQ(Walk(list), (std::vector<int>{1, 3}));
    }  // unlinks a and c without deleting them
    EXPECT_EQ(a.node.List(), nullptr);
    EXPECT_EQ(c.node.List(), nullptr);

    Dlist<int> list;
    {
        Member gone(5);
        list.AddTail(4);
        list.LinkTail(&gone.node);
        list.AddTail(6);
    }  // its destructor took it off the list
    EXPECT_EQ(Walk(list), (std::vector<int>{4, 6}));
}

TEST(Dlist, NodesMoveBetweenLists)
{
    Dlist<int> from, to;
    for (int i = 1; i <= 3; ++i)
        from.AddTail(i);
    to.AddTail(10);
    Dlist<int>::Node* moved = from.Next(from.First());
    // Linking a node that is still on another list takes it off that list first: 2 leaves 1, 2, 3
    // and lands ahead of 10.
    to.LinkHead(moved);
    EXPECT_EQ(moved->List(), &to);
    EXPECT_EQ(Walk(from), (std::vector<int>{1, 3}));
    EXPECT_EQ(Walk(to), (std::vector<int>{2, 10}));
    // Node 1 goes behind 10, giving 2, 10, 1; moving the head to the tail then gives 10, 1, 2.
    to.LinkAfter(to.Last(), from.First());
    to.LinkTail(to.First());  // within one list: to the tail
    EXPECT_EQ(Walk(from), std::vector<int>{3});
    EXPECT_EQ(Walk(to), (std::vector<int>{10, 1, 2}));
    EXPECT_EQ(to.Next(to.Last()), nullptr);
    // The layout is circular, yet a node's own Next and Prev must also end in null instead of
    // wrapping round.
    EXPECT_EQ(to.Last()->Next(), nullptr);
    EXPECT_EQ(to.First()->Prev(), nullptr);
    EXPECT_EQ(to.First()->Next()->Value(), 1);
}  // "to" deletes the nodes made by "from"
