// TreeOptions: an option tree read from XML. One node per element holds the element's name,
// its text (the character data, trimmed of blanks, tabs, CR and LF at both ends) and its
// child elements; attributes are ignored. Children are kept ordered by name (byte order,
// case-sensitive), children of equal name in insertion order. A node owns its children by
// value; copying a node copies its whole subtree and relinks every parent pointer.
//
// As a SAX handler (ParseXmlText, ParseXmlFile) a root node takes the name of the document
// element and every nested element becomes a child of the element that encloses it. Parse
// into a root node: the document element renames the node it is given. A node that a failed
// parse was filling keeps what it received; callers discard it.
//
// Print gives the tree back as indented XML (TABs, one element per line, a leaf on one
// line); text is escaped so that parsing the printed form gives the same tree again.
#pragma once

#include <set>

#include "config/xml/SAXReaderIf.h"
#include "runtime/String.h"

namespace Corvane {

class TreeOptions;

// Orders nodes by name with strcmp; also compares a node with a bare name.
struct TreeOptionsNameLess {
    using is_transparent = void;
    bool operator()(const TreeOptions& a, const TreeOptions& b) const;
    bool operator()(const TreeOptions& a, const char* b) const;
    bool operator()(const char* a, const TreeOptions& b) const;
};

class TreeOptions : public SAXReaderIf {
public:
    // An empty node: no name, no text, no children.
    TreeOptions();
    explicit TreeOptions(const char* name);
    // Copies: the whole subtree, parent links relinked; the copy itself has no parent.
    TreeOptions(const TreeOptions& other);
    TreeOptions(TreeOptions&& other) noexcept;
    TreeOptions& operator=(const TreeOptions& other);
    TreeOptions& operator=(TreeOptions&& other) noexcept;
    ~TreeOptions() override;

    // SAX handling (see the class comment).
    void StartElement(ParseControlContext* context, const char* name,
                      const char** attributes) override;
    void EndElement(ParseControlContext* context, const char* name) override;
    void CharacterData(ParseControlContext* context, const char* text, int length) override;

    const string& GetName() const { return m_name; }
    // Null when the node has no text.
    const string& GetText() const { return m_text; }
    void SetText(const string& text) { m_text = text; }
    TreeOptions* GetParent() const { return m_parent; }

    // The first child with exactly that name, or null.
    TreeOptions* FindChild(const char* name);
    const TreeOptions* FindChildConst(const char* name) const;
    int CountChildren(const char* name) const;
    // The n-th child (from 0, in insertion order) with that name, or null.
    TreeOptions* GetChildN(const char* name, int n);
    const TreeOptions* GetChildNConst(const char* name, int n) const;
    // The text of the node reached by the '/'-separated child names of path (the first a
    // child of this node); the null string when a part is missing. An empty part names a
    // child with the empty name.
    string GetPathText(const char* path) const;

    // A new child (name trimmed of white space), parent set; AddChildText sets its text.
    TreeOptions* AddChild(const char* name);
    TreeOptions* AddChildText(const char* name, const char* text);

    // The subtree as indented XML at depth TABs (0 for a root).
    string Print(int depth) const;

    // Sets every parent link of the subtree again.
    void Relink();

private:
    using Children = std::multiset<TreeOptions, TreeOptionsNameLess>;

    void PrintTo(string& out, int depth) const;
    // Parent links of the direct children (their own subtrees are already linked).
    void RelinkChildren();
    const TreeOptions* ChildN(const char* name, int n) const;

    string m_text;
    string m_name;
    Children m_children;
    TreeOptions* m_parent;
};

}  // namespace Corvane
