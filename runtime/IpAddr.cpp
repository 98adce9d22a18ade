#include "runtime/IpAddr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/AddressText.h"

namespace Corvane {

IpAddr::IpAddr(const uint8_t* copy)
{
    memcpy(m_bytes, copy, sizeof m_bytes);
}

void IpAddr::CopyTo(uint8_t* destination) const
{
    memcpy(destination, m_bytes, sizeof m_bytes);
}

string IpAddr::ToString() const
{
    return IpAddrToString(Value());
}

string IpAddrPortToString(const IpAddr& address, uint16_t port)
{
    uint32_t a = address.Value();
    return string::Format("%u.%u.%u.%u;%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                          static_cast<unsigned>(port));
}

bool ParseIpPort(const char* text, uint32_t* address, uint16_t* port)
{
    if (!text || !address || !port)
        return false;
    const char* p = text;
    uint32_t a;
    if (!ScanDottedQuad(&a, &p))
        return false;
    long value = 0;
    if (*p == ';') {
        const char* digits = p + 1;
        char* end = nullptr;
        errno = 0;
        value = strtol(digits, &end, 0);
        if (end == digits || errno == ERANGE || value < 0 || value > 0xFFFF)
            return false;
    } else if (*p != '\0') {
        return false;
    }
    *address = a;
    *port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace Corvane
