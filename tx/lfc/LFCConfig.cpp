#include "tx/lfc/LFCConfig.h"

namespace Corvane {
namespace {

constexpr uint32_t kZentaValid = 0x80000000u;
constexpr uint32_t kZentaCount = 0x3FFFFFFFu;
constexpr uint32_t kPellamValid = 0x8000u;
constexpr uint32_t kPellamMsw = 0x3FFFu;
constexpr uint32_t kLsw = 0xFFFFu;

}  // namespace

bool LFCConfig::StartFllMeasurement()
{
    return ProcEntry("fast-fll/fast-fll-measure-en").Set(m_path, 1);
}

bool LFCConfig::Read(const char* name, uint32_t* value) const
{
    *value = 0;
    return ProcEntry(name).Get(m_path, value);
}

bool ZentaLFCConfig::ReadCount(const char* name, uint32_t* count) const
{
    *count = 0;
    uint32_t raw = 0;
    if (!Read(name, &raw) || !(raw & kZentaValid))
        return false;
    *count = raw & kZentaCount;
    return true;
}

bool ZentaLFCConfig::ReadRefCount(uint32_t* count)
{
    return ReadCount("fast-fll/fast-fll-ref-count", count);
}

bool ZentaLFCConfig::ReadFroCount(uint32_t* count)
{
    return ReadCount("fast-fll/fast-fll-fro-count", count);
}

bool PellamLFCConfig::ReadCount(const char* msw_name, const char* lsw_name, uint32_t* count) const
{
    *count = 0;
    uint32_t msw = 0;
    uint32_t lsw = 0;
    if (!Read(msw_name, &msw) || !(msw & kPellamValid) || !Read(lsw_name, &lsw))
        return false;
    *count = (msw & kPellamMsw) << 16 | (lsw & kLsw);
    return true;
}

bool PellamLFCConfig::ReadRefCount(uint32_t* count)
{
    return ReadCount("fast-fll/fast-fll-ref-msw", "fast-fll/fast-fll-ref-lsw", count);
}

bool PellamLFCConfig::ReadFroCount(uint32_t* count)
{
    return ReadCount("fast-fll/fast-fll-fro-msw", "fast-fll/fast-fll-fro-lsw", count);
}

bool OstroLFCConfig::ReadCount(const char* valid_name, const char* msw_name, const char* lsw_name,
                               uint32_t* count) const
{
    *count = 0;
    uint32_t valid = 0;
    uint32_t msw = 0;
    uint32_t lsw = 0;
    if (!Read(valid_name, &valid) || valid == 0 || !Read(msw_name, &msw) || !Read(lsw_name, &lsw))
        return false;
    *count = msw << 16 | (lsw & kLsw);
    return true;
}

bool OstroLFCConfig::ReadRefCount(uint32_t* count)
{
    return ReadCount("fast-fll/fast-fll-ref-msw-valid", "fast-fll/fast-fll-ref-msw",
                     "fast-fll/fast-fll-ref-lsw", count);
}

bool OstroLFCConfig::ReadFroCount(uint32_t* count)
{
    if (m_ref_frequency == kTenMhz)
        return ReadCount("fast-fll/fast-fll-fro-msw-valid", "fast-fll/fast-fll-fro-msw-meas-cnt",
                         "fast-fll/fast-fll-fro-lsw", count);
    return ReadCount("50m-fro/msw-valid", "50m-fro/msw-meas-cnt", "50m-fro/lsw", count);
}

}  // namespace Corvane
