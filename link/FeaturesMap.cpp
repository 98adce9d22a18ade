// Features maps and the tree of feature-map nodes.
#include "link/FeaturesMap.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/core/Rng.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kMapUsage[] = "Usage: <enable|disalbe> <category,module,ver> | dump\n";
const char kNodeUsage[] = "Usage: features|bounce_all\n";

uint32_t RandomWord()
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    GetRandomBytes(bytes, sizeof bytes);
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// "c,m,v": three decimal numbers separated by commas, nothing else.
bool ParseKey(const char* text, FeatureKey* key)
{
    unsigned c, m, v;
    char tail;
    if (std::sscanf(text, "%u,%u,%u%c", &c, &m, &v, &tail) != 3)
        return false;
    *key = FeatureKey(static_cast<uint8_t>(c), static_cast<uint16_t>(m), static_cast<uint16_t>(v));
    return true;
}

const char* StateText(uint8_t state)
{
    switch (state) {
    case kFeatureEnabled:
        return "ENABLED  ";
    case kFeatureOff:
        return "OFF      ";
    case kFeatureDisabled:
        return "DISABLED ";
    default:
        return "-----    ";
    }
}

}  // namespace

uint32_t DfoeRandomWord()
{
    return RandomWord();
}

bool FeatureKey::Less(const FeatureKey& a, const FeatureKey& b)
{
    if (a.m_category != b.m_category)
        return a.m_category < b.m_category;
    if (a.m_module != b.m_module)
        return a.m_module < b.m_module;
    return a.m_version < b.m_version;
}

// --- FeaturesMap ---------------------------------------------------------------------------

FeaturesMap::FeaturesMap() : m_sn(RandomWord()) {}

void FeaturesMap::Clear()
{
    m_entries.clear();
    Touch();
}

bool FeaturesMap::AddFeature(const Feature& feature)
{
    const int r = Insert(feature);
    if (r > 0)
        Touch();
    return r >= 0;
}

bool FeaturesMap::RemoveFeature(const FeatureKey& key)
{
    const int r = Erase(key);
    if (r > 0)
        Touch();
    return r >= 0;
}

uint8_t FeaturesMap::GetState(const FeatureKey& key)
{
    Entries::const_iterator it = m_entries.find(key);
    return it == m_entries.end() ? static_cast<uint8_t>(kFeatureDisabled) : it->second.m_state;
}

void FeaturesMap::Dump(Writable* out)
{
    if (!out)
        return;
    int index = 0;
    for (const Entries::value_type& entry : m_entries) {
        out->Printf("%4d  <cat=%-3d,mod=%-4d,ver=%-4d>  ", index++, entry.first.m_category,
                    entry.first.m_module, entry.first.m_version);
        out->Printf("%s", StateText(GetState(entry.first)));
        out->Printf("%s\n", entry.second.m_name.Text());
    }
}

bool FeaturesMap::Command(Writable* out, int argc, char** argv)
{
    if (argc >= 1 && std::strcmp(argv[0], "dump") == 0) {
        Dump(out);
        return true;
    }
    const bool enable = argc == 2 && std::strcmp(argv[0], "enable") == 0;
    const bool disable = argc == 2 && std::strcmp(argv[0], "disable") == 0;
    FeatureKey key;
    if ((enable || disable) && ParseKey(argv[1], &key)) {
        const int r = enable ? Enable(key) : Disable(key);
        if (r == -1 && out)
            out->Printf("Features not in the features map\n");
        return true;
    }
    if (out)
        out->Printf("%s\n", kMapUsage);
    return false;
}

void FeaturesMap::Touch()
{
    ++m_sn;
}

int FeaturesMap::Insert(const Feature& feature)
{
    const FeatureKey key(feature.m_category, feature.m_module, feature.m_version);
    if (m_entries.count(key))
        return -1;
    m_entries.emplace(key, FeatureData(feature.m_state, feature.m_name));
    return feature.m_state == kFeatureDisabled ? 0 : 1;
}

int FeaturesMap::Erase(const FeatureKey& key)
{
    Entries::iterator it = m_entries.find(key);
    if (it == m_entries.end())
        return -1;
    const bool was_disabled = it->second.m_state == kFeatureDisabled;
    m_entries.erase(it);
    return was_disabled ? 0 : 1;
}

int FeaturesMap::Enable(const FeatureKey& key)
{
    Entries::iterator it = m_entries.find(key);
    if (it == m_entries.end())
        return -1;
    if (it->second.m_state != kFeatureDisabled)
        return 0;
    Touch();
    it->second.m_state = kFeatureEnabled;
    return 1;
}

int FeaturesMap::Disable(const FeatureKey& key)
{
    Entries::iterator it = m_entries.find(key);
    if (it == m_entries.end())
        return -1;
    if (it->second.m_state == kFeatureDisabled)
        return 0;
    Touch();
    it->second.m_state = kFeatureDisabled;
    return 1;
}

bool FeaturesMap::SetEntryState(const FeatureKey& key, uint8_t state)
{
    Entries::iterator it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    it->second.m_state = state;
    return true;
}

// --- TreeNode ------------------------------------------------------------------------------

TreeNode::TreeNode(TreeNode* parent)
{
    TreeNode::SetParent(parent);
}

TreeNode::~TreeNode()
{
    TreeNode::DetachAll();
}

void TreeNode::DetachAll()
{
    while (!m_children.empty()) {
        TreeNode* child = *m_children.begin();
        m_children.erase(m_children.begin());
        child->SetParent(nullptr);
    }
    SetParent(nullptr);
}

bool TreeNode::SetParent(TreeNode* p)
{
    if (p == m_parent)
        return false;
    if (m_parent)
        m_parent->m_children.erase(this);
    m_parent = p;
    if (p)
        p->m_children.insert(this);
    return true;
}

bool TreeNode::AddChild(TreeNode* child)
{
    if (!child || m_children.count(child))
        return false;
    m_children.insert(child);
    child->SetParent(this);
    return true;
}

// --- FeaturesMapNode -----------------------------------------------------------------------

FeaturesMapNode::FeaturesMapNode(const string& name, FeaturesMapNode* parent)
    : TreeNode(parent), m_name(name)
{
    if (parent) {
        for (const Entries::value_type& entry : parent->m_entries)
            m_entries.emplace(entry.first, FeatureData(kFeatureEnabled, entry.second.m_name));
    }
}

FeaturesMapNode::~FeaturesMapNode()
{
    m_entries.clear();
    TreeNode::DetachAll();
}

FeaturesMapNode* FeaturesMapNode::ParentNode() const
{
    return dynamic_cast<FeaturesMapNode*>(m_parent);
}

void FeaturesMapNode::DetachAll()
{
    m_entries.clear();
    TreeNode::DetachAll();
}

bool FeaturesMapNode::SetParent(TreeNode* p)
{
    const bool changed = TreeNode::SetParent(p);
    if (changed)
        Touch();
    return changed;
}

bool FeaturesMapNode::AddFeature(const Feature& feature)
{
    if (FeaturesMapNode* parent = ParentNode())
        return parent->AddFeature(feature);
    return FeaturesMap::AddFeature(feature);
}

bool FeaturesMapNode::RemoveFeature(const FeatureKey& key)
{
    if (FeaturesMapNode* parent = ParentNode())
        return parent->RemoveFeature(key);
    return FeaturesMap::RemoveFeature(key);
}

uint8_t FeaturesMapNode::GetState(const FeatureKey& key)
{
    uint8_t state = FeaturesMap::GetState(key);
    if (FeaturesMapNode* parent = ParentNode()) {
        const uint8_t verdict = parent->GetState(key);
        if (verdict != kFeatureEnabled)
            state = verdict;
    }
    return state;
}

void FeaturesMapNode::NodeBounceAll()
{
    // A copy: a child's bounce may change the tree.
    const std::vector<TreeNode*> children(m_children.begin(), m_children.end());
    for (TreeNode* child : children)
        if (FeaturesMapNode* node = dynamic_cast<FeaturesMapNode*>(child))
            node->BounceAll();
}

void FeaturesMapNode::BounceAll()
{
    NodeBounceAll();
}

bool FeaturesMapNode::Command(Writable* out, int argc, char** argv)
{
    if (argc >= 1 && std::strcmp(argv[0], "features") == 0)
        return MapCommand(out, argc - 1, argv + 1);
    if (argc >= 1 && std::strcmp(argv[0], "bounce_all") == 0) {
        BounceAll();
        return true;
    }
    if (out)
        out->Printf("%s\n", kNodeUsage);
    return false;
}

void FeaturesMapNode::NodeTouch()
{
    FeaturesMap::Touch();
    const std::vector<TreeNode*> children(m_children.begin(), m_children.end());
    for (TreeNode* child : children)
        if (FeaturesMapNode* node = dynamic_cast<FeaturesMapNode*>(child))
            node->Touch();
}

void FeaturesMapNode::Touch()
{
    NodeTouch();
}

int FeaturesMapNode::InsertDown(const Feature& feature)
{
    const int r = FeaturesMap::Insert(feature);
    if (r == -1)
        return r;
    for (TreeNode* child : m_children)
        if (FeaturesMapNode* node = dynamic_cast<FeaturesMapNode*>(child))
            node->InsertDown(feature);
    return r;
}

int FeaturesMapNode::EraseDown(const FeatureKey& key)
{
    const int r = FeaturesMap::Erase(key);
    if (r == -1)
        return r;
    for (TreeNode* child : m_children)
        if (FeaturesMapNode* node = dynamic_cast<FeaturesMapNode*>(child))
            node->EraseDown(key);
    return r;
}

void FeaturesMapNode::Dump(Writable* out)
{
    if (!out)
        return;
    out->Printf("this:    %s\n", m_name.Text());
    out->Printf("Parent:");
    if (FeaturesMapNode* parent = ParentNode())
        out->Printf("  %s", parent->m_name.Text());
    out->Printf("\n");
    out->Printf("Children:");
    for (TreeNode* child : m_children)
        if (FeaturesMapNode* node = dynamic_cast<FeaturesMapNode*>(child))
            out->Printf("  %s", node->m_name.Text());
    out->Printf("\n");
    out->Printf("SN:  %u\n\n", m_sn);
    MapDump(out);
}

}  // namespace Corvane
