// Classifier ("Classifier"): the layer of the satellite column that sorts every packet
// going down into a service level before the QoS distributor queues it. It asks its pooled
// classifier (ClassifierPool) for the packet's service level: a denied packet is released
// here and counted ("filtered_dpackets"); a classified one gets the level's attributes
// written into its buffer and goes on down. Without a classifier (before the first reload,
// or after a failed one) every packet goes down with service-level index 0, virtual-remote
// id 0, the level flags cleared and next hop 0.0.0.0.
//
// Counters restart at every reload; rule matches and service-level hits belong to the
// shared classifier and add up the packets of every layer that uses it, the filtered
// count, the local hit table and the default hits are this layer's. The layer gives its
// reference back to the pool when it is destroyed. Main thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "qos/classifier/ClassifierPool.h"
#include "qos/classifier/ServiceLevel.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class DTClassifier;
class Options;

class Classifier : public ::Protocol {
public:
    Classifier();
    ~Classifier() override;

    // Classifies the buffer and passes it down. A denied buffer is released under
    // "Classifier" (true); false without a lower layer (the caller keeps the buffer).
    bool PushDown(MssgBuf* buf) override;
    // Restarts the counters and gets the classifier for the options from the pool (shared
    // or newly built). False when the build fails; the layer then has none.
    bool Reload(Options* options);

    // The "classifier" console command; the words are those after the command's name:
    // rules | dtree | dtrace [names] | reset | pool list | pool <n>.
    void Command(Writable* out, int argc, const char* const* argv);

    DTClassifier* GetDTClassifier() const { return m_entry.classifier; }
    const ClassifierPoolEntry& PoolEntry() const { return m_entry; }
    long FilteredPackets() const { return m_stats.GetWord(0); }
    uint32_t DefaultHits() const { return m_default_hits; }
    const ServiceLevelHits& LocalHits() const { return m_hits; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }

private:
    void ShowRules(Writable* out);
    void ShowTree(Writable* out);
    void SwitchTrace(Writable* out, int argc, const char* const* argv);
    void ResetCounters();
    void ShowPool(Writable* out, int argc, const char* const* argv);

    ParamValue m_stats_values[1];
    ParamSet m_stats;
    ClassifierPoolEntry m_entry;
    ServiceLevelHits m_hits;
    MemberSet m_trace;
    uint32_t m_default_hits = 0;
};

}  // namespace Corvane
