// OptionsRequester: a component that takes the options the hub pushes over the features and
// options exchange (the link layer, the VLAN layer, TCP spoofing, the multicast fast path,
// the remote stack manager). Its source, the remote's features controller client, calls
// OnOptions with the unit's static options merged with the latest dynamic ones.
//
// OptionsSource is the side of that client a requester needs: the client derives from it,
// so this folder does not depend on the folder of the features exchange.
//
// Registration converges from either side: SetSource on the requester or
// AddOptionsRequester/RemoveOptionsRequester on the source, whichever is called first, both
// end up registered exactly once (or not at all). A source answers a call for a requester
// it already holds (or does not hold) with false and does nothing, and calls SetSource on
// the requester after a change. A requester that dies leaves its source.
//
// Event-loop thread only.
#pragma once

namespace Corvane {

class Options;
class OptionsRequester;

class OptionsSource {
public:
    virtual ~OptionsSource() = default;
    // False for null or a requester already registered; otherwise appends it and calls its
    // SetSource (this).
    virtual bool AddOptionsRequester(OptionsRequester* requester) = 0;
    // False when not registered; otherwise removes it and calls its SetSource (null).
    virtual bool RemoveOptionsRequester(OptionsRequester* requester) = 0;
};

class OptionsRequester {
public:
    OptionsRequester() = default;
    // Leaves the source.
    virtual ~OptionsRequester();

    OptionsRequester(const OptionsRequester&) = delete;
    OptionsRequester& operator=(const OptionsRequester&) = delete;

    // The options pushed by the hub, merged over the unit's own.
    virtual void OnOptions(const Options& options) = 0;

    // Nothing when source is the current one; otherwise leaves the current source (the
    // pointer is cleared before the source is told), stores source and, when it is not
    // null, registers with it.
    void SetSource(OptionsSource* source);
    OptionsSource* GetSource() const { return m_source; }

private:
    OptionsSource* m_source = nullptr;
};

}  // namespace Corvane
