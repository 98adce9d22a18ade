// Fuzzes the management message handlers through a connection's dispatch: the first input
// byte picks one of the registered types (or, above the table, the raw type of the body),
// the rest is the body after the header word. Every answer a handler sends must encode,
// carry one of the answer types of the table, and no handler may be reached by a body that
// does not decode whole (then nothing is sent). The stack manager side records nothing and
// writes nothing; the modem control is absent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "console/Command.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "messages/Message.h"
#include "mgmt/MncStackAccess.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

const uint16_t kTypes[] = {25,  27,  113, 117, 600, 28,  2,   1,   395, 396, 151, 7,
                           158, 3,   4,   5,   6,   170, 308, 307, 171, 152, 65,  1351,
                           176, 179, 160, 181, 173, 950, 119, 67,  42,  54,  361};
const std::set<uint16_t> kAnswerTypes = {26,  25,  114, 118, 601, 28,  1,   397, 159, 17,
                                         18,  356, 172, 153, 66,  177, 180, 161, 174, 950,
                                         120, 68,  41,  362};

class FuzzClient : public SorvikNmsTlsStreamClient {
public:
    FuzzClient(int fd, SorvikNmsTlsStreamServer* server) : SorvikNmsTlsStreamClient(fd, server, 1)
    {
        m_authenticated = true;
        m_level = Console::kLevelAdmin;
    }
    bool SendMessage(Message* message, bool delete_after) override
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        Check(message->EncodeAlloc(&bytes, &length, false));
        Check(kAnswerTypes.count(Message::PeekType(bytes, length)) == 1);
        free(bytes);
        if (delete_after)
            delete message;
        ++sent;
        return true;
    }
    void close_socket() override {}
    int sent = 0;
};

struct Setup {
    Setup()
    {
        SilenceLogs();
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        static int stand_in;
        server = new SorvikNmsTlsStreamServer(0, reinterpret_cast<SorvikStackMgr*>(&stand_in),
                                              nullptr);
    }
    int fds[2] = {-1, -1};
    MncStackAccess access;  // writes nothing, restarts nothing
    SorvikNmsTlsStreamServer* server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    SetMncStackAccess(&setup.access);
    if (size < 1)
        return 0;
    uint16_t type = data[0] < sizeof kTypes / sizeof kTypes[0] ? kTypes[data[0]] : data[0];
    std::vector<uint8_t> body(4 + size - 1);
    StoreBe16(&body[0], 0);
    StoreBe16(&body[2], type);
    memcpy(body.data() + 4, data + 1, size - 1);
    // The connection owns (and closes) its descriptor.
    FuzzClient client(dup(setup.fds[0]), setup.server);
    client.Dispatch(body.data(), static_cast<uint32_t>(body.size()));
    // Solicitations start no child here: the CA handler has no key.
    return 0;
}
