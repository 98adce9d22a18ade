#include "config/PVDID.h"

namespace Corvane {

namespace {

// Model 1025 (unknown) as the encoding uses it.
int EncodedModel(int model, int serial)
{
    if (model == PVVerUnknown)
        return (serial == 0 || serial > 3000) ? 1 : 0;
    return model;
}

struct ModelName {
    int model;
    const char* name;
};

// The models that have a name, in ascending order.
const ModelName kModelNames[] = {
    {0, "M0"},     {1, "M1"},     {18, "M18"},   {19, "M19"},   {20, "M20"},   {21, "M21"},
    {22, "M22"},   {23, "M23"},   {24, "M24"},   {25, "M25"},   {26, "M26"},   {27, "M27"},
    {28, "M28"},   {29, "M29"},   {30, "M30"},   {31, "M31"},   {32, "M32"},   {33, "M33"},
    {34, "M34"},   {35, "M35"},   {36, "M36"},   {37, "M37"},   {38, "M38"},   {39, "M39"},
    {40, "M40"},   {99, "M99"},   {100, "M100"}, {101, "M101"}, {102, "M102"}, {103, "M103"},
    {104, "M104"}, {105, "M105"}, {128, "M128"}, {129, "M129"}, {132, "M132"}, {133, "M133"},
    {134, "M134"}, {135, "M135"}, {140, "M140"}, {141, "M141"}, {145, "M145"}, {146, "M146"},
    {1024, "PP"},
};

// The process-wide identifier of this unit.
PVDID s_device_did;

}  // namespace

PVDID::PVDID() : m_model(PVVerUnknown), m_serial(0), m_did(0) {}

PVDID::PVDID(uint32_t did) : PVDID()
{
    setDID(did);
}

PVDID::PVDID(int serial, int model) : PVDID()
{
    Store(EncodedModel(model, serial), serial);
}

PVDID::~PVDID() = default;

void PVDID::Store(int model, int serial)
{
    m_model = static_cast<EPlovarinVersionType>(model);
    m_serial = serial;
    m_did = toDID(model, serial);
}

void PVDID::setDID(uint32_t did)
{
    int model, serial;
    fromDID(did, model, serial);
    Store(model, serial);
}

void PVDID::assignDID(uint32_t did)
{
    int model, serial;
    fromDID(did, model, serial);
    m_model = static_cast<EPlovarinVersionType>(model);
    m_serial = serial;
    m_did = did;
}

uint32_t PVDID::toDID(int model, int serial)
{
    model = EncodedModel(model, serial);
    const uint32_t s = static_cast<uint32_t>(serial);
    if (model == PVVerProtocolProcessor || model <= 127)
        return (static_cast<uint32_t>(model) << 18) | (s & 0x3ffff);
    return ((static_cast<uint32_t>(model - 126) & 0xff) << 24) | (s & 0xffffff);
}

void PVDID::fromDID(uint32_t did, int& model, int& serial)
{
    if (did < 0x2000000 || (did >> 18) == PVVerProtocolProcessor) {
        // Below 0x2000000, or 1024 in bits 31-18: bit 31 is clear, so the shift is the
        // arithmetic one as well.
        model = static_cast<int>(did >> 18);
        serial = static_cast<int>(did & 0x3ffff);
    } else {
        model = static_cast<int8_t>(static_cast<uint8_t>(did >> 24)) + 126;
        serial = static_cast<int>(did & 0xffffff);
    }
}

int PVDID::modelFromDID(uint32_t did)
{
    int model, serial;
    fromDID(did, model, serial);
    return model;
}

int PVDID::FamilyOfModel(int model)
{
    switch (model) {
    case 100:
    case 101:
    case 102:
    case 134:
    case 135:
        return 2;
    case 103:
    case 104:
    case 105:
    case 129:
    case 132:
        return 1;
    case 128:
    case 133:
        return 4;
    case 146:
        return 6;
    default:
        return 0;
    }
}

const char* PVDID::NameOfModel(int model)
{
    size_t lo = 0, hi = sizeof(kModelNames) / sizeof(kModelNames[0]);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kModelNames[mid].model < model)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < sizeof(kModelNames) / sizeof(kModelNames[0]) && kModelNames[lo].model == model)
        return kModelNames[lo].name;
    return "";
}

string PVDID::getModelName() const
{
    const char* name = NameOfModel(m_model);
    return name[0] ? string(name, false) : string();
}

void PVDID::toString(string& out) const
{
    out = string::Format("%s.%d", NameOfModel(m_model), static_cast<int>(m_serial));
}

PVDID GetDeviceDID()
{
    return s_device_did;
}

uint32_t GetDeviceDIDNumber()
{
    return s_device_did.getDID();
}

void SetDeviceDID(const PVDID& did)
{
    s_device_did = did;
}

}  // namespace Corvane
