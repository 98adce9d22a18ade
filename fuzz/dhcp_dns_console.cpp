// The "dhcp" and "dns" console words: each input line runs as a command at a level the
// first byte picks, against a Dhcpmux with a server, a relay and a failed server, and a
// double of the DNS multiplexer with two servers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "fuzz/LanFuzzFakes.h"
#include "config/ParamSet.h"
#include "console/Command.h"
#include "console/Session.h"
#include "net/DHCPServer.h"
#include "net/DhcpConsole.h"
#include "net/Dhcpmux.h"
#include "net/DnsConsole.h"
#include "runtime/Clock.h"
#include "runtime/MemberSet.h"
#include "runtime/Print.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

class NullSession : public Console::Session {
public:
    NullSession() : Session(nullptr) {}
    ~NullSession() override { ClearValues(); }
    int write(const char*, int len) override { return len; }
};

// No address ever resolves, and additions are dropped, so the multiplexer always works without a
// known MAC.
class NoArp : public ARP::Interface {
public:
    bool Lookup(uint16_t, IpAddr, uint8_t*) override { return false; }
    void Add(uint16_t, IpAddr, const uint8_t*) override {}
};

const ParamDefinition kDnsParams[] = {{"dns_enable", ParamValue::Integer(1)}};
const ParamDefinition kDnsStats[] = {{"query", ParamValue::Integer(0)}};

class DnsServer : public DnsServerControl {
public:
    // The value arrays are declared before the sets that are built over them, so they exist first
    // and are destroyed last. Keep that order when adding members.
    DnsServer() : params(1, param_values, kDnsParams), stats(1, stat_values, kDnsStats)
    {
        params.Reset();
        stats.Reset();
    }
    ParamSet& GetParams() override { return params; }
    ParamSet& GetStats() override { return stats; }
    MemberSet& GetTrace() override { return trace; }
    void PrintCache(Writable* out) override { out->Printf("DNS Cache List\n"); }
    void FlushCache() override {}

    ParamValue param_values[1];
    ParamValue stat_values[1];
    ParamSet params;
    ParamSet stats;
    MemberSet trace;
};

class DnsMux : public DnsMuxControl {
public:
    void ListVlans(Writable* out) override { out->Printf("Valid VLAN IDs are: 1 3 \n"); }
    // Only VLANs 1 and 3 have a server, matching the text ListVlans prints; any other id gives
    // null.
    DnsServerControl* FindServer(int vlan_id) override
    {
        return vlan_id == 1 ? &first : vlan_id == 3 ? &third : nullptr;
    }
    DnsServer first;
    DnsServer third;
};

// The console registrations are given pointers to this object and its dns member, so it has to
// stay in place as long as commands can run.
struct World : public DhcpConsoleHost {
    World() : clock(1700000000000LL)
    {
        SetClock(&clock);
        LanFuzz::SilencePrints();
        mux.Init(&arp, &vlans, &manager);
        const char text[] =
            "[DHCP]\n dhcp_mode = 1\n dhcp_dns_server_ip = 1.1.1.1\n dhcp_dns_server2_ip = "
            "1.0.0.1\n"
            " dhcp_gateway_ip = 192.168.1.1\n dhcp_opt_code_1 = 7\n dhcp_opt_type_1 = bogus\n"
            "[DHCP_1]\n dhcp_mode = 2\n dhcp_relayto = 10.0.0.1\n"
            "[DHCP_2]\n dhcp_mode = 2\n dhcp_relayto = 10.0.0.1-10.0.0.2\n"
            "[DHCP_3]\n dhcp_mode = 7\n";
        // The options must be parsed before Reload reads them. They are a member, not a local,
        // because GetCurrentOptions hands out their address.
        options.Parse(text, true);
        mux.Reload(&options);
        RegisterDhcpConsole(this);
        RegisterDnsConsole(&dns);
    }
    Dhcpmux* GetDhcpmux() override { return &mux; }
    Options* GetCurrentOptions() override { return &options; }

    ManualClock clock;
    LanFuzz::Manager manager;
    NoArp arp;
    LanFuzz::Vlans vlans;
    Options options;
    Dhcpmux mux;
    DnsMux dns;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and never deleted, so the clock, the options and whatever the
    // commands change carry over from one input to the next. Only the session is new each time.
    static World* world = new World;
    if (size < 1 || size > 2048)
        return 0;
    static const uint32_t kLevels[] = {Console::kLevelUser, Console::kLevelAdmin,
                                       Console::kLevelCrypto, Console::kLevelNone};
    // The low two bits index the table: a first byte of 6 gives 6 & 3 = 2, the crypto level.
    const uint32_t level = kLevels[data[0] & 3];
    NullSession session;
    session.SetUserLevel(level);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    // The comparison includes the end, so empty text still runs one empty command. "a\n" runs "a"
    // and then an empty line, since start becomes 2, equal to the size.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The command takes a plain C string, so the line is cut at its first zero byte: "ab\0cd"
        // becomes "ab".
        line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
        // The line is a fresh copy, so the command may write to it. For an empty line &line[0] is
        // the terminator, which is still a valid address.
        Console::RootCommand()->Execute(level, &session, &line[0]);
        // Time moves after each line and due timers fire at once, so later commands of the same
        // input can see their effects.
        world->clock.Advance(1000);
        world->manager.FireExpired();
        start = end + 1;
    }
    // The trace sets must not keep the session that is about to die.
    return 0;
}
