// The three entry points through which the stack managers' QoS console commands reach a
// distributor, the pull engine or the classifier layer. Each does nothing without a sink;
// on a null object it prints "Invalid distributor\r\n", "Invalid Pull Engine\r\n" or
// "Invalid Classifier\r\n". The distributor and the engine get the words after the
// command word (argc - 1, argv + 1); the classifier gets them unchanged.
#pragma once

namespace Corvane {

class Classifier;
class Writable;

namespace QoS {
class PullEngine;
namespace Distributor {
class Core;
}
}  // namespace QoS

void DispatchDistributorCommand(QoS::Distributor::Core* distributor, Writable* sink, int argc,
                                const char* const* argv);
void DispatchPullEngineCommand(QoS::PullEngine* engine, Writable* sink, int argc,
                               const char* const* argv);
void DispatchClassifierCommand(Classifier* classifier, Writable* sink, int argc,
                               const char* const* argv);

}  // namespace Corvane
