// Fuzzes the classifier build: the input up to its first NUL byte is an options text (its
// QOS, FILTER_RULE_, RULE_ and SERVICE_LEVEL_ groups), the rest a run of packets, each a
// length byte, a byte of mesh key and carrier, and that many packet bytes. A text that
// builds must give every packet that is not IPv6 the answer of its rules tested one by one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "qos/classifier/DTClassifier.h"
#include "qos/classifier/test/LinearModel.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

constexpr size_t kMaxText = 4096;
constexpr int kMaxRuleGroups = 24;  // the tree of many overlapping rules grows fast

int Quiet(const char*, va_list)
{
    return 0;
}
int QuietLevel(int, const char*, va_list)
{
    return 0;
}

int RuleGroups(const std::string& text)
{
    int count = 0;
    for (size_t at = text.find("RULE_"); at != std::string::npos; at = text.find("RULE_", at + 1))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetPrintHook(Quiet), SetPrintLevelHook(QuietLevel), true);
    (void)quiet;
    const uint8_t* end = data + size;
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const uint8_t* text_end = nul ? nul : end;
    if (static_cast<size_t>(text_end - data) > kMaxText)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(text_end - data));
    if (RuleGroups(text) > kMaxRuleGroups)
        return 0;
    Options options;
    if (!options.Parse(text.c_str(), true))
        return 0;
    DTClassifier classifier;
    if (!classifier.Reload(&options))
        return 0;
    LinearModel model;
    if (!model.Load(&options))
        abort();  // every rule the classifier loaded loads alone too

    const uint8_t* p = nul ? nul + 1 : end;
    while (end - p >= 2) {
        size_t length = p[0];
        uint8_t attributes = p[1];
        p += 2;
        if (length > static_cast<size_t>(end - p))
            length = static_cast<size_t>(end - p);
        MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
        memcpy(buf->AddTrailer(static_cast<uint32_t>(length)), p, length);
        p += length;
        buf->m_dist_key = attributes & 0x0F;
        buf->m_carrier_id = attributes >> 6;
        const bool ipv6 = length > 4 && (buf->Data()[4] >> 4) == 6;
        int tree_carrier = 0, model_carrier = 0;
        const ServiceLevel* expected = model.Classify(classifier, buf, &model_carrier);
        const ServiceLevel* got = classifier.Classify(buf, &tree_carrier);
        if (!ipv6 && (got != expected || (got && tree_carrier != model_carrier)))
            abort();
        MssgBuf::Release(buf, "fuzz");
    }
    return 0;
}
