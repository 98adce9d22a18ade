// SocketAddr: the one socket-address value of the program. Every socket is configured with
// an address written as text, parsed into a SocketAddr and handed to the system as a
// family-sized sockaddr. The text forms are those of the options, the log and the console:
//
//   INET;<dotted IPv4 address>;<port>     (INET;127.0.0.1;23; the ";port" part may be left out)
//   INET6;<IPv6 address>;<port>           (INET6;::1;2494)
//   UNIX;<path>                           (UNIX;/var/run/corvane/gps)
//
// A SocketAddr is empty (family 0, length 0, no buffer) or holds a heap sockaddr of exactly
// its family's size: sockaddr_un, sockaddr_in or sockaddr_in6. Ports and IPv4 addresses are
// kept in the sockaddr in network order and taken and given here as plain numbers (an IPv4
// address with its first octet in the most significant byte).
//
// Parsing never logs (callers log the text that failed); a text that does not parse leaves
// the address empty. The multicast operations log their failures with Print.
#pragma once

#include <cstdint>
#include <sys/socket.h>

#include "runtime/String.h"

namespace Corvane {

class SocketAddr {
public:
    // Empty.
    SocketAddr();
    // A zero-filled address of the family (AF_UNIX, AF_INET or AF_INET6); empty for any other.
    explicit SocketAddr(int family);
    SocketAddr(const SocketAddr& other);
    // A copy of a raw sockaddr of a known family (its family's size is read); empty for a
    // null pointer, family 0 or an unknown family. With a port: the port is stored for INET
    // and INET6; any other family gives an empty address.
    explicit SocketAddr(const sockaddr* address);
    SocketAddr(const sockaddr* address, uint16_t port);
    // Parse (text); empty when it fails.
    explicit SocketAddr(const char* text);
    virtual ~SocketAddr();

    // Copies the other address, reusing the buffer when the family is the same. Assigning an
    // empty address changes nothing.
    SocketAddr& operator=(const SocketAddr& other);
    // As assignment, but false (and no change) when the other is empty.
    bool Set(const SocketAddr& other);
    // From a raw sockaddr: false for a null pointer; false with the address made empty for
    // family 0 or an unknown family.
    bool Set(const sockaddr* address);
    // The same, then the port: false (the address left as copied) unless INET or INET6.
    bool Set(const sockaddr* address, uint16_t port);
    bool Set(const SocketAddr& other, uint16_t port);
    // Frees the buffer: empty.
    void Clear();
    // True at once when the family is the held one; otherwise a zero-filled buffer of the
    // new family. An unknown family leaves the address empty and gives false.
    bool SetFamily(int family);

    // Sets the address from its text form. A family that differs from the held one gets a
    // fresh buffer; the same family keeps its buffer, so INET6 flow information and scope
    // survive. Rules of the forms:
    //   INET:  ParseIpPort (runtime/IpAddr.h): four numbers of 0 to 255, then nothing
    //          (port 0) or ";" and a port in strtol base-0 form (0x50 is 80) below 65536;
    //   INET6: an inet_pton address, ";" and a decimal port of 0 to 65535 with nothing
    //          behind it;
    //   UNIX:  a path of 1 to 107 characters.
    // False, and the address empty, when the text does not parse.
    bool Parse(const char* text);
    // AF_INET for a text beginning "INET;", AF_INET6 for "INET6;", AF_UNIX for "UNIX;",
    // 0 otherwise (case-sensitive); on success *text moves behind the prefix.
    static int ParseFamily(const char** text);
    static bool IsAddressText(const char* text);

    // "INET;%s;%u", "INET6;%s;%u", "UNIX;%s", or "" when empty.
    string ToString() const;
    // The same with port in place of the held port (INET and INET6).
    string ToString(uint16_t port) const;
    // A raw sockaddr formatted the same way ("" for null or an unknown family).
    static string ToString(const sockaddr* address);
    static string ToString(const sockaddr* address, uint16_t port);
    // "INET;%s", "INET6;%s", "UNIX;%s" or "".
    string ToStringNoPort() const;
    // The IPv4 or IPv6 address alone; "" for other families.
    string HostText() const;
    // Parses an address text and gives its address part: the dotted address, the IPv6 text
    // or the UNIX path. False (out unchanged) when the text does not parse.
    static bool HostTextOf(const char* text, string* out);
    // "INET;<dotted address>;<port>".
    static string MakeInet(uint32_t address, uint16_t port);
    // "INET;%s;%u" or "INET6;%s;%u" with the host text as given, chosen by the family
    // getaddrinfo finds for it without any name lookup; "" when the host is not numeric.
    static string FromNumericHost(const char* host, uint16_t port);
    // "INET;127.0.0.1;%u" and "INET6;::;%u".
    static string LoopbackText(uint16_t port);
    static string AnyInet6Text(uint16_t port);

    // AF_UNIX, AF_INET, AF_INET6, or 0 when empty.
    int GetFamily() const;
    // Makes the address INET (zeroed apart from the family) with address and port; false
    // only when memory runs out.
    bool SetInet(uint32_t address, uint16_t port);
    // False unless INET.
    bool GetInet(uint32_t* address, uint16_t* port) const;
    // The INET address; 0xFFFFFFFF for any other family.
    uint32_t GetInetAddress() const;
    // The port of INET and INET6, else 0; SetPort does nothing for other families.
    uint16_t GetPort() const;
    void SetPort(uint16_t port);

    // The same length and the same sockaddr bytes; two empty addresses are equal.
    bool operator==(const SocketAddr& other) const;
    bool operator!=(const SocketAddr& other) const { return !(*this == other); }

    // INET in 224.0.0.0/4, or INET6 beginning with 0xff.
    bool IsMulticast() const;
    // INET exactly 127.0.0.1; INET6 exactly ::1 or ::ffff:127.0.0.1.
    bool IsLoopback() const;
    // The network interface whose IPv4 address is this INET address, or "".
    string InterfaceName() const;

    // Joins this INET group on the socket descriptor: on the named interface (an unknown
    // name is logged and the kernel chooses), then also makes it the transmit interface;
    // with an empty name on every interface of the system (true when one join worked).
    // errno tells the last failure. False at once for any family but INET.
    bool JoinMulticastGroup(int descriptor, const string& interface) const;
    // Makes the named interface (the system's default for an empty name) the socket's
    // multicast transmit interface. INET only.
    bool SetMulticastTransmitInterface(int descriptor, const string& interface) const;

    // The sockaddr and its length for bind, connect and sendto (null and 0 when empty).
    const sockaddr* GetSockAddr() const { return m_address; }
    sockaddr* GetSockAddr() { return m_address; }
    socklen_t GetLength() const { return static_cast<socklen_t>(m_length); }
    bool IsEmpty() const { return m_length == 0; }

    // The size of a family's sockaddr; 0 for an unknown family.
    static int FamilySize(int family);

private:
    // SetPort for INET and INET6; false for every other family.
    bool SetInetPort(uint16_t port);
    // Copies length bytes of the family into the buffer (reallocating for another family).
    bool CopyFrom(int family, const void* bytes);

    int m_length;         // size of *m_address; 0 when empty
    sockaddr* m_address;  // MemCalloc'ed, of the family's size; null when empty
};

}  // namespace Corvane
