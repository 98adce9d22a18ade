// Fuzzes the map client's state machine with any byte stream from a map server on the
// loopback: byte 0 picks the size of the server's sends, the rest is what it sends after
// the request; then it takes what the client answers and closes. Whatever the stream, the
// client never reaches a combination it treats as a program fault, ends Idle without a
// connection, and either has announced a map whose file is the stream up to a NUL that
// ended one of its reads, or has left no download; no buffer is lost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "mobility/MapClient.h"
#include "mobility/MobilityManager.h"
#include "runtime/SystemRoot.h"
#include "runtime/stream/StreamClient.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TestFiles.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

// Timers never fire here: the loopback answers at once.
class IdleManager : public Timer::Manager {
public:
    IdleManager() : Manager("fuzz", 0) {}
    bool Reschedule() override { return true; }
};

struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

int g_listener = -1;
Counter* g_ready = nullptr;
RealTimeLoop* g_loop = nullptr;

bool Setup()
{
    SilenceLogs();
    char root[] = "/tmp/fuzz_map_client.XXXXXX";
    if (!mkdtemp(root))
        abort();
    setenv("SORVIK_SYSROOT", root, 1);
    unsetenv("CORVANE_ROOT");
    mkdir((std::string(root) + "/etc").c_str(), 0755);
    mkdir((std::string(root) + "/etc/corvane").c_str(), 0755);
    mkdir((std::string(root) + "/etc/corvane/sorvik").c_str(), 0755);

    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(g_listener, 4) != 0 ||
        getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        abort();

    static IdleManager manager;
    Mobility::GetManager().Timer::Group::SetManager(&manager);
    g_loop = new RealTimeLoop(2, 300);
    MapClient& client = GetMapClient();
    client.Init(&manager);
    client.SetEventLoop(g_loop);
    Options options;
    const std::string text = "[MAPSERVER_0]\nhostname = 127.0.0.1\nport = " +
                             std::to_string(ntohs(address.sin_port)) + "\n";
    options.Parse(text.c_str(), true);
    client.Reload(&options);
    g_ready = new Counter;
    MapClient::SetMapReadyCallback(CallbackRef<CallbackBuffer>::Adopt(g_ready));
    return true;
}

// Runs the loop until done holds at the start of a pass and still after it.
void Settle(const std::function<bool()>& done)
{
    for (int i = 0; i < 3; ++i)
        g_loop->RunUntil(done);
}

std::string ReadAvailable(int fd)
{
    std::string out;
    char block[256];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        ssize_t n = recv(fd, block, sizeof block, 0);
        if (n <= 0)
            break;
        out.append(block, size_t(n));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Setup();
    (void)ready;
    if (size < 1)
        return 0;
    const size_t send_size = size_t(data[0]) + 1;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const uint32_t in_use = BuffersInUse();
    const int announced = g_ready->count;
    MapClient& client = GetMapClient();
    // The client writes a download aside; the map file itself is the map handler's to replace.
    const std::string map_file = SystemPath(MapClient::DownloadPath().c_str());

    client.GetMap(0, 0, 10000, 10000);
    Check(client.GetState() == MapClient::kConnecting);
    pollfd p = {g_listener, POLLIN, 0};
    Check(poll(&p, 1, 2000) == 1);
    const int server = accept(g_listener, nullptr, nullptr);
    Check(server >= 0);
    Settle([&] { return client.GetState() == MapClient::kRequesting; });
    Check(client.GetState() == MapClient::kRequesting);

    for (size_t at = 0; at < stream.size(); at += send_size) {
        const std::string piece = stream.substr(at, send_size);
        Check(send(server, piece.data(), piece.size(), MSG_NOSIGNAL) == ssize_t(piece.size()));
        Settle([&] {
            StreamClient* c = client.GetConnection();
            return !c || (c->RxQueue().IsEmpty() && client.GetState() != MapClient::kWriting);
        });
    }
    // The stream ended without its NUL, or the answer has gone out.
    Settle([&] {
        StreamClient* c = client.GetConnection();
        const MapClient::State s = client.GetState();
        return !c || s == MapClient::kRequesting ||
               (s == MapClient::kGoodbye && c->TxQueue().IsEmpty());
    });
    const std::string answer = ReadAvailable(server);
    close(server);
    Settle([&] { return client.GetState() == MapClient::kIdle && !client.GetConnection(); });

    Check(client.GetState() == MapClient::kIdle);
    Check(client.GetConnection() == nullptr);
    Check(answer.compare(0, 37, MapClient::RequestText(0, 0, 10000, 10000, "")) == 0);
    struct stat info;
    if (g_ready->count != announced) {
        Check(g_ready->count == announced + 1);
        const std::string file = ReadAll(map_file);
        Check(file.size() < stream.size() && stream.compare(0, file.size(), file) == 0 &&
              stream[file.size()] == '\0');
        Check(answer.size() == 37 + 8 && answer.compare(37, 8, std::string("THANKS\n") + '\0') == 0);
        unlink(map_file.c_str());
    } else {
        Check(stat(map_file.c_str(), &info) != 0);
    }
    Check(BuffersInUse() == in_use);
    return 0;
}
