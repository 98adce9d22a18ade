#include "config/xml/TreeOptions.h"

#include <cstring>
#include <iterator>

namespace Corvane {

namespace {

void AppendTabs(string& out, int count)
{
    for (int i = 0; i < count; ++i)
        out.AppendChar('\t');
}

// Appends text with the characters XML gives a meaning escaped. A CR is written as a
// character reference, since a parser turns a literal one into a line feed.
void AppendEscaped(string& out, const char* text)
{
    const char* run = text;
    for (const char* p = text;; ++p) {
        const char* entity = nullptr;
        switch (*p) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '\r':
            entity = "&#13;";
            break;
        case '\0':
            break;
        default:
            continue;
        }
        if (p > run)
            out.AppendFormat("%.*s", static_cast<int>(p - run), run);
        if (!entity)
            return;
        out.Append(entity);
        run = p + 1;
    }
}

}  // namespace

bool TreeOptionsNameLess::operator()(const TreeOptions& a, const TreeOptions& b) const
{
    return strcmp(a.GetName().Text(), b.GetName().Text()) < 0;
}

bool TreeOptionsNameLess::operator()(const TreeOptions& a, const char* b) const
{
    return strcmp(a.GetName().Text(), b) < 0;
}

bool TreeOptionsNameLess::operator()(const char* a, const TreeOptions& b) const
{
    return strcmp(a, b.GetName().Text()) < 0;
}

TreeOptions::TreeOptions() : m_parent(nullptr) {}

TreeOptions::TreeOptions(const char* name) : m_name(name), m_parent(nullptr) {}

TreeOptions::TreeOptions(const TreeOptions& other)
    : SAXReaderIf(other), m_text(other.m_text), m_name(other.m_name), m_children(other.m_children),
      m_parent(nullptr)
{
    RelinkChildren();
}

TreeOptions::TreeOptions(TreeOptions&& other) noexcept
    : m_text(std::move(other.m_text)), m_name(std::move(other.m_name)),
      m_children(std::move(other.m_children)), m_parent(nullptr)
{
    RelinkChildren();
}

TreeOptions& TreeOptions::operator=(const TreeOptions& other)
{
    if (this != &other) {
        m_text = other.m_text;
        m_name = other.m_name;
        m_children = other.m_children;
        RelinkChildren();
    }
    return *this;
}

TreeOptions& TreeOptions::operator=(TreeOptions&& other) noexcept
{
    if (this != &other) {
        m_text = std::move(other.m_text);
        m_name = std::move(other.m_name);
        m_children = std::move(other.m_children);
        RelinkChildren();
    }
    return *this;
}

TreeOptions::~TreeOptions() {}

void TreeOptions::RelinkChildren()
{
    for (const TreeOptions& child : m_children)
        const_cast<TreeOptions&>(child).m_parent = this;
}

void TreeOptions::Relink()
{
    for (const TreeOptions& child : m_children) {
        TreeOptions& node = const_cast<TreeOptions&>(child);
        node.m_parent = this;
        node.Relink();
    }
}

void TreeOptions::StartElement(ParseControlContext* context, const char* name, const char**)
{
    if (!context->IsRootSeen()) {
        context->SetRootSeen();
        m_name = string(name);
        return;
    }
    context->Push(AddChild(name));
}

void TreeOptions::EndElement(ParseControlContext* context, const char*)
{
    // The text is trimmed once, whole: trimming each piece would lose the blanks around
    // entity references ("a &amp; b").
    if (!m_text.IsNull()) {
        m_text = TrimWhitespace(m_text.Text());
        if (m_text.Length() == 0)
            m_text.Release();
    }
    SAXReaderIf* popped = context->Pop();
    if (SAXReaderIf* top = context->Top())
        top->ChildDone(context, popped);
}

void TreeOptions::CharacterData(ParseControlContext*, const char* text, int length)
{
    if (length > 0)
        m_text.AppendFormat("%.*s", length, text);
}

TreeOptions* TreeOptions::FindChild(const char* name)
{
    return const_cast<TreeOptions*>(FindChildConst(name));
}

const TreeOptions* TreeOptions::FindChildConst(const char* name) const
{
    return ChildN(name, 0);
}

int TreeOptions::CountChildren(const char* name) const
{
    return static_cast<int>(m_children.count(name));
}

TreeOptions* TreeOptions::GetChildN(const char* name, int n)
{
    return const_cast<TreeOptions*>(ChildN(name, n));
}

const TreeOptions* TreeOptions::GetChildNConst(const char* name, int n) const
{
    return ChildN(name, n);
}

const TreeOptions* TreeOptions::ChildN(const char* name, int n) const
{
    if (!name || n < 0)
        return nullptr;
    auto range = m_children.equal_range(name);
    for (auto it = range.first; it != range.second; ++it, --n) {
        if (n == 0)
            return &*it;
    }
    return nullptr;
}

string TreeOptions::GetPathText(const char* path) const
{
    if (!path)
        return string();
    const TreeOptions* node = this;
    for (;;) {
        const char* slash = strchr(path, '/');
        string part = slash ? string(path, static_cast<int>(slash - path)) : string(path);
        node = node->FindChildConst(part.Text());
        if (!node)
            return string();
        if (!slash)
            return node->m_text;
        path = slash + 1;
    }
}

TreeOptions* TreeOptions::AddChild(const char* name)
{
    auto it = m_children.emplace(TrimWhitespace(name ? name : "").Text());
    TreeOptions& child = const_cast<TreeOptions&>(*it);
    child.m_parent = this;
    return &child;
}

TreeOptions* TreeOptions::AddChildText(const char* name, const char* text)
{
    TreeOptions* child = AddChild(name);
    if (text)
        child->m_text = string(text);
    return child;
}

string TreeOptions::Print(int depth) const
{
    string out;
    PrintTo(out, depth);
    return out;
}

void TreeOptions::PrintTo(string& out, int depth) const
{
    AppendTabs(out, depth);
    out.AppendFormat("<%s>", m_name.Text());
    if (m_children.empty()) {
        AppendEscaped(out, m_text.Text());
    } else {
        out.AppendChar('\n');
        if (m_text.Length() > 0) {
            AppendTabs(out, depth + 1);
            AppendEscaped(out, m_text.Text());
            out.AppendChar('\n');
        }
        for (const TreeOptions& child : m_children)
            child.PrintTo(out, depth + 1);
        AppendTabs(out, depth);
    }
    out.AppendFormat("</%s>\n", m_name.Text());
}

}  // namespace Corvane
