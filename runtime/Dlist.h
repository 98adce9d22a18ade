// `Dlist<T>`: the circular doubly linked list that carries nearly every collection of the
// program (queues, registries, member lists, hash buckets).
//
// The list keeps its tail and a count; the tail's next node is the head and the head's
// previous node is the tail. Each element lives in a `Dlist<T>::Node` that holds the value
// (a pointer for lists of objects, a whole record otherwise) and knows its list, so a node
// removes itself in constant time, without a search, when it is destroyed. A list of
// pointers never deletes the objects pointed to.
//
// Nodes come in two kinds:
// - nodes the list makes itself (AddTail, AddHead, InsertAfter, InsertBefore) are heap
//   nodes: Remove, Clear and the list's destructor delete them, and they may be moved to
//   another list with the Link operations, which then owns them;
// - nodes that an object embeds to link itself into a list (Link operations on a node the
//   list did not make) stay their owner's: Remove, Clear and the destructor only unlink
//   them, and the owner's destructor unlinks them by destroying the node.
//
// Walking: from First () to the tail with Next (); code that may destroy the current node
// takes its next node first. Range-for over the values is also offered, for walks that
// change nothing. No operation locks: a list is used by one thread at a time.
#pragma once

#include <new>

namespace Corvane {

template <typename T>
class Dlist {
public:
    class Node {
    public:
        Node() : m_next(nullptr), m_prev(nullptr), m_value(), m_list(nullptr), m_made(false) {}
        explicit Node(const T& value)
            : m_next(nullptr), m_prev(nullptr), m_value(value), m_list(nullptr), m_made(false)
        {}
        // Unlinks the node from its list; the value is destroyed after.
        virtual ~Node() { Unlink(); }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        T& Value() { return m_value; }
        const T& Value() const { return m_value; }
        // The list the node is on, or null.
        Dlist* List() const { return m_list; }
        // The next node, or null at the tail (or off any list).
        Node* Next() const { return (m_list && m_list->m_tail != this) ? m_next : nullptr; }
        // The previous node, or null at the head (or off any list).
        Node* Prev() const { return (m_list && m_list->m_tail->m_next != this) ? m_prev : nullptr; }

        // Takes the node off its list, keeping the node and its value.
        void Unlink()
        {
            Dlist* list = m_list;
            if (!list)
                return;
            if (list->m_count == 1) {
                list->m_tail = nullptr;
            } else {
                m_prev->m_next = m_next;
                m_next->m_prev = m_prev;
                if (list->m_tail == this)
                    list->m_tail = m_prev;
            }
            m_next = nullptr;
            m_prev = nullptr;
            m_list = nullptr;
            --list->m_count;
        }

    private:
        friend class Dlist;

        Node* m_next;
        Node* m_prev;
        T m_value;
        Dlist* m_list;
        bool m_made;  // made by a list: a list deletes it instead of only unlinking it
    };

    Dlist() : m_tail(nullptr), m_count(0) {}
    // Destroys every node, from the head to the tail.
    virtual ~Dlist() { Clear(); }
    Dlist(const Dlist&) = delete;
    Dlist& operator=(const Dlist&) = delete;

    // Adding a value makes a node for it and returns it; null (list unchanged) when
    // memory fails.
    Node* AddTail(const T& value)
    {
        Node* node = Make(value);
        if (node)
            LinkTail(node);
        return node;
    }
    Node* AddHead(const T& value)
    {
        Node* node = Make(value);
        if (node)
            LinkHead(node);
        return node;
    }
    // After at (which becomes the new node's previous; the new node becomes the tail when
    // at was the tail).
    Node* InsertAfter(Node* at, const T& value)
    {
        Node* node = Make(value);
        if (node)
            LinkAfter(at, node);
        return node;
    }
    // Before at; the tail does not move, so inserting before the head makes a new head.
    Node* InsertBefore(Node* at, const T& value)
    {
        Node* node = Make(value);
        if (node)
            LinkBefore(at, node);
        return node;
    }

    // Linking an existing node (first taken off the list it is on, if any).
    void LinkTail(Node* node)
    {
        LinkHead(node);
        m_tail = node;
    }
    void LinkHead(Node* node)
    {
        node->Unlink();
        if (!m_tail) {
            node->m_next = node;
            node->m_prev = node;
            m_tail = node;
        } else {
            Splice(m_tail, node);
        }
        node->m_list = this;
        ++m_count;
    }
    void LinkAfter(Node* at, Node* node)
    {
        node->Unlink();
        Splice(at, node);
        node->m_list = this;
        ++m_count;
        if (m_tail == at)
            m_tail = node;
    }
    void LinkBefore(Node* at, Node* node)
    {
        node->Unlink();
        Splice(at->m_prev, node);
        node->m_list = this;
        ++m_count;
    }

    // The head, or null when empty.
    Node* First() const { return m_tail ? m_tail->m_next : nullptr; }
    // The tail, or null when empty.
    Node* Last() const { return m_tail; }
    // The node after node, or null when node is the tail.
    Node* Next(const Node* node) const { return node == m_tail ? nullptr : node->m_next; }
    // The node before node, or null when node is the head.
    Node* Prev(const Node* node) const { return node == m_tail->m_next ? nullptr : node->m_prev; }

    // The first node from the head whose value equals value (==), or null.
    Node* Find(const T& value) const
    {
        for (Node* node = First(); node; node = Next(node))
            if (node->m_value == value)
                return node;
        return nullptr;
    }

    // Destroys a node the list made; only unlinks one it did not.
    void Remove(Node* node)
    {
        if (!node)
            return;
        if (node->m_made)
            Destroy(node);
        else
            node->Unlink();
    }
    // Removes every node, from the head to the tail.
    void Clear()
    {
        Node* node = First();
        while (node) {
            Node* next = Next(node);
            Remove(node);
            node = next;
        }
    }

    int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Range-for over the values, head to tail. The walk must not remove the current node.
    template <typename V>
    class Iter {
    public:
        Iter(const Dlist* list, Node* node) : m_list(list), m_node(node) {}
        V& operator*() const { return m_node->Value(); }
        V* operator->() const { return &m_node->Value(); }
        Iter& operator++()
        {
            m_node = m_list->Next(m_node);
            return *this;
        }
        bool operator==(const Iter& other) const { return m_node == other.m_node; }
        bool operator!=(const Iter& other) const { return m_node != other.m_node; }

    private:
        const Dlist* m_list;
        Node* m_node;
    };
    Iter<T> begin() { return Iter<T>(this, First()); }
    Iter<T> end() { return Iter<T>(this, nullptr); }
    Iter<const T> begin() const { return Iter<const T>(this, First()); }
    Iter<const T> end() const { return Iter<const T>(this, nullptr); }

private:
    static Node* Make(const T& value)
    {
        Node* node = new (std::nothrow) Node(value);
        if (node)
            node->m_made = true;
        return node;
    }
    // Kept out of line: inlined into a call on an embedded node, the delete would be
    // flagged by the compiler even though that branch is never taken for it.
    __attribute__((noinline)) static void Destroy(Node* node) { delete node; }
    // Links node (off any list) between prev and prev's next.
    static void Splice(Node* prev, Node* node)
    {
        Node* next = prev->m_next;
        node->m_prev = prev;
        node->m_next = next;
        prev->m_next = node;
        next->m_prev = node;
    }

    Node* m_tail;
    int m_count;
};

}  // namespace Corvane
