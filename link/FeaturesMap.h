// Features of the features and options exchange: a feature is a (category, module,
// version) key with a state (ENABLED, OFF, DISABLED) and a name.
//
// FeaturesMap is the ordered table of features with a change counter, its sequence number
// (sn): a new map starts from 4 random bytes, so that a peer sees a new value after a
// restart, and every change adds 1 (wrapping).
//
// TreeNode links objects into a parent/children tree; FeaturesMapNode joins both, so that
// the features controllers form a tree in which:
// - a feature added at any node climbs to the root, is inserted there and copied down to
//   every node (InsertDown); a key already at the root stops it with false;
// - a feature removed at any node is erased at the root only; GetState consults the parent
//   chain, and the root's answer for an absent key is DISABLED, so it reads as disabled
//   everywhere;
// - a feature's state is the most restrictive answer up the tree (a parent's non-ENABLED
//   answer replaces the node's own);
// - Touch walks down, so a change at the root moves the sn of every node.
//
// Console of a map: "dump", "enable|disable <category,module,version>". Console of a node:
// "features ..." (its map's console) and "bounce_all".
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "runtime/String.h"

namespace Corvane {

class Writable;

// Four random bytes as a word (the starting sequence numbers of the exchange).
uint32_t DfoeRandomWord();

enum FeatureState : uint8_t { kFeatureEnabled = 0, kFeatureOff = 1, kFeatureDisabled = 2 };

class FeatureKey {
public:
    FeatureKey() = default;
    FeatureKey(uint8_t category, uint16_t module, uint16_t version)
        : m_category(category), m_module(module), m_version(version)
    {}
    virtual ~FeatureKey() = default;
    FeatureKey(const FeatureKey&) = default;
    FeatureKey& operator=(const FeatureKey&) = default;

    // By category, then module, then version, each unsigned.
    static bool Less(const FeatureKey& a, const FeatureKey& b);
    bool operator<(const FeatureKey& other) const { return Less(*this, other); }
    bool operator==(const FeatureKey& other) const
    {
        return m_category == other.m_category && m_module == other.m_module &&
               m_version == other.m_version;
    }

    uint8_t m_category = 0;
    uint16_t m_module = 0;
    uint16_t m_version = 0;
};

class FeatureData {
public:
    FeatureData() = default;
    FeatureData(uint8_t state, const string& name) : m_state(state), m_name(name) {}
    virtual ~FeatureData() = default;
    FeatureData(const FeatureData&) = default;
    FeatureData& operator=(const FeatureData&) = default;

    uint8_t m_state = kFeatureEnabled;
    string m_name;
};

class Feature : public FeatureKey, public FeatureData {
public:
    Feature() = default;
    Feature(uint8_t category, uint16_t module, uint16_t version, uint8_t state, const string& name)
        : FeatureKey(category, module, version), FeatureData(state, name)
    {}
};

class FeaturesMap {
public:
    using Entries = std::map<FeatureKey, FeatureData>;

    // Empty, sn from 4 random bytes.
    FeaturesMap();
    virtual ~FeaturesMap() = default;
    FeaturesMap(const FeaturesMap&) = delete;
    FeaturesMap& operator=(const FeaturesMap&) = delete;

    // Removes every entry; Touch.
    virtual void Clear();
    // Insert; Touch when it inserted a feature that is not DISABLED; false when the key
    // was present.
    virtual bool AddFeature(const Feature& feature);
    // Erase; Touch when it removed a feature that was not DISABLED; false when absent.
    virtual bool RemoveFeature(const FeatureKey& key);
    // The entry's state; DISABLED when absent.
    virtual uint8_t GetState(const FeatureKey& key);
    // One line per entry in key order; nothing for a null writer.
    virtual void Dump(Writable* out);
    // "dump", "enable <c,m,v>", "disable <c,m,v>"; anything else prints the usage text
    // and returns false.
    virtual bool Command(Writable* out, int argc, char** argv);
    // sn + 1.
    virtual void Touch();
    // -1 when the key is present; otherwise inserts a copy and returns 1, or 0 when the
    // feature is DISABLED.
    virtual int Insert(const Feature& feature);
    // -1 when absent; otherwise removes it and returns 1, or 0 when it was DISABLED.
    virtual int Erase(const FeatureKey& key);

    uint32_t GetSN() const { return m_sn; }
    bool IsEmpty() const { return m_entries.empty(); }
    const Entries& GetEntries() const { return m_entries; }

    // -1 absent; 0 when not DISABLED (an OFF feature stays OFF); else Touch, ENABLED, 1.
    int Enable(const FeatureKey& key);
    // -1 absent; 0 when already DISABLED; else Touch, DISABLED, 1.
    int Disable(const FeatureKey& key);
    int Enable(uint8_t category, uint16_t module, uint16_t version)
    {
        return Enable(FeatureKey(category, module, version));
    }
    int Disable(uint8_t category, uint16_t module, uint16_t version)
    {
        return Disable(FeatureKey(category, module, version));
    }
    bool AddFeature(uint8_t category, uint16_t module, uint16_t version, uint8_t state,
                    const string& name)
    {
        return AddFeature(Feature(category, module, version, state, name));
    }
    bool RemoveFeature(uint8_t category, uint16_t module, uint16_t version)
    {
        return RemoveFeature(FeatureKey(category, module, version));
    }
    uint8_t GetState(uint8_t category, uint16_t module, uint16_t version)
    {
        return GetState(FeatureKey(category, module, version));
    }

    // Sets the state of an entry that exists, without touching sn; false when absent.
    bool SetEntryState(const FeatureKey& key, uint8_t state);

protected:
    Entries m_entries;
    uint32_t m_sn;

    friend class FeaturesControllerClient;
};

class TreeNode {
public:
    explicit TreeNode(TreeNode* parent);
    virtual ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // Every child leaves the set and is told SetParent (null); then SetParent (null).
    virtual void DetachAll();
    // False when p is the current parent; otherwise leaves the old parent's set, takes p
    // and enters its set (null: becomes a root). True.
    virtual bool SetParent(TreeNode* p);
    // False for null or an existing child; otherwise adds it and SetParent (this) on it.
    bool AddChild(TreeNode* child);

    TreeNode* GetParent() const { return m_parent; }
    const std::set<TreeNode*>& GetChildren() const { return m_children; }

protected:
    TreeNode* m_parent = nullptr;
    std::set<TreeNode*> m_children;
};

class FeaturesMapNode : public TreeNode, public FeaturesMap {
public:
    // Under parent (may be null); with a parent the map starts as a copy of the parent's
    // entries, every state ENABLED.
    FeaturesMapNode(const string& name, FeaturesMapNode* parent);
    ~FeaturesMapNode() override;

    // Clears the own map, then TreeNode::DetachAll.
    void DetachAll() override;
    // TreeNode::SetParent, and Touch when the parent changed.
    bool SetParent(TreeNode* p) override;
    // With a parent: the parent's; at the root: the map's, inserting with InsertDown.
    bool AddFeature(const Feature& feature) override;
    // With a parent: the parent's; at the root: a plain Erase, then Touch down the tree.
    bool RemoveFeature(const FeatureKey& key) override;
    // The own state, replaced by the parent's answer when that is not ENABLED.
    uint8_t GetState(const FeatureKey& key) override;
    // BounceAll on every child.
    virtual void BounceAll();
    // "features ..." and "bounce_all".
    bool Command(Writable* out, int argc, char** argv) override;
    // Own sn + 1, then Touch on every child.
    void Touch() override;
    // The own map's Insert; unless it gave -1, InsertDown on every child. The own result.
    virtual int InsertDown(const Feature& feature);
    // The own map's Erase; unless it gave -1, EraseDown on every child. The own result.
    virtual int EraseDown(const FeatureKey& key);
    // The node, its parent, children and sn, then the map.
    void Dump(Writable* out) override;
    // The node's map is cleared through DetachAll.
    void Clear() override { DetachAll(); }
    // Insert through the map is InsertDown.
    int Insert(const Feature& feature) override { return InsertDown(feature); }

    const string& GetNodeName() const { return m_name; }
    FeaturesMapNode* ParentNode() const;

    using FeaturesMap::AddFeature;
    using FeaturesMap::GetState;
    using FeaturesMap::RemoveFeature;

protected:
    // The map's own console (dump, enable, disable).
    bool MapCommand(Writable* out, int argc, char** argv)
    {
        return FeaturesMap::Command(out, argc, argv);
    }
    void MapDump(Writable* out) { FeaturesMap::Dump(out); }
    // The plain node behaviour of Touch and BounceAll, for overriding classes.
    void NodeTouch();
    void NodeBounceAll();

    string m_name;
};

}  // namespace Corvane
