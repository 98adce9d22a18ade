#include "qos/QoSDispatch.h"

#include "qos/PullEngine.h"
#include "qos/classifier/Classifier.h"
#include "qos/core/DistributorCore.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// The words after the command word.
int Rest(int argc)
{
    return argc > 0 ? argc - 1 : 0;
}

const char* const* After(int argc, const char* const* argv)
{
    return argc > 0 && argv ? argv + 1 : argv;
}

}  // namespace

void DispatchDistributorCommand(QoS::Distributor::Core* distributor, Writable* sink, int argc,
                                const char* const* argv)
{
    if (!sink)
        return;
    if (!distributor) {
        sink->Printf("Invalid distributor\r\n");
        return;
    }
    distributor->Command(sink, Rest(argc), After(argc, argv));
}

void DispatchPullEngineCommand(QoS::PullEngine* engine, Writable* sink, int argc,
                               const char* const* argv)
{
    if (!sink)
        return;
    if (!engine) {
        sink->Printf("Invalid Pull Engine\r\n");
        return;
    }
    engine->Command(sink, Rest(argc), After(argc, argv));
}

void DispatchClassifierCommand(Classifier* classifier, Writable* sink, int argc,
                               const char* const* argv)
{
    if (!sink)
        return;
    if (!classifier) {
        sink->Printf("Invalid Classifier\r\n");
        return;
    }
    classifier->Command(sink, argc, argv);
}

}  // namespace Corvane
