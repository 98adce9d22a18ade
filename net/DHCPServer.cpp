// The per-VLAN DHCP server and relay agent: configuration, message handling, leases and the
// background ARP probing of the managed addresses.
#include "net/DHCPServer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/Options.h"
#include "console/Manager.h"
#include "messages/MssgBuf.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/Clock.h"
#include "runtime/Hash.h"
#include "runtime/NumberParse.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

int g_dhcp_debug_level = -1;

constexpr char kOwnerMessageRx[] = "DHCP message rx";
constexpr char kOwnerResponse[] = "DHCP Resp";
constexpr char kOwnerSendFailed[] = "Failed to send response";

const char kStatusDisabled[] = "DHCPServer disabled";

// Indexes of the parameter table.
enum Param {
    kParamMode,
    kParamRelayTo,
    kParamLeaseSeconds,
    kParamLeaseRange,
    kParamDns1,
    kParamDns2,
    kParamGateway,
    kParamAddressOfServer,
    kParamServerHostname,
    kParamBootFilename,
    kParamTftpServerName,
    kParamOption150,
};

const ParamDefinition kParamDefinitions[DHCPServer::kParamCount] = {
    {"dhcp_mode", ParamValue::Integer(0)},
    {"dhcp_relayto", ParamValue("Invalid IP")},
    {"dhcp_lease_seconds", ParamValue::Integer(43200)},
    {"dhcp_lease_range", ParamValue("Invalid Range")},
    {"dhcp_dns_server_ip", ParamValue("Invalid IP")},
    {"dhcp_dns_server2_ip", ParamValue("Invalid IP")},
    {"dhcp_gateway_ip", ParamValue("Invalid IP")},
    {"dhcp_address_of_server", ParamValue("Invalid Ip")},
    {"dhcp_server_hostname", ParamValue("")},
    {"dhcp_boot_filename", ParamValue("")},
    {"dhcp_tftp_server_name", ParamValue("")},
    {"dhcp_option_150", ParamValue("Invalid Ip")},
};

int64_t NowUs()
{
    struct timeval now = {0, 0};
    CurrentClock().Read(&now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Milliseconds from now to a deadline, at least 1 (a timer of 0 ms would spin).
uint32_t DelayMs(int64_t now, int64_t deadline)
{
    const int64_t ms = (deadline - now) / 1000;
    if (ms < 1)
        return 1;
    if (ms > DHCPServer::kIdleTimerMs)
        return DHCPServer::kIdleTimerMs;
    return static_cast<uint32_t>(ms);
}

const char* MacText(const uint8_t* mac)
{
    static char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return text;
}

const char* ParamText(const ParamSet& params, unsigned index)
{
    const ParamValue* value = params.GetValue(index);
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

IpAddr ParseAddressOrZero(const char* text)
{
    uint32_t value = 0;
    return ParseDottedQuad(text, &value) ? IpAddr(value) : IpAddr(0u);
}

void CopyField(uint8_t* field, uint32_t size, const char* text)
{
    const size_t n = strlen(text);
    memcpy(field, text, n < size ? n : size);
}

}  // namespace

int GetDhcpDebugLevel()
{
    return g_dhcp_debug_level;
}

void SetDhcpDebugLevel(int level)
{
    g_dhcp_debug_level = level;
}

void DhcpDebug(int threshold, const char* fmt, ...)
{
    if (g_dhcp_debug_level < threshold)
        return;
    va_list args;
    va_start(args, fmt);
    Console::VPrint(fmt, args);
    va_end(args);
}

uint32_t DHCPServer::OLI::Hash(const OLI& entry)
{
    return HashBytes(entry.key, sizeof entry.key);
}

bool DHCPServer::OLI::operator==(const OLI& other) const
{
    return memcmp(key, other.key, sizeof key) == 0;
}

const char* DHCPServer::OriginName(int origin)
{
    switch (origin) {
    case kAllocated:
        return "ALLOCATED";
    case kAutoDetected:
        return "AUTO_DETECTED";
    default:
        return "INVALID/ERROR!!!";
    }
}

DHCPServer::DHCPServer(uint16_t vlan_id, ARP::Interface* arp, VLAN::Interface* vlans)
    : Protocol("DHCPServer"), Timer::Oneshot("dhcp"), m_lock("DHCP sema"), m_state(kDisabled),
      m_arp(arp), m_vlans(vlans), m_vlan_id(vlan_id), m_status(kStatusDisabled),
      m_params(kParamCount, m_values, kParamDefinitions)
{
    m_params.Reset();
}

DHCPServer::~DHCPServer()
{
    Deactivate();
    m_lease_index.Clear();
}

bool DHCPServer::IsServer() const
{
    return m_params.GetWord(kParamMode) == kModeServer;
}

bool DHCPServer::IsRelay() const
{
    return m_params.GetWord(kParamMode) == kModeRelay;
}

// --- Enable and Disable ---------------------------------------------------------------------

void DHCPServer::ClearConfiguration()
{
    m_extensions.Clear();
    m_extension_addresses.Clear();
    m_relay_ranges.Clear();
    m_relay_targets.Clear();
    m_managed.Clear();
}

bool DHCPServer::Fail(const string& status)
{
    m_state = kFailed;
    m_status = status;
    PrintLevel(0, "%s\n", m_status.Text());
    return false;
}

bool DHCPServer::Enable(const Group* group)
{
    ClearConfiguration();
    m_params.Reset();
    m_params.Load(group);
    m_own_address = m_vlans ? m_vlans->GetAddress(m_vlan_id) : IpAddr(0u);
    m_netmask = m_vlans ? m_vlans->GetNetmask(m_vlan_id) : IpAddr(0u);

    const long mode = m_params.GetWord(kParamMode);
    if (mode == kModeServer)
        return EnableServer(group);
    if (mode == kModeRelay)
        return EnableRelay();
    return Fail(string::Format("Unknown DHCP mode %d", static_cast<int>(mode)));
}

void DHCPServer::ReadExtensions(const Group* group)
{
    char key[32];
    for (int i = 1; i <= kMaxExtensions; ++i) {
        snprintf(key, sizeof key, "dhcp_opt_code_%d", i);
        const char* code = group ? group->GetValue(key) : nullptr;
        if (!code)
            break;
        dhcp_extensions extension;
        const char* cursor = code;
        extension.code = 0;
        ParseDecimalAt(&cursor, &extension.code);
        snprintf(key, sizeof key, "dhcp_opt_type_%d", i);
        const char* type = group->GetValue(key);
        extension.type = string(type ? type : "");
        snprintf(key, sizeof key, "dhcp_opt_data_%d", i);
        const char* data = group->GetValue(key);
        extension.data = string(data ? data : "");
        if (strcmp(extension.type.Text(), "ipv4_address") == 0)
            IpRangeList::Parse(m_extension_addresses, extension.data.Text());
        m_extensions.AddTail(extension);
    }
}

bool DHCPServer::EnableServer(const Group* group)
{
    if (!IsActive()) {
        Start(kFirstTimerMs);
        DhcpDebug(3, "DHCP timer started %dms\n", static_cast<int>(kFirstTimerMs));
    }
    ReadExtensions(group);

    const char* range = group ? group->GetValue("dhcp_lease_range") : nullptr;
    if (range) {
        if (!IpRangeList::Parse(m_managed, range))
            return Fail(string::Format("DHCP INIT: Invalid Lease Range: \"%s\"", range));
    } else if (m_netmask.Value() == 0xFFFFFFFFu) {
        return Fail(string("Lease range can not be made from host netmask\n"));
    } else {
        const uint32_t own = m_own_address.Value();
        const uint32_t mask = m_netmask.Value();
        IpRangeList::AddRange(m_managed,
                              range_t<IpAddr>{IpAddr((own & mask) + 1), IpAddr((own | ~mask) - 1)});
    }

    uint32_t dns1 = 0, dns2 = 0, gateway = 0;
    if (!ParseDottedQuad(ParamText(m_params, kParamDns1), &dns1) ||
        !ParseDottedQuad(ParamText(m_params, kParamDns2), &dns2) ||
        !ParseDottedQuad(ParamText(m_params, kParamGateway), &gateway))
        return Fail(string("DHCP: Failed to parse server parameters! (DNS/Gateway)"));
    m_dns1 = IpAddr(dns1);
    m_dns2 = IpAddr(dns2);
    m_gateway = IpAddr(gateway);
    m_option_150 = ParseAddressOrZero(ParamText(m_params, kParamOption150));
    m_next_server = ParseAddressOrZero(ParamText(m_params, kParamAddressOfServer));
    m_tftp_server_name = string(ParamText(m_params, kParamTftpServerName));

    IpRangeList::RemoveAddress(m_managed, m_own_address);
    IpRangeList::Assign(m_unscanned, m_managed);

    m_state = kOperating;
    m_status = string("DHCPServer Operating as Server");
    return true;
}

bool DHCPServer::EnableRelay()
{
    const char* targets = ParamText(m_params, kParamRelayTo);
    if (!IpRangeList::Parse(m_relay_ranges, targets))
        return Fail(string::Format("Parse to %s failed", targets));
    // Every address of the ranges in ascending order; the walk ends after 255.255.255.255.
    IpAddr next;
    uint64_t from = 0;
    while (from <= 0xFFFFFFFFull &&
           IpRangeList::NextAddress(m_relay_ranges, IpAddr(static_cast<uint32_t>(from)), &next)) {
        m_relay_targets.AddTail(RelayAddrList{next});
        from = static_cast<uint64_t>(next.Value()) + 1;
    }
    m_state = kOperating;
    m_status = string("DHCPServer Operating as Relay");
    return true;
}

void DHCPServer::Disable()
{
    Deactivate();
    DhcpDebug(3, "DHCP timer stopped\n");
    m_relay_ranges.Clear();
    m_relay_targets.Clear();
    m_unscanned.Clear();
    m_scanned.Clear();
    m_managed.Clear();
    m_extension_addresses.Clear();
    m_probing.Clear();
    m_free.Clear();
    m_occupied.Clear();
    m_extensions.Clear();
    m_lease_index.Clear();
    m_leases.Clear();
    m_state = kDisabled;
    m_status = string(kStatusDisabled);
}

// --- Protocol -------------------------------------------------------------------------------

bool DHCPServer::PushUp(MssgBuf* buf)
{
    return m_upper ? m_upper->PushUp(buf) : false;
}

bool DHCPServer::PushDown(MssgBuf* buf)
{
    DhcpDebug(6, "DHCP, PushDown\n");
    if (m_state == kOperating && buf && Intercept(buf))
        return true;
    return m_lower ? m_lower->PushDown(buf) : false;
}

bool DHCPServer::Intercept(MssgBuf* buf)
{
    Dhcp::PacketView view;
    if (!Dhcp::LocateMessage(buf->Data(), buf->m_length, Dhcp::kServerPort, &view))
        return false;
    DhcpDebug(0, "DHCP, Got a Packet\n");
    Kernel::SemaphoreHold hold(m_lock);
    if (!ParseMessage(buf, view))
        MssgBuf::Release(buf, kOwnerMessageRx);
    return true;
}

bool DHCPServer::ParseMessage(MssgBuf* buf, const Dhcp::PacketView& view)
{
    const Message message = {buf->Data() + view.message_offset, view.message_length};
    // The fixed fields and the cookie must be there before anything is read.
    if (message.length < Dhcp::kOptionsOffset) {
        m_status = string("SIZE OF MSSGBUF NOT SUFFICIENT FOR DHCP MESSAGE\n");
        return false;
    }
    if (memcmp(message.bytes + Dhcp::kCookieOffset, Dhcp::kMagicCookie, 4) != 0) {
        DhcpDebug(0, "Corrupt DHCP Packet: bad magic cookie\n");
        return false;
    }
    const uint8_t* type = nullptr;
    uint8_t type_length = 0;
    const Dhcp::OptionResult found = Dhcp::FindOption(
        message.bytes, message.length, Dhcp::kOptionMessageType, &type, &type_length);
    if (found == Dhcp::OptionResult::kTruncated)
        DhcpDebug(4, "GetOption(%d,%u): Failed to retrieve option\n", Dhcp::kOptionMessageType,
                  message.length);
    if (found != Dhcp::OptionResult::kFound || type_length < 1) {
        DhcpDebug(0, "DHCP failed to get message type.\n");
        return false;
    }
    if (IsServer()) {
        ProcessMessage(message, type[0]);
        return false;
    }
    if (IsRelay())
        return RelayMessage(buf, view, type[0]);
    return false;
}

// --- Server mode ----------------------------------------------------------------------------

void DHCPServer::ProcessMessage(const Message& request, int type)
{
    const int64_t now = NowUs();
    ProcessTimeouts(now);
    switch (type) {
    case Dhcp::kDiscover:
        DhcpDebug(3, "received a DHCPDISCOVER\n");
        SendOffer(now, request);
        break;
    case Dhcp::kRequest:
        DhcpDebug(3, "received a DHCPREQUEST\n");
        ProcessRequest(now, request);
        break;
    case Dhcp::kRelease:
        DhcpDebug(3, "received a DHCPRELEASE\n");
        ProcessRelease(now, request);
        break;
    default:
        DhcpDebug(1, "Unknown DHCP Message Type (state[0] = %02x)\n", type);
        break;
    }
}

void DHCPServer::ProcessRequest(int64_t now, const Message& request)
{
    const uint8_t* server_id =
        Dhcp::OptionWithLength(request.bytes, request.length, Dhcp::kOptionServerId, 4);
    if (server_id && IpAddr(server_id) != m_own_address) {
        DhcpDebug(0, "Rxed DHCP req, but its not really for me\n");
        DhcpDebug(3, "server requested: %s\n", IpAddr(server_id).ToString().Text());
        SendNak(request);
        return;
    }
    Dlist<OfferLease>::Node* lease = FindLease(request.bytes + Dhcp::kChaddrOffset);
    if (!lease) {
        DhcpDebug(0, "Recieved a DHCP Request, but no offer was made\n");
        SendNak(request);
        return;
    }
    const uint8_t* requested =
        Dhcp::OptionWithLength(request.bytes, request.length, Dhcp::kOptionRequestedAddress, 4);
    IpAddr address;
    if (requested) {
        address = IpAddr(requested);
        DhcpDebug(0, "Option %d found: using address %s\n", Dhcp::kOptionRequestedAddress,
                  address.ToString().Text());
    } else {
        address = IpAddr(request.bytes + Dhcp::kCiaddrOffset);
        DhcpDebug(0, "Option %d not found, using address %s\n", Dhcp::kOptionRequestedAddress,
                  address.ToString().Text());
    }
    if (address == lease->Value().address) {
        RenewLease(now, lease);
        SendAck(request, address);
        return;
    }
    DhcpDebug(0, "Recieved a DHCP Request, but offer was made for a different address\n");
    DhcpDebug(0, " asked for %s, ", address.ToString().Text());
    DhcpDebug(0, " but was offered %s\n", lease->Value().address.ToString().Text());
    TerminateLease(lease);
    SendNak(request);
}

void DHCPServer::ProcessRelease(int64_t now, const Message& request)
{
    const uint8_t* server_id =
        Dhcp::OptionWithLength(request.bytes, request.length, Dhcp::kOptionServerId, 4);
    if (!server_id) {
        DhcpDebug(0, "get option on DHCP_SERVER_ID failed!\n");
        return;
    }
    DhcpDebug(3, "server requested: %s\n", IpAddr(server_id).ToString().Text());
    if (IpAddr(server_id) != m_own_address) {
        DhcpDebug(2, "Rxed DHCP req, but its not really for me\n");
        return;
    }
    Dlist<OfferLease>::Node* lease = FindLease(request.bytes + Dhcp::kChaddrOffset);
    if (!lease) {
        DhcpDebug(0, " No lease is on record matching the release\n");
        return;
    }
    TerminateLease(lease);
    RestartTimer(now);
}

IpAddr DHCPServer::SelectAddress(int64_t now, const Message& request)
{
    const uint8_t* key = request.bytes + Dhcp::kChaddrOffset;
    if (Dlist<OfferLease>::Node* lease = FindLease(key)) {
        const IpAddr address = lease->Value().address;
        DhcpDebug(0, "Giving same address as before: %s\n", address.ToString().Text());
        if (m_arp)
            m_arp->Add(m_vlan_id, address, key);
        return address;
    }

    Dlist<AddrScan>::Node* free_entry = nullptr;
    const uint8_t* requested =
        Dhcp::OptionWithLength(request.bytes, request.length, Dhcp::kOptionRequestedAddress, 4);
    if (requested && IpRangeList::Contains(m_managed, IpAddr(requested))) {
        const IpAddr address(requested);
        if (IpRangeList::Contains(m_unscanned, address)) {
            if (StartScan(now, address, &request) && AddLease(now, address, key, kAllocated)) {
                MoveToScanned(address);
                return address;
            }
            return IpAddr(0u);
        }
        free_entry = FindScan(m_free, address);
        if (!free_entry) {
            if (Dlist<AddrScan>::Node* probe = FindScan(m_probing, address)) {
                if (probe->Value().request.empty()) {
                    probe->Value().request.assign(request.bytes, request.bytes + request.length);
                    return IpAddr(0u);
                }
            }
        }
    }
    if (!free_entry) {
        free_entry = m_free.First();
        if (!free_entry) {
            DhcpDebug(0, "No IP addresses are available!\n");
            return IpAddr(0u);
        }
    }
    const IpAddr address = free_entry->Value().address;
    if (!AddLease(now, address, key, kAllocated))
        return IpAddr(0u);
    m_free.Remove(free_entry);
    return address;
}

IpAddr DHCPServer::AnswerDestination(const Message& request, IpAddr yiaddr) const
{
    if (LoadBe16(request.bytes + Dhcp::kFlagsOffset) & Dhcp::kBroadcastFlag)
        return kIpAddrBroadcast;
    const IpAddr ciaddr(request.bytes + Dhcp::kCiaddrOffset);
    if (ciaddr.Value() != 0)
        return ciaddr;
    return yiaddr;
}

MssgBuf* DHCPServer::NewAnswer(const Message& request, IpAddr destination)
{
    MssgBuf* buf = MssgBuf::Allocate(kOwnerResponse, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    // Link prefix, IPv4 header, UDP header, message: each must fit behind the last.
    const uint32_t parts[] = {Dhcp::kLinkPrefixLength, Dhcp::kUdpOffset - Dhcp::kIpOffset,
                              Dhcp::kMessageOffset - Dhcp::kUdpOffset, Dhcp::kMessageSize};
    for (uint32_t part : parts) {
        if (!buf->AddTrailer(part)) {
            MssgBuf::Release(buf, "error dhcp");
            return nullptr;
        }
    }
    buf->m_vlan = m_vlan_id;
    uint8_t* packet = buf->Data();
    Dhcp::WriteAnswerHeaders(packet, m_vlan_id, m_own_address, destination);
    uint8_t* message = packet + Dhcp::kMessageOffset;
    memset(message, 0, Dhcp::kMessageSize);
    message[Dhcp::kOpOffset] = Dhcp::kBootReply;
    message[Dhcp::kHtypeOffset] = 1;
    message[Dhcp::kHlenOffset] = 6;
    memcpy(message + Dhcp::kXidOffset, request.bytes + Dhcp::kXidOffset, 4);
    memcpy(message + Dhcp::kChaddrOffset, request.bytes + Dhcp::kChaddrOffset, Dhcp::kChaddrLength);
    CopyField(message + Dhcp::kSnameOffset, Dhcp::kSnameLength,
              ParamText(m_params, kParamServerHostname));
    CopyField(message + Dhcp::kFileOffset, Dhcp::kFileLength,
              ParamText(m_params, kParamBootFilename));
    memcpy(message + Dhcp::kCookieOffset, Dhcp::kMagicCookie, 4);
    return buf;
}

void DHCPServer::WriteGrantOptions(Dhcp::OptionWriter& options, const Message& request,
                                   uint8_t type)
{
    options.AddByte(Dhcp::kOptionMessageType, type);
    options.AddAddress(Dhcp::kOptionServerId, m_own_address);
    options.AddWord(Dhcp::kOptionLeaseTime,
                    static_cast<uint32_t>(m_params.GetWord(kParamLeaseSeconds)));
    options.AddAddress(Dhcp::kOptionSubnetMask, m_netmask);
    options.AddAddress(Dhcp::kOptionRouter, m_gateway);
    uint8_t dns[8];
    m_dns1.CopyTo(dns);
    m_dns2.CopyTo(dns + 4);
    options.Add(Dhcp::kOptionDnsServers, dns, sizeof dns);
    WriteRequestedOptions(options, request);
    WriteExtensions(options);
}

void DHCPServer::WriteRequestedOptions(Dhcp::OptionWriter& options, const Message& request)
{
    const uint8_t* list = nullptr;
    uint8_t count = 0;
    if (Dhcp::FindOption(request.bytes, request.length, Dhcp::kOptionParameterList, &list,
                         &count) != Dhcp::OptionResult::kFound)
        return;
    DhcpDebug(0, "Option DHCP_PARAMETER_LIST (0x37) requested:\n");
    for (uint8_t i = 0; i < count; ++i) {
        if (list[i] == Dhcp::kOptionTftpServerName) {
            const int n = m_tftp_server_name.Length();
            if (n > 0 && n <= 255 &&
                options.Add(Dhcp::kOptionTftpServerName,
                            reinterpret_cast<const uint8_t*>(m_tftp_server_name.Text()),
                            static_cast<uint32_t>(n)))
                DhcpDebug(0, "   Option DHCP_TFTP_SERVER_NAME (0x42) added to response\n");
        } else if (list[i] == Dhcp::kOptionTftpServerAddress) {
            if (options.AddAddress(Dhcp::kOptionTftpServerAddress, m_option_150))
                DhcpDebug(0, "   Option DHCP_TFTP_SERVER_ADDR (0x96) added to response\n");
        }
    }
}

void DHCPServer::WriteExtensions(Dhcp::OptionWriter& options)
{
    uint8_t value[256];
    for (const dhcp_extensions& extension : m_extensions) {
        if (extension.code < 1 || extension.code > 255)
            continue;
        const uint8_t code = static_cast<uint8_t>(extension.code);
        if (code == Dhcp::kOptionEnd) {
            options.AddEnd();
            continue;
        }
        const char* type = extension.type.Text();
        const char* data = extension.data.Text();
        uint32_t length = 0;
        bool fits = true;
        if (strcmp(type, "ipv4_address") == 0) {
            IpRangeList addresses;
            IpRangeList::Parse(addresses, data);
            IpAddr next;
            uint64_t from = 0;
            // Address by address, ending after 255.255.255.255 or once past 255 bytes.
            while (
                from <= 0xFFFFFFFFull &&
                IpRangeList::NextAddress(addresses, IpAddr(static_cast<uint32_t>(from)), &next)) {
                if (length + 4 > 255) {
                    fits = false;
                    break;
                }
                next.CopyTo(value + length);
                length += 4;
                from = static_cast<uint64_t>(next.Value()) + 1;
            }
        } else if (strcmp(type, "string") == 0) {
            length = static_cast<uint32_t>(extension.data.Length());
            fits = length <= 255;
            if (fits)
                memcpy(value, data, length);
        } else if (strcmp(type, "hex_binary") == 0) {
            const size_t digits = strlen(data);
            fits = (digits + 1) / 2 <= 255;
            if (fits)
                length = static_cast<uint32_t>(HexToBytes(value, data) - value);
        } else {
            continue;
        }
        if (fits)
            options.Add(code, value, length);
    }
}

bool DHCPServer::SendUp(MssgBuf* buf)
{
    if (PushUp(buf))
        return true;
    DhcpDebug(0, "Failed to send response!!!!: SendUp() returned false\n");
    MssgBuf::Release(buf, kOwnerSendFailed);
    return false;
}

void DHCPServer::SendOffer(int64_t now, const Message& request)
{
    const IpAddr yiaddr = SelectAddress(now, request);
    if (yiaddr.Value() == 0) {
        DhcpDebug(1, "OFFER abandoned -- no IP addresses\n");
        return;
    }
    const IpAddr destination = AnswerDestination(request, yiaddr);
    MssgBuf* buf = NewAnswer(request, destination);
    if (!buf) {
        DhcpDebug(1, "Failed to allocate DHCP response buffer\n");
        return;
    }
    uint8_t* message = buf->Data() + Dhcp::kMessageOffset;
    yiaddr.CopyTo(message + Dhcp::kYiaddrOffset);
    m_next_server.CopyTo(message + Dhcp::kSiaddrOffset);
    Dhcp::OptionWriter options(message);
    WriteGrantOptions(options, request, Dhcp::kOffer);
    options.Finish();
    DhcpDebug(1, "Sending Offer to %s\n", destination.ToString().Text());
    Dhcp::SetChecksums(buf->Data());
    SendUp(buf);
}

void DHCPServer::SendAck(const Message& request, IpAddr address)
{
    MssgBuf* buf = NewAnswer(request, AnswerDestination(request, address));
    if (!buf) {
        DhcpDebug(1, "Failed to allocate DHCP response buffer\n");
        return;
    }
    uint8_t* message = buf->Data() + Dhcp::kMessageOffset;
    memcpy(message + Dhcp::kCiaddrOffset, request.bytes + Dhcp::kCiaddrOffset, 4);
    address.CopyTo(message + Dhcp::kYiaddrOffset);
    m_next_server.CopyTo(message + Dhcp::kSiaddrOffset);
    Dhcp::OptionWriter options(message);
    WriteGrantOptions(options, request, Dhcp::kAck);
    options.Finish();
    DhcpDebug(1, "Sending ACK\n");
    Dhcp::SetChecksums(buf->Data());
    SendUp(buf);
}

void DHCPServer::SendNak(const Message& request)
{
    MssgBuf* buf = NewAnswer(request, kIpAddrBroadcast);
    if (!buf) {
        DhcpDebug(1, "Failed to allocate DHCP response buffer\n");
        return;
    }
    uint8_t* message = buf->Data() + Dhcp::kMessageOffset;
    memcpy(message + Dhcp::kCiaddrOffset, request.bytes + Dhcp::kCiaddrOffset, 4);
    Dhcp::OptionWriter options(message);
    options.AddByte(Dhcp::kOptionMessageType, Dhcp::kNak);
    options.AddAddress(Dhcp::kOptionServerId, m_own_address);
    options.Finish();
    DhcpDebug(1, "Sending NAK\n");
    Dhcp::SetChecksums(buf->Data());
    SendUp(buf);
}

// --- Leases ---------------------------------------------------------------------------------

Dlist<DHCPServer::OfferLease>::Node* DHCPServer::FindLease(const uint8_t* key)
{
    OLI probe;
    memcpy(probe.key, key, sizeof probe.key);
    probe.lease = nullptr;
    OLI* entry = m_lease_index.Find(probe);
    return entry ? entry->lease : nullptr;
}

bool DHCPServer::AddLease(int64_t now, IpAddr address, const uint8_t* key, int origin)
{
    if (FindLease(key))
        return false;
    for (const OfferLease& lease : m_leases)
        if (memcmp(lease.key, key, Dhcp::kChaddrLength) == 0)
            return false;
    OfferLease record;
    memcpy(record.key, key, sizeof record.key);
    record.address = address;
    record.expiry_us = now + static_cast<int64_t>(m_params.GetWord(kParamLeaseSeconds)) * 1000000;
    record.origin = origin;
    Dlist<OfferLease>::Node* node = m_leases.AddTail(record);
    if (!node)
        return false;
    OLI entry;
    memcpy(entry.key, key, sizeof entry.key);
    entry.lease = node;
    if (!m_lease_index.Insert(entry)) {
        m_leases.Remove(node);
        return false;
    }
    if (m_arp)
        m_arp->Add(m_vlan_id, address, key);
    DhcpDebug(1, "Allocating address %s\n", address.ToString().Text());
    return true;
}

void DHCPServer::RenewLease(int64_t now, Dlist<OfferLease>::Node* lease)
{
    OfferLease& record = lease->Value();
    DhcpDebug(1, "Renewing lease of address %s\n", record.address.ToString().Text());
    if (m_arp)
        m_arp->Add(m_vlan_id, record.address, record.key);
    record.expiry_us = now + static_cast<int64_t>(m_params.GetWord(kParamLeaseSeconds)) * 1000000;
    m_leases.LinkTail(lease);
}

void DHCPServer::TerminateLease(Dlist<OfferLease>::Node* lease)
{
    OfferLease& record = lease->Value();
    DhcpDebug(2, "DHCP: Lease of %s to %s terminated.\n", record.address.ToString().Text(),
              MacText(record.key));
    OLI probe;
    memcpy(probe.key, record.key, sizeof probe.key);
    m_lease_index.Remove(probe);
    MoveToUnscanned(record.address);
    m_leases.Remove(lease);
}

// --- Scanning -------------------------------------------------------------------------------

void DHCPServer::MoveToScanned(IpAddr address)
{
    IpRangeList::RemoveAddress(m_unscanned, address);
    IpRangeList::AddAddress(m_scanned, address);
}

void DHCPServer::MoveToUnscanned(IpAddr address)
{
    IpRangeList::RemoveAddress(m_scanned, address);
    IpRangeList::AddAddress(m_unscanned, address);
}

Dlist<DHCPServer::AddrScan>::Node* DHCPServer::FindScan(const Dlist<AddrScan>& list, IpAddr address)
{
    for (Dlist<AddrScan>::Node* node = list.First(); node; node = list.Next(node))
        if (node->Value().address == address)
            return node;
    return nullptr;
}

bool DHCPServer::StartScan(int64_t now, IpAddr address, const Message* request)
{
    if (IpRangeList::Contains(m_scanned, address) || !IpRangeList::Contains(m_unscanned, address)) {
        DhcpDebug(1, "DHCP: Cannot Scan address:  %s\n  This adress is either taken or unmanaged\n",
                  address.ToString().Text());
        return false;
    }
    uint8_t mac[ARP::kMacLength];
    if (m_arp && m_arp->Lookup(m_vlan_id, address, mac)) {
        DhcpDebug(3, "DHCP: Arp found used addr:  %s\n", address.ToString().Text());
        if (request && memcmp(request->bytes + Dhcp::kChaddrOffset, mac, ARP::kMacLength) == 0)
            return true;
        RecordUsedAddress(now, address, mac);
        return false;
    }
    MoveToScanned(address);
    AddrScan probe;
    probe.address = address;
    if (request) {
        probe.deadline_us = now + kProbeWithRequestUs;
        probe.request.assign(request->bytes, request->bytes + request->length);
    } else {
        probe.deadline_us = now + kProbeUs;
    }
    m_probing.AddTail(probe);
    DhcpDebug(3, "DHCP Scanning for IP %s\n", address.ToString().Text());
    return false;
}

void DHCPServer::RecordUsedAddress(int64_t now, IpAddr address, const uint8_t* mac)
{
    uint8_t key[Dhcp::kChaddrLength] = {0};
    memcpy(key, mac, ARP::kMacLength);
    if (!FindLease(key)) {
        if (!AddLease(now, address, key, kAutoDetected))
            return;
    } else {
        AddrScan occupied;
        occupied.address = address;
        occupied.deadline_us = now + kOccupiedUs;
        m_occupied.AddTail(occupied);
    }
    MoveToScanned(address);
}

void DHCPServer::ProcessTimeouts(int64_t now)
{
    ExpireLeases(now);
    ExpireList(now, m_free, "DHCP Free Address Expire %s\n");
    ExpireList(now, m_occupied, "DHCP Accupied Address Expire %s\n");
    FinishProbes(now);
    StartNewProbes(now);
    RestartTimer(now);
}

void DHCPServer::ExpireLeases(int64_t now)
{
    while (Dlist<OfferLease>::Node* head = m_leases.First()) {
        if (head->Value().expiry_us > now)
            break;
        if (FindLease(head->Value().key) != head) {
            DhcpDebug(0, "Error: Can't find offer_index\a\n");
            break;
        }
        TerminateLease(head);
    }
}

void DHCPServer::ExpireList(int64_t now, Dlist<AddrScan>& list, const char* text)
{
    while (Dlist<AddrScan>::Node* head = list.First()) {
        if (head->Value().deadline_us > now)
            break;
        DhcpDebug(3, text, head->Value().address.ToString().Text());
        MoveToUnscanned(head->Value().address);
        list.Remove(head);
    }
}

void DHCPServer::FinishProbes(int64_t now)
{
    while (Dlist<AddrScan>::Node* head = m_probing.First()) {
        AddrScan& probe = head->Value();
        if (probe.deadline_us > now)
            break;
        const IpAddr address = probe.address;
        uint8_t mac[ARP::kMacLength];
        if (!m_arp || !m_arp->Lookup(m_vlan_id, address, mac)) {
            DhcpDebug(3, "DHCP Free Address found: %s\n", address.ToString().Text());
            probe.request.clear();
            probe.deadline_us = now + kFreeTrustUs;
            m_free.LinkTail(head);
            continue;
        }
        DhcpDebug(3, "DHCP: Arp found used addr:  %s\n", address.ToString().Text());
        if (probe.request.size() >= Dhcp::kOptionsOffset &&
            memcmp(probe.request.data() + Dhcp::kChaddrOffset, mac, ARP::kMacLength) == 0) {
            // The waiting client is the host on the address: its offer goes out now, under
            // a lease keyed by its own chaddr so that its request finds it.
            std::vector<uint8_t> waiting;
            waiting.swap(probe.request);
            m_probing.Remove(head);
            const Message request = {waiting.data(), static_cast<uint32_t>(waiting.size())};
            if (AddLease(now, address, request.bytes + Dhcp::kChaddrOffset, kAllocated))
                SendOffer(now, request);
            else
                MoveToUnscanned(address);
            continue;
        }
        m_probing.Remove(head);
        RecordUsedAddress(now, address, mac);
    }
}

void DHCPServer::StartNewProbes(int64_t now)
{
    while (m_free.Count() + m_probing.Count() < kMaxFreeAndProbing && !m_unscanned.IsEmpty()) {
        const IpAddr address = m_unscanned.First()->Value().lo;
        DhcpDebug(4, "DHCP Scanning: %s\n", address.ToString().Text());
        StartScan(now, address, nullptr);
        // A scan that moved nothing out of the unscanned ranges would repeat for ever.
        if (IpRangeList::Contains(m_unscanned, address))
            break;
    }
}

void DHCPServer::RestartTimer(int64_t now)
{
    Deactivate();
    DhcpDebug(3, "DHCP timer stopped\n");
    uint32_t delay = kIdleTimerMs;
    if (Dlist<AddrScan>::Node* probe = m_probing.First())
        delay = probe->Value().request.empty() ? kProbeUs / 1000 : kProbeWithRequestUs / 1000;
    if (Dlist<AddrScan>::Node* free_entry = m_free.First()) {
        const uint32_t until = DelayMs(now, free_entry->Value().deadline_us);
        if (until < delay)
            delay = until;
    }
    if (Dlist<OfferLease>::Node* lease = m_leases.First()) {
        const uint32_t until = DelayMs(now, lease->Value().expiry_us);
        if (until < delay)
            delay = until;
    }
    Start(delay);
    DhcpDebug(3, "DHCP timer started %dms\n", static_cast<int>(delay));
}

void DHCPServer::OnTimeout(uint32_t)
{
    if (!IsServer())
        return;
    DhcpDebug(3, "DHCP Timeout\n");
    Kernel::SemaphoreHold hold(m_lock);
    ProcessTimeouts(NowUs());
}

// --- Relay mode -----------------------------------------------------------------------------

bool DHCPServer::RelayMessage(MssgBuf* buf, const Dhcp::PacketView& view, int type)
{
    if (type < Dhcp::kDiscover || type > Dhcp::kRelease) {
        DhcpDebug(1, "DHCP Relay Ignoring Unknown message type\n");
        return false;
    }
    DhcpDebug(2, "Relay Rx'd DHCP %s(%d)\n", DhcpMessageName(type), type);
    // Rewriting and re-checksumming need the whole packet inside the buffer.
    if (!Dhcp::PacketInside(buf->Data(), buf->m_length)) {
        DhcpDebug(1, "DHCP Relay Dropping packet longer than its buffer\n");
        return false;
    }
    if (view.source_port == Dhcp::kClientPort) {
        if (type == Dhcp::kDiscover || type == Dhcp::kRequest)
            return RelayFromClient(buf, view);
        if (type != Dhcp::kDecline)
            DhcpDebug(2, " Invalid Mode for Client\n");
        return false;
    }
    return RelayFromServer(buf, view);
}

bool DHCPServer::RelayFromClient(MssgBuf* buf, const Dhcp::PacketView& view)
{
    for (const RelayAddrList& target : m_relay_targets) {
        MssgBuf* copy = buf->Clone("DHCPServer");
        if (!copy) {
            DhcpDebug(1, "Failed to Duplicate Packet while sending to Multiple DHCP servers \n");
            return false;
        }
        uint8_t* packet = copy->Data();
        uint8_t* message = packet + view.message_offset;
        if (LoadBe32(message + Dhcp::kGiaddrOffset) != 0) {
            DhcpDebug(2, "DHCP Dropping message with giaddr set already\n");
            MssgBuf::Release(copy, "giaddr set already");
            return false;
        }
        m_own_address.CopyTo(message + Dhcp::kGiaddrOffset);
        m_last_relay_target = target.address;
        target.address.CopyTo(packet + Dhcp::kIpOffset + 16);
        m_own_address.CopyTo(packet + Dhcp::kIpOffset + 12);
        message[Dhcp::kHopsOffset] = 1;
        Dhcp::SetChecksums(packet);
        if (!PushUp(copy))
            MssgBuf::Release(copy, kOwnerSendFailed);
        DhcpDebug(4, "      Relayed to server \n");
    }
    MssgBuf::Release(buf, "Relayed DHCP message to server");
    return true;
}

bool DHCPServer::RelayFromServer(MssgBuf* buf, const Dhcp::PacketView& view)
{
    uint8_t* packet = buf->Data();
    uint8_t* message = packet + view.message_offset;
    if (IpAddr(message + Dhcp::kGiaddrOffset) != m_own_address) {
        DhcpDebug(1, "DHCP Dropping server message not via my relay\n");
        return false;
    }
    IpAddr destination = kIpAddrBroadcast;
    const IpAddr ciaddr(message + Dhcp::kCiaddrOffset);
    const IpAddr yiaddr(message + Dhcp::kYiaddrOffset);
    if (LoadBe16(message + Dhcp::kFlagsOffset) & Dhcp::kBroadcastFlag) {
        destination = kIpAddrBroadcast;
    } else if (ciaddr.Value() != 0) {
        destination = ciaddr;
    } else if (yiaddr.Value() != 0) {
        if (m_arp)
            m_arp->Add(m_vlan_id, yiaddr, message + Dhcp::kChaddrOffset);
        destination = yiaddr;
    }
    destination.CopyTo(packet + Dhcp::kIpOffset + 16);
    StoreBe16(packet + view.udp_offset + 2, Dhcp::kClientPort);
    ++message[Dhcp::kHopsOffset];
    Dhcp::SetChecksums(packet);
    if (!PushUp(buf))
        MssgBuf::Release(buf, kOwnerSendFailed);
    DhcpDebug(4, "\tRelayed locally\n");
    return true;
}

// --- Console listings -----------------------------------------------------------------------

void DHCPServer::ListLeases(Writable* out)
{
    const int64_t now = NowUs();
    for (const OfferLease& lease : m_leases) {
        const uint8_t* mac = lease.key;
        out->Printf("%s Loan to HW address (%02X:%02X:%02X:%02X:%02X:%02X)\n",
                    OriginName(lease.origin), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        const int64_t left_ms = (lease.expiry_us - now) / 1000;
        out->Printf(" IpAdress %s,  expires in ~%d seconds\n", lease.address.ToString().Text(),
                    static_cast<int>(left_ms / 1000));
    }
}

void DHCPServer::ListExtensions(Writable* out)
{
    out->Printf("Valid DHCP Extension codes are: 1 - 255 \n");
    out->Printf("Valid DHCP Extension Data Types are: ipv4_address, string, hex_binary \n");
    out->Printf("Added DHCP Extensions code:\n");
    for (const dhcp_extensions& extension : m_extensions) {
        if (extension.code >= 1 && extension.code <= 255)
            out->Printf(" Ext Code:  %d \n", extension.code);
        else
            out->Printf(" Wrong Ext CODE entered please check\n");
        const char* type = extension.type.Text();
        const bool is_address = strcmp(type, "ipv4_address") == 0;
        const bool is_text = strcmp(type, "string") == 0 || strcmp(type, "hex_binary") == 0;
        if (is_address || is_text)
            out->Printf(" Data Type: %s \n", type);
        else
            out->Printf(" Wrong Ext TYPE entered please check\n");
        if (is_address)
            out->Printf(" Data:\t %s \n\n", extension.data.Text());
        else if (is_text)
            out->Printf(" Data:  %s \n\n", extension.data.Text());
    }
}

}  // namespace Corvane
