/*
 * Sends each draw to the installed source, or to Corvane::Random while g_source is null.
 */
#include "qos/core/QoSRandom.h"

#include "runtime/Random.h"

namespace Corvane {
namespace QoS {

namespace {

RandomSource g_source = nullptr;

}  // namespace

int Random()
{
    return g_source ? g_source() : Corvane::Random();
}

RandomSource SetRandomSource(RandomSource source)
{
    // Null is reported as the default function, so the result can be called or installed again.
    RandomSource old = g_source ? g_source : &Corvane::Random;
    g_source = source;
    return old;
}

}  // namespace QoS
}  // namespace Corvane
