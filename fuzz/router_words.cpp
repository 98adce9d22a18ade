// The words of the "ip" and "igmp" console commands, on a router with routes, networks and
// groups. The input is split at blanks and line ends into at most 12 words behind the
// command's name; byte 0 chooses the command and whether the session is an administrator.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzQuiet.h"
#include "messages/MssgBuf.h"
#include "net/RouterConsoles.h"
#include "net/core/RouterMulticast.h"
#include "net/core/RouterNetwork.h"
#include "net/core/test/RouterFixtures.h"
#include "runtime/Writable.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

struct Sink : Writable {
    int write(const char*, int len) override { return len; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SilenceLogs();
    if (size < 1 || size > 512)
        return 0;
    Router3 r;
    Multicast multicast;
    EthernetNetwork eth0_net(&r.addresses, "eth0");
    multicast.AddNetwork(&eth0_net, "eth0");
    eth0_net.AddGroup(1, IpAddr(0xEF010203u), 125);
    Sink sink;

    const bool igmp = data[0] & 1;
    std::vector<std::string> words{igmp ? "igmp" : "ip"};
    std::string word;
    for (size_t i = 1; i < size && words.size() < 13; ++i) {
        char c = char(data[i]);
        if (c == ' ' || c == '\n' || c == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty() && words.size() < 13)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const bool admin = data[0] & 2;
    if (igmp)
        IgmpCommand(&multicast, &sink, admin, int(words.size()), argv.data());
    else
        IpCommand(&r.core, &sink, admin, int(words.size()), argv.data());
    eth0_net.GetTrace().Clear();
    return 0;
}
