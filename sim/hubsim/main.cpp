// hubsim: the hub simulator's test tool for the simulated board's FPGA hub socket. It
// connects to the board (the socket under the system root, or one given), takes commands
// on standard input, one a line, and prints what the remote transmits on standard output.
//
//   hubsim [--root DIR | --socket PATH] [--pages PATH] [--wait SECONDS]
//          [--dfoe OPTIONS [--did N] [--dfoe-rx DEVICE]] [--tdma SCENARIO]...
//          [--scpc SCENARIO] [--tun NAME [--outroute KBITS] [--delay MS]
//          [--enc DIR [--enc-mode 1|2|3|5]]] [--reconnect] [--capture FILE]
//          [--sign KEY CERT]
//
// As the transmit firmware it maps the burst event area (<root>/var/sim/rcs-mac.pages, or
// the --pages file) once it exists and takes each page the remote makes ready; a page with
// bursts in it, while the board's transmitter sends them, keeps the remote in the TDMA hub's
// network (HubTdmaHost::OnBurstsScheduled).
//
// With --dfoe hubsim is also the hub of the features and options exchange for the remote
// (sim/hubsim/HubDfoeHost.h): its options come from the hub options file OPTIONS, N is the
// remote's DID (0), DEVICE the remote's receive device for the hub's frames
// (/dev/fpga-rx1). The exchange's frames from the remote are taken, not printed.
//
// With --tdma hubsim is also the TDMA hub of the remote (sim/hubsim/HubTdmaHost.h): its
// frames start once connected, from the scenario file SCENARIO (name = value lines). Given
// more than once, each --tdma is a beam of the hub, numbered from 1 in the order given
// (sim/hubsim/HubBeams.h): an outroute on the scenario's frequency with its own inroute
// group and timeplan, all into the one hub network. The remote then receives the beam its
// tuner is tuned to (read under the board's root) while that beam is on, and hubsim writes
// the board's receive scenario (<root>/var/sim/rx.opt, [RX] carrier) so that its receiver
// locks only then; a single --tdma with a frequency does the same for its one beam.
//
// With --tun (and --dfoe, and one of --tdma and --scpc) hubsim is also the hub's end of the
// remote's data path (sim/hubsim/HubDataEnd.h): the exchange of --dfoe runs there, the link
// bursts that hub decodes go up its chain, and its frames go to the remote's receive device
// of that hub's scenario.
// Its IP side is the tun device NAME (opened, or made, by that name; its address and routes
// are the caller's): each packet read from it goes to the remote, each packet of the remote
// is written to it. N is then the scenario's DID unless --did gives one. The satellite
// between the data end and the remote carries the hub's frames at the outroute rate KBITS
// (kbit/s, 2048 unless given; 0 unpaced), and delays each direction by MS milliseconds (0
// unless given; 270 is a geostationary hop). The inroute's capacity is what the scenario's
// timeplan gives the remote: every slot of a frame, each carrying burst_payload less 8
// bytes of segments (the demand word and the link header take the rest); on the SCPC hub it
// is the return carrier's rate.
//
// With --enc (and --tun) the data end is also the link encryption master of the remote
// (sim/hubsim/HubLinkEnc.h): the hub network authority in the directory DIR is its
// credentials and trust, its DID is 1, and the remote's IP packets cross the satellite
// encrypted (the remote with enc_mode 2 and peer_mode 1 in its [ENC]); --enc-mode 5 runs
// link encryption with the fast path (the remote with enc_mode 5), 1 TRANSEC alone and 3
// TRANSEC with link encryption: the hub also delivers its TRANSEC network keys.
//
// With --sign the hub signs its certified messages (the network key, the time of day) as a
// hub in FIPS mode does: KEY and CERT are PEM files of its RSA key pair and certificate
// (sim/hubsim/HubMessageSigner.h); without it they go unsigned.
//
// With --scpc hubsim is also the SCPC return hub of the remote (sim/hubsim/HubScpcHost.h):
// its SI tables and link maintenance start once connected, from the scenario file SCENARIO.
// The remote's SCPC writes reach it across the return carrier at the carrier's rate, from
// the scenario's symbol rate, modulation and FEC (sim/hubsim/HubScpcCarrier.h): the board's
// transmit queue drains as the carrier sends it.
//
// Commands (numbers decimal or 0x-hex; HEX a run of hex digit pairs):
//   deliver DEVICE HEX             a frame to the remote: DEVICE receives the packet
//   signal DEVICE [STATUS]         a start-of-frame, request or interrupt signal
//   wakeup DEVICE FRAME WINDOW DEPTH   a TDMA wake-up
//   drain DEVICE                   the SCPC queue was sent
//   autodrain on|off               answer each SCPC write with a drain (on at start)
//   counter PATH VALUE             an FPGA counter under /proc/fpga/pci/
//   fpcounters DEVICE W0 .. W7     the fast-path counter block
//   meshpeer DEVICE SENDER DEST good|bad [HEX]   a mesh peer burst on a second receive
//   meshfill DEVICE SENDER [CODE]  chain, or a fill burst (sim/hubsim/HubMeshPeer.h)
//   hold on|off                    keep ready burst event pages busy (not taken) or not
//   dfoe state                     the exchange's state (with --dfoe)
//   dfoe reload                    reads OPTIONS again (with --dfoe)
//   silence                        the TDMA hub sends nothing more (with --tdma)
//   speak                          the silent TDMA hub plays on and acquires the remote anew
//                                  (silence and speak: every beam that is on)
//   tdma state                     the TDMA hub's phase and frames played (with --tdma)
//   beam N on|off                  beam N transmits (on at start) or not: off, it is
//                                  silent; on again, it acquires the remote anew
//   scpc-hub silence               the SCPC hub sends nothing more (with --scpc)
//   scpc-hub ucp on|off            its link maintenance carries the UCP correction or not
//   scpc-hub state                 its phase and seconds played (with --scpc)
//   scpc-hub carrier FREQUENCY     moves the remote's carrier to FREQUENCY (100 Hz units),
//                                  announced by SI tables of the next version
//   data state                     the data end's counters and link state (with --tun)
//   enc state|stats|keyroll|revoke|cert   the link encryption master (with --enc)
//   command NAME ARGS              a hub broadcast command to /dev/fpga-rx1
//                                  (sim/hubsim/HubCommands.h, HubNetKeyCommand.h)
//   time ADDRESS [SECONDS [FAULT]]  the time of day (TimestampMsg, signed with --sign)
//                                  over UDP to port 1492 at ADDRESS (HubNetKeyCommand.h)
//   quit
// Output lines:
//   connected | closed
//   scpc DEVICE HEX                one SCPC write
//   queue DEVICE HEX               one write of the write-only queue device (/dev/tx-hpq)
//   tdma DEVICE HEADERHEX COUNT    a TDMA write's header; its packets follow as
//   packet DEVICE INDEX HEX
//   broken DEVICE RECEIVED ANNOUNCED
//   refused TYPE REASON TARGET
//   wakeuptime DEVICE MS           the remote's transmit driver set its wake-up time
//   malformed REASON LENGTH
//   hold on|off                    the hold command taken
//   page INDEX HEADER COUNT        a burst event page taken; its COUNT commands follow as
//   event KIND CONTROL VALUE TIME  (hex words; TIME the 42-bit NCR time, 0 for "config")
//   dfoe state STATE data_transfer 0|1
//   dfoe reloaded
//   burst KIND DEVICE HEX          a burst the TDMA hub decoded (keepalive, acq, sync, acm,
//                                  link), from its control header on
//   tdma phase PHASE               the TDMA hub's phase at start and at each change
//                                  (acquiring, in_network, silent); also the answer to
//                                  "tdma state", with "frames N" after it; with beams,
//                                  "beam N" at the end
//   beam N on|off                  the beam command taken
//   beam received N                the beam the remote receives changed (0: none; with
//                                  more than one beam)
//   rx carrier 0|1                 the board's receive scenario was given its carrier
//   scpc-hub phase PHASE           the SCPC hub's phase at start and at each change
//                                  (detecting, in_network, silent); also the answer to
//                                  "scpc-hub state", with "seconds N" after it
//   scpc-hub carrier FREQUENCY version V   the carrier command taken
//   tun NAME                       the data end's tun is open; then
//   capacity inroute BPS outroute BPS delay MS   the satellite it emulates (bit/s, ms)
//   data down N refused N frames N lost N bursts N up N dropped N link up|down
//                                  the answer to "data state"
//   enc ...                        the answers of the enc commands; "enc session STATE"
//                                  and "enc peer_cert accepted SERIAL|dropped" on each change
//   acm ADDRESS snr S headroom H antenna A block K deltas D0,..,D7
//                                  an ACM status message either hub decoded (after its
//                                  burst line)
// A command that cannot be read or sent is reported on standard error ("hubsim: ...").
// With --reconnect a board that hangs up (the remote's program restarts) does not end hubsim:
// it says "closed", keeps its hub's state and clock, and connects again (every 100 ms) to
// the next program on the socket ("connected").
// With --capture every packet hubsim sends the remote (each "deliver": broadcasts, commands
// and the data end's frames as they leave the satellite) is also written to FILE, one line
// each: "DEVICE HEX"; and every packet the board writes for the hub (a TDMA write's packets,
// an SCPC write, a queue write) as "up tdma|scpc|queue DEVICE HEX".
// hubsim ends at "quit", at the end of its input, or when the board hangs up; exit status 0
// then, 1 when it could not connect or the hub options could not be loaded, 2 on a usage
// error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/FeaturesController.h"
#include "runtime/Timer.h"
#include "sim/hubsim/BurstFirmware.h"
#include "sim/hubsim/HubCommands.h"
#include "sim/hubsim/HubMessageSigner.h"
#include "sim/hubsim/HubNetKeyCommand.h"
#include "sim/hubsim/HubBeams.h"
#include "sim/hubsim/AcmReport.h"
#include "sim/hubsim/HubDataEnd.h"
#include "sim/hubsim/HubDfoeHost.h"
#include "sim/hubsim/HubLinkEnc.h"
#include "sim/hubsim/HubMeshPeer.h"
#include "sim/hubsim/HubScpcCarrier.h"
#include "sim/hubsim/HubScpcHost.h"
#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/HubTdmaHost.h"
#include "sim/hubsim/HubTun.h"
#include "sim/hubsim/SatelliteLine.h"

using namespace Corvane;
using namespace Corvane::FpgaHub;

namespace {

// The hub's signature on its certified messages (--sign); unsigned when it holds no key.
HubMessageSigner g_signer;
bool g_signing = false;
// Where the unit's UDP query responder listens for the time of day.
const uint16_t kTimeOfDayPort = 1492;

bool ParseNumber(const std::string& text, uint32_t max, uint32_t& out)
{
    if (text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char* end;
    unsigned long long value = strtoull(text.c_str(), &end, 0);
    if (*end || errno || value > max)
        return false;
    out = uint32_t(value);
    return true;
}

int Usage()
{
    fprintf(stderr,
            "usage: hubsim [--root DIR | --socket PATH] [--pages PATH] [--wait SECONDS]\n"
            "              [--dfoe OPTIONS [--did N] [--dfoe-rx DEVICE]] [--tdma SCENARIO]...\n"
            "              [--scpc SCENARIO] [--tun NAME [--outroute KBITS] [--delay MS]\n"
            "              [--enc DIR [--enc-mode 1|2|3|5]]] [--reconnect] [--capture FILE]\n"
            "              [--sign KEY CERT]\n");
    return 2;
}

// ---- the command line

// What the command line asks of hubsim.
struct HubOptions {
    const char* root = getenv("SORVIK_SYSROOT");
    std::string socket_path;
    std::string pages_path;
    uint32_t wait_s = 0;
    std::string dfoe_options;
    uint32_t did = 0;
    bool did_given = false;
    std::string dfoe_rx = "/dev/fpga-rx1";
    bool rx_given = false;
    std::vector<std::string> tdma_scenarios;  // one per beam
    std::string scpc_scenario;
    std::string tun_name;
    std::string enc_authority;
    uint32_t enc_mode = 2;
    uint32_t outroute_kbps = 2048;
    uint32_t delay_ms = 0;
    bool line_given = false;
    bool reconnect = false;
    std::string capture_path;

    bool HasRoot() const { return root != nullptr && root[0] != '\0'; }
};

// What an option's handler made of its values: taken, a usage error, or a failure it told.
enum class Taken { kYes, kUsage, kFailed };

Taken TakeRoot(HubOptions& o, char** v) { return o.root = v[0], Taken::kYes; }
Taken TakeSocket(HubOptions& o, char** v) { return o.socket_path = v[0], Taken::kYes; }
Taken TakePages(HubOptions& o, char** v) { return o.pages_path = v[0], Taken::kYes; }
Taken TakeDfoe(HubOptions& o, char** v) { return o.dfoe_options = v[0], Taken::kYes; }
Taken TakeTdma(HubOptions& o, char** v) { return o.tdma_scenarios.push_back(v[0]), Taken::kYes; }
Taken TakeScpc(HubOptions& o, char** v) { return o.scpc_scenario = v[0], Taken::kYes; }
Taken TakeEnc(HubOptions& o, char** v) { return o.enc_authority = v[0], Taken::kYes; }
Taken TakeTun(HubOptions& o, char** v) { return o.tun_name = v[0], Taken::kYes; }
Taken TakeCapture(HubOptions& o, char** v) { return o.capture_path = v[0], Taken::kYes; }
Taken TakeReconnect(HubOptions& o, char**) { return o.reconnect = true, Taken::kYes; }

Taken TakeWait(HubOptions& o, char** v)
{
    return ParseNumber(v[0], 3600, o.wait_s) ? Taken::kYes : Taken::kUsage;
}

Taken TakeDid(HubOptions& o, char** v)
{
    if (!ParseNumber(v[0], 0xFFFFFFFFu, o.did))
        return Taken::kUsage;
    o.did_given = true;
    return Taken::kYes;
}

Taken TakeEncMode(HubOptions& o, char** v)
{
    if (!ParseNumber(v[0], 5, o.enc_mode) || o.enc_mode == 0 || o.enc_mode == 4)
        return Taken::kUsage;
    return Taken::kYes;
}

Taken TakeOutroute(HubOptions& o, char** v)
{
    if (!ParseNumber(v[0], 10000000, o.outroute_kbps))
        return Taken::kUsage;
    o.line_given = true;
    return Taken::kYes;
}

Taken TakeDelay(HubOptions& o, char** v)
{
    if (!ParseNumber(v[0], 10000, o.delay_ms))
        return Taken::kUsage;
    o.line_given = true;
    return Taken::kYes;
}

Taken TakeDfoeRx(HubOptions& o, char** v)
{
    o.dfoe_rx = v[0];
    o.rx_given = true;
    return Taken::kYes;
}

Taken TakeSign(HubOptions&, char** v)
{
    std::string why;
    if (!g_signer.Load(v[0], v[1], &why)) {
        fprintf(stderr, "hubsim: --sign: %s\n", why.c_str());
        return Taken::kFailed;
    }
    g_signing = true;
    return Taken::kYes;
}

// hubsim's options: each name, the number of values after it, and its handler.
struct OptionHandler {
    const char* name;
    int values;
    Taken (*take)(HubOptions&, char** values);
};

const OptionHandler kOptions[] = {
    {"--reconnect", 0, TakeReconnect}, {"--sign", 2, TakeSign},
    {"--root", 1, TakeRoot},           {"--socket", 1, TakeSocket},
    {"--pages", 1, TakePages},         {"--wait", 1, TakeWait},
    {"--dfoe", 1, TakeDfoe},           {"--did", 1, TakeDid},
    {"--tdma", 1, TakeTdma},           {"--scpc", 1, TakeScpc},
    {"--enc", 1, TakeEnc},             {"--enc-mode", 1, TakeEncMode},
    {"--tun", 1, TakeTun},             {"--outroute", 1, TakeOutroute},
    {"--delay", 1, TakeDelay},         {"--capture", 1, TakeCapture},
    {"--dfoe-rx", 1, TakeDfoeRx},
};

// The options that go together: 0 when they do, else hubsim's exit status (2 for usage).
int CheckOptions(HubOptions& o)
{
    if (o.dfoe_options.empty() && (o.did_given || o.rx_given))
        return Usage();
    // The data end runs the exchange itself, on the TDMA hub's bursts and receive device.
    if (!o.tun_name.empty() && (o.tdma_scenarios.empty() == o.scpc_scenario.empty() ||
                                o.dfoe_options.empty() || o.rx_given))
        return Usage();
    if ((o.line_given || !o.enc_authority.empty()) && o.tun_name.empty())
        return Usage();
    if (o.socket_path.empty()) {
        if (!o.HasRoot())
            return Usage();
        o.socket_path = std::string(o.root) + kHubSocketPath;
    }
    if (o.pages_path.empty() && o.HasRoot())
        o.pages_path = std::string(o.root) + kBurstPagesPath;
    return 0;
}

// Reads the command line into *o: 0, or hubsim's exit status.
int ParseOptions(int argc, char** argv, HubOptions* o)
{
    for (int i = 1; i < argc; ++i) {
        const OptionHandler* option = nullptr;
        for (const OptionHandler& entry : kOptions)
            if (strcmp(argv[i], entry.name) == 0)
                option = &entry;
        if (option == nullptr || i + option->values >= argc)
            return Usage();
        switch (option->take(*o, argv + i + 1)) {
        case Taken::kYes:
            break;
        case Taken::kUsage:
            return Usage();
        case Taken::kFailed:
            return 1;
        }
        i += option->values;
    }
    return CheckOptions(*o);
}

// ---- what hubsim prints

class Printer : public HubSimHandler {
public:
    void OnFrameFromRemote(const RemoteFrame& frame) override
    {
        if (frame.tdma)
            printf("packet %s %u %s\n", frame.device.c_str(), frame.index,
                   HexText(frame.bytes.data(), frame.bytes.size()).c_str());
        else if (frame.queue)
            printf("queue %s %s\n", frame.device.c_str(),
                   HexText(frame.bytes.data(), frame.bytes.size()).c_str());
        else
            printf("scpc %s %s\n", frame.device.c_str(),
                   HexText(frame.bytes.data(), frame.bytes.size()).c_str());
    }
    void OnTdmaWrite(const std::string& device, const uint8_t* header, uint16_t packets) override
    {
        printf("tdma %s %s %u\n", device.c_str(), HexText(header, kTdmaHeaderBytes).c_str(),
               packets);
    }
    void OnBrokenWrite(const std::string& device, uint16_t received, uint16_t announced) override
    {
        printf("broken %s %u %u\n", device.c_str(), received, announced);
    }
    void OnRefused(const HubMessage& refusal) override
    {
        printf("refused %s %s %s\n", TypeName(refusal.refused_type), RefusalName(refusal.reason),
               refusal.target.c_str());
    }
    void OnWakeUpTime(const std::string& device, uint32_t ms) override
    {
        printf("wakeuptime %s %u\n", device.c_str(), ms);
    }
    void OnMalformed(Decoded result, size_t length) override
    {
        printf("malformed %s %zu\n", DecodedName(result), length);
    }
};

// Prints the pages the firmware takes; true when one of them holds a burst.
bool PrintPages(BurstFirmware& firmware)
{
    bool bursts = false;
    for (const BurstPage& page : firmware.Poll()) {
        printf("page %zu 0x%08x %zu\n", page.index, page.header, page.commands.size());
        for (const BurstCommand& c : page.commands) {
            printf("event %s 0x%08x 0x%08x %llu\n", c.kind, c.control, c.value,
                   static_cast<unsigned long long>(c.time));
            bursts = bursts || strcmp(c.kind, "burst") == 0;
        }
    }
    return bursts;
}

// A decoded burst: its line, and the ACM status message it carries.
void PrintBurst(const TdmaBurst& burst)
{
    printf("burst %s %s %s\n", TdmaBurstKindName(burst.kind), burst.device.c_str(),
           HexText(burst.bytes.data(), burst.bytes.size()).c_str());
    AcmReport report;
    if (report.Decode(burst))
        printf("%s\n", report.Text().c_str());
}

void PrintDataState(HubDataEnd& data)
{
    printf("data down %u refused %u frames %u lost %u bursts %u up %u dropped %u link %s\n",
           data.Count(HubDataEnd::kPacketsDown), data.Count(HubDataEnd::kPacketsRefused),
           data.Count(HubDataEnd::kFramesDown), data.Count(HubDataEnd::kFramesLost),
           data.Count(HubDataEnd::kBurstsUp), data.Count(HubDataEnd::kPacketsUp),
           data.Count(HubDataEnd::kDroppedUp), data.LinkLayer().IsLinkUp() ? "up" : "down");
}

const char* PhaseName(HubTdmaHost::Phase phase)
{
    switch (phase) {
    case HubTdmaHost::Phase::kAcquiring:
        return "acquiring";
    case HubTdmaHost::Phase::kInNetwork:
        return "in_network";
    case HubTdmaHost::Phase::kSilent:
        return "silent";
    }
    return "?";
}

// " beam N" after a TDMA hub's line when it has more than one beam.
std::string BeamTag(const HubBeams& beams, int beam)
{
    return beams.Count() > 1 ? " beam " + std::to_string(beam) : std::string();
}

// ---- the hubs' pieces

// The timers of the exchange: the main loop waits for the earliest and fires what is due.
class LoopTimers : public Timer::Manager {
public:
    LoopTimers() : Manager("hubsim", 2) {}
    bool Reschedule() override { return true; }
};

// The exchange's hub: the DFOE host's, or the data end's.
struct DfoeSide {
    HubDfoeHost* host = nullptr;
    HubDataEnd* data = nullptr;

    explicit operator bool() const { return host || data; }
    DfoeHub& Hub() const { return host ? host->Hub() : data->Dfoe(); }
    bool Reload() const { return host ? host->Reload() : data->Reload(); }
    std::string Error() const { return host ? host->Hub().GetError() : data->GetError(); }
};

// How often a hub that lost its board (--reconnect) tries the board's socket again.
constexpr uint64_t kReconnectMs = 100;

// How far ahead of the outroute's rate the data end's frames are taken.
constexpr uint64_t kOutrouteAheadMs = 20;

// The link encryption master's DID.
constexpr uint32_t kHubDid = 1;

// The inroute's capacity for the remote, bit/s: every slot of the frame is its, each
// carrying the burst payload less the demand word and the link header of segments.
uint64_t InrouteCapacity(const TdmaHubScenario& scenario)
{
    const uint64_t segment = scenario.burst_payload > 8 ? scenario.burst_payload - 8 : 0;
    return uint64_t(scenario.timeslots) * segment * 8 * 1000 / HubTdmaHost::kFrameMs;
}

uint64_t NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// The whole of a scenario file; false (told on standard error) when it cannot be read.
bool ReadScenario(const std::string& path, std::string* text)
{
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        fprintf(stderr, "hubsim: cannot read %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
        text->append(chunk, n);
    fclose(file);
    return true;
}

// Reads and parses a hub scenario file (TDMA or SCPC); says why on failure.
template <typename Scenario>
bool LoadScenario(const std::string& path, Scenario* scenario)
{
    std::string text, error;
    if (!ReadScenario(path, &text))
        return false;
    if (!scenario->Parse(text, &error)) {
        fprintf(stderr, "hubsim: bad scenario line: %s\n", error.c_str());
        return false;
    }
    return true;
}

// ---- hubsim

// The running hubsim: its start-up steps, its loop, and the commands it takes.
class HubProgram {
public:
    explicit HubProgram(const HubOptions& options)
        : m_options(options),
          m_hub(&m_printer),
          m_down(options.delay_ms, uint64_t(options.outroute_kbps) * 1000),
          m_up(options.delay_ms, 0)
    {
    }

    // Runs hubsim to its end; its exit status.
    int Run();

private:
    using Step = bool (HubProgram::*)();
    using Words = std::vector<std::string>;

    // One command line: its words and its text (for the reports of what failed).
    struct Line {
        Words words;
        std::string text;
    };

    // A command's handler; false when the words are not that command ("unknown command").
    using Handler = bool (HubProgram::*)(const Line&);
    struct Command {
        const char* verb;
        Handler run;
    };
    static const Command kCommands[];

    // The start-up, in order; false (with m_status) ends hubsim.
    bool OpenCapture();
    bool ConnectBoard();
    bool StartDfoeHost();
    bool StartTdmaHub();
    bool StartScpcHub();
    bool StartDataEnd();
    bool RunLoop();

    // One pass of the loop: waits for the board, the input, the tun or the next timer, and
    // does what is due; false when the loop ends at once.
    bool RunPass();
    int NextTimeout();
    void AdvanceHubs();
    bool TakeBoard();
    bool TakeInput();
    void ReportPhases();
    void PumpSatellite();
    void PollPages();

    // One command line of standard input.
    void RunCommand(const std::string& text);
    void Fail(const Line& line, const char* why) const
    {
        fprintf(stderr, "hubsim: %s: %s\n", why, line.text.c_str());
    }
    // Sends a message to the board, telling why when it is not sent.
    void SendToBoard(const Line& line, const HubMessage& m);

    bool Quit(const Line&);
    bool AutoDrain(const Line&);
    bool Hold(const Line&);
    bool Silence(const Line&);
    bool Speak(const Line&);
    bool TdmaState(const Line&);
    bool Beam(const Line&);
    bool ScpcHub(const Line&);
    bool DataState(const Line&);
    bool Enc(const Line&);
    bool Dfoe(const Line&);
    bool MeshPeer(const Line&);
    bool Deliver(const Line&);
    bool Signal(const Line&);
    bool WakeUp(const Line&);
    bool HubCommand(const Line&);
    bool TimeOfDay(const Line&);
    bool Drain(const Line&);
    bool Counter(const Line&);
    bool FastPathCounters(const Line&);

    HubOptions m_options;
    int m_status = 0;
    bool m_quit = false;
    BurstFirmware m_firmware;
    Printer m_printer;
    HubSim m_hub;
    LoopTimers m_timers;
    std::unique_ptr<HubDfoeHost> m_dfoe;
    std::unique_ptr<HubBeams> m_tdma;
    std::vector<HubTdmaHost::Phase> m_phases;
    int m_received = -1;  // the beam the remote receives, as last printed
    std::unique_ptr<HubScpcHost> m_scpc;
    HubScpcHost::Phase m_scpc_phase = HubScpcHost::Phase::kDetecting;
    std::unique_ptr<HubScpcCarrier> m_carrier;  // in front of m_scpc
    // The data end: its frames cross the outroute to the receive device of the hub's
    // scenario, the link bursts that hub decodes cross the inroute up its chain.
    HubTun m_tun;
    std::unique_ptr<HubLinkEnc> m_linkenc;  // after the data end is gone
    std::unique_ptr<HubDataEnd> m_data;
    SatelliteLine m_down;
    SatelliteLine m_up;
    std::string m_down_device;
    DfoeSide m_dfoe_side;
    uint64_t m_reconnect_ms = 0;
    std::string m_pending;  // standard input not yet a whole line
};

int HubProgram::Run()
{
    static const Step kSteps[] = {
        &HubProgram::OpenCapture,  &HubProgram::ConnectBoard, &HubProgram::StartDfoeHost,
        &HubProgram::StartTdmaHub, &HubProgram::StartScpcHub, &HubProgram::StartDataEnd,
        &HubProgram::RunLoop,
    };
    for (Step step : kSteps)
        if (!(this->*step)())
            return m_status;
    return 0;
}

// ---- start-up

bool HubProgram::OpenCapture()
{
    const std::string& capture_path = m_options.capture_path;
    if (!capture_path.empty()) {
        const int fd = ::open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            fprintf(stderr, "hubsim: cannot write %s: %s\n", capture_path.c_str(), strerror(errno));
            return m_status = 1, false;
        }
        m_hub.SetCapture(fd);  // open until hubsim ends
    }
    return true;
}

bool HubProgram::ConnectBoard()
{
    const std::string& socket_path = m_options.socket_path;
    if (!m_hub.Connect(socket_path, int(m_options.wait_s * 1000))) {
        fprintf(stderr, "hubsim: cannot connect to %s: %s\n", socket_path.c_str(), strerror(errno));
        return m_status = 1, false;
    }
    printf("connected\n");
    fflush(stdout);
    return true;
}

bool HubProgram::StartDfoeHost()
{
    if (m_options.dfoe_options.empty() || !m_options.tun_name.empty())
        return true;
    m_dfoe.reset(new HubDfoeHost(&m_hub, &m_timers, m_options.dfoe_options, m_options.did,
                                 m_options.dfoe_rx));
    if (!m_dfoe->Start()) {
        fprintf(stderr, "hubsim: %s\n", m_dfoe->Hub().GetError().c_str());
        return m_status = 1, false;
    }
    m_dfoe_side.host = m_dfoe.get();
    return true;
}

bool HubProgram::StartTdmaHub()
{
    if (m_options.tdma_scenarios.empty())
        return true;
    std::vector<TdmaHubScenario> scenarios;
    bool tuned = false;  // the beams have frequencies: the remote's tuning decides
    for (const std::string& path : m_options.tdma_scenarios) {
        TdmaHubScenario scenario;
        if (!LoadScenario(path, &scenario))
            return m_status = 1, false;
        tuned = tuned || scenario.frequency != 0;
        scenarios.push_back(scenario);
    }
    if ((scenarios.size() > 1 || tuned) && !m_options.HasRoot()) {
        fprintf(stderr, "hubsim: beams with frequencies need the board's root\n");
        return m_status = Usage(), false;
    }
    const std::string board = m_options.root ? m_options.root : "";
    HubBeams::Tuner tuner;
    HubBeams::CarrierSink carrier;
    if (scenarios.size() > 1 || tuned) {
        tuner = [board] { return HubBeams::BoardTunedFrequency(board); };
        carrier = [board](bool on) {
            if (!HubBeams::WriteRxCarrier(board + HubBeams::kRxScenarioPath, on))
                fprintf(stderr, "hubsim: cannot write %s%s: %s\n", board.c_str(),
                        HubBeams::kRxScenarioPath, strerror(errno));
            printf("rx carrier %d\n", on ? 1 : 0);
        };
    }
    m_tdma.reset(new HubBeams(&m_hub, scenarios, tuner, carrier));
    m_tdma->SetBurstListener([](int, const TdmaBurst& burst) { PrintBurst(burst); });
    m_tdma->Start(NowMs());
    // The phase each hub starts in is reported as every later one is: a hub that starts
    // (or starts again) acquires the remote first.
    for (int n = 1; n <= int(m_tdma->Count()); ++n) {
        m_phases.push_back(m_tdma->Host(n).GetPhase());
        printf("tdma phase %s%s\n", PhaseName(m_phases.back()), BeamTag(*m_tdma, n).c_str());
    }
    return true;
}

bool HubProgram::StartScpcHub()
{
    if (m_options.scpc_scenario.empty())
        return true;
    ScpcHubScenario scenario;
    if (!LoadScenario(m_options.scpc_scenario, &scenario))
        return m_status = 1, false;
    m_scpc.reset(new HubScpcHost(&m_hub, scenario));
    m_scpc->SetBurstListener(PrintBurst);
    m_carrier.reset(new HubScpcCarrier(&m_hub, scenario, NowMs));
    m_scpc->Start(NowMs());
    m_scpc_phase = m_scpc->GetPhase();
    printf("scpc-hub phase %s\n", ScpcPhaseName(m_scpc_phase));
    return true;
}

bool HubProgram::StartDataEnd()
{
    const HubOptions& o = m_options;
    if (o.tun_name.empty())
        return true;
    if (!m_tun.Open(o.tun_name)) {
        fprintf(stderr, "hubsim: cannot open tun %s: %s\n", o.tun_name.c_str(), strerror(errno));
        return m_status = 1, false;
    }
    // Beam 1's remote: every beam serves the same one.
    const TdmaHubScenario* first = m_tdma ? &m_tdma->Host(1).GetScenario() : nullptr;
    m_down_device = first ? first->rx_device : m_scpc->GetScenario().rx_device;
    const uint32_t scenario_did = first ? first->did : m_scpc->GetScenario().did;
    const uint16_t hdlc = first ? first->hdlc : m_scpc->GetScenario().hdlc;
    m_data.reset(new HubDataEnd(
        [this](const uint8_t* frame, size_t length) {
            m_down.Send(NowMs(), frame, length);
            return true;
        },
        &m_timers, o.dfoe_options, o.did_given ? o.did : scenario_did, hdlc));
    m_data->SetPacketSink([this](const uint8_t* packet, size_t length) {
        if (!m_tun.Write(packet, length))
            fprintf(stderr, "hubsim: tun write: %s\n", strerror(errno));
    });
    if (!o.enc_authority.empty()) {
        m_linkenc.reset(new HubLinkEnc(&m_timers, o.enc_authority, kHubDid,
                                       o.did_given ? o.did : scenario_did, hdlc, int(o.enc_mode)));
        if (!m_linkenc->Start()) {
            fprintf(stderr, "hubsim: %s\n", m_linkenc->GetError().c_str());
            return m_status = 1, false;
        }
        m_data->InsertLinkEnc(&m_linkenc->PacketLayer(), &m_linkenc->ControlTop(),
                              &m_linkenc->ControlBottom());
    }
    if (!m_data->Start()) {
        fprintf(stderr, "hubsim: %s\n", m_data->GetError().c_str());
        return m_status = 1, false;
    }
    auto listener = [this](const TdmaBurst& burst) {
        PrintBurst(burst);
        if (burst.kind == TdmaBurst::kLink)
            m_up.Send(NowMs(), burst.bytes.data(), burst.bytes.size());
    };
    if (m_tdma)
        m_tdma->SetBurstListener([listener](int, const TdmaBurst& burst) { listener(burst); });
    else
        m_scpc->SetBurstListener(listener);
    m_dfoe_side.data = m_data.get();
    printf("tun %s\n", m_tun.Name().c_str());
    printf("capacity inroute %llu outroute %llu delay %u\n",
           (unsigned long long)(m_tdma ? InrouteCapacity(m_tdma->Host(1).GetScenario())
                                       : m_carrier->Rate()),
           (unsigned long long)m_down.RateBps(), o.delay_ms);
    return true;
}

// ---- the loop

bool HubProgram::RunLoop()
{
    while (!m_quit && RunPass())
        fflush(stdout);
    fflush(stdout);
    return true;
}

int HubProgram::NextTimeout()
{
    int timeout = m_timers.NextTimeout();
    auto sooner = [&timeout](int next) {
        if (next >= 0 && (timeout < 0 || next < timeout))
            timeout = next;
    };
    if (m_tdma)
        sooner(m_tdma->UntilNextFrame(NowMs()));
    if (m_scpc) {
        sooner(m_scpc->UntilNext(NowMs()));
        sooner(m_carrier->UntilNext(NowMs()));
    }
    // The pages tell nothing when they are ready: they are looked at every 5 ms.
    if (!m_options.pages_path.empty())
        sooner(5);
    // The data end's chain is pulled at least every 10 ms (its link layer answers then).
    if (m_data)
        sooner(10);
    for (const SatelliteLine* line : {&m_down, &m_up})
        sooner(line->UntilNext(NowMs()));
    return timeout;
}

bool HubProgram::RunPass()
{
    struct pollfd fds[3] = {
        {STDIN_FILENO, POLLIN, 0}, {m_hub.Fd(), POLLIN, 0}, {m_tun.Fd(), POLLIN, 0}};
    int ready = ::poll(fds, m_data ? 3 : 2, NextTimeout());
    if (ready < 0 && errno != EINTR)
        return false;
    AdvanceHubs();
    if (ready > 0 && fds[1].revents && !TakeBoard())
        return false;
    if (m_options.reconnect && !m_hub.Connected() && NowMs() - m_reconnect_ms >= kReconnectMs) {
        m_reconnect_ms = NowMs();
        if (m_hub.Connect(m_options.socket_path, 0))
            printf("connected\n");
    }
    if (m_data && ready > 0 && fds[2].revents &&
        !m_tun.ReadAll([this](const uint8_t* packet, size_t length) {
            m_data->SendPacket(packet, length);
        }))
        fprintf(stderr, "hubsim: tun read: %s\n", strerror(errno));
    if (ready > 0 && fds[0].revents && !TakeInput())
        return false;
    ReportPhases();
    PumpSatellite();
    if (m_linkenc)
        for (const std::string& text : m_linkenc->Changes())
            printf("%s\n", text.c_str());
    // After the commands of this pass, so that a hold applies to the pages after it.
    PollPages();
    return true;
}

void HubProgram::AdvanceHubs()
{
    m_timers.FireExpired();
    if (m_tdma)
        m_tdma->Advance(NowMs());
    if (m_scpc) {
        m_carrier->Advance(NowMs());
        m_scpc->Advance(NowMs());
    }
}

// What the board sent; false when it hung up and hubsim ends with it.
bool HubProgram::TakeBoard()
{
    if (m_hub.Receive())
        return true;
    printf("closed\n");
    if (!m_options.reconnect)
        return false;
    // The remote restarts; the hub goes on and takes its next program.
    m_hub.Close();
    m_firmware.Close();
    return true;
}

// The command lines of standard input; false at its end.
bool HubProgram::TakeInput()
{
    char chunk[4096];
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    m_pending.append(chunk, size_t(n));
    for (size_t end; !m_quit && (end = m_pending.find('\n')) != std::string::npos;) {
        RunCommand(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
    }
    return true;
}

void HubProgram::ReportPhases()
{
    for (int n = 1; m_tdma && n <= int(m_tdma->Count()); ++n) {
        if (m_tdma->Host(n).GetPhase() == m_phases[size_t(n - 1)])
            continue;
        m_phases[size_t(n - 1)] = m_tdma->Host(n).GetPhase();
        printf("tdma phase %s%s\n", PhaseName(m_phases[size_t(n - 1)]),
               BeamTag(*m_tdma, n).c_str());
    }
    if (m_tdma && m_tdma->Count() > 1 && m_tdma->Received() != m_received) {
        m_received = m_tdma->Received();
        printf("beam received %d\n", m_received);
    }
    if (m_scpc && m_scpc->GetPhase() != m_scpc_phase) {
        m_scpc_phase = m_scpc->GetPhase();
        printf("scpc-hub phase %s\n", ScpcPhaseName(m_scpc_phase));
    }
}

// The data end's bursts up, and its frames down as the outroute's rate lets them.
void HubProgram::PumpSatellite()
{
    if (!m_data)
        return;
    const uint64_t now = NowMs();
    m_up.TakeDue(now, [this](const std::vector<uint8_t>& bytes) {
        TdmaBurst burst;
        burst.bytes = bytes;
        m_data->OnBurst(burst);
    });
    // The outroute takes frames while it is less than kOutrouteAheadMs behind.
    for (uint32_t n = 0; n < HubDataEnd::kMaxFramesPerPump &&
                         m_down.Backlog(now) < kOutrouteAheadMs && m_data->Pump(1) > 0;
         ++n) {
    }
    // The outroute of the beam the remote receives carries them; none: lost.
    const bool receiving = !m_tdma || m_tdma->Received() != 0;
    m_down.TakeDue(now, [&](const std::vector<uint8_t>& frame) {
        if (receiving)
            m_hub.SendFrameToRemote(m_down_device, frame.data(), frame.size());
    });
}

void HubProgram::PollPages()
{
    if (m_options.pages_path.empty())
        return;
    if (!m_firmware.IsOpen())
        m_firmware.Open(m_options.pages_path);
    // A frame of bursts its transmitter sends keeps a quiet remote on the air: the FPGA
    // fills each slot it has no packet for with a keep-alive.
    if (PrintPages(m_firmware) && m_tdma &&
        HubBeams::BoardBurstsOnTheAir(m_options.root ? m_options.root : ""))
        m_tdma->OnBurstsScheduled();
}

// ---- the commands of standard input

const HubProgram::Command HubProgram::kCommands[] = {
    {"quit", &HubProgram::Quit},
    {"autodrain", &HubProgram::AutoDrain},
    {"hold", &HubProgram::Hold},
    {"silence", &HubProgram::Silence},
    {"speak", &HubProgram::Speak},
    {"tdma", &HubProgram::TdmaState},
    {"beam", &HubProgram::Beam},
    {"scpc-hub", &HubProgram::ScpcHub},
    {"data", &HubProgram::DataState},
    {"enc", &HubProgram::Enc},
    {"dfoe", &HubProgram::Dfoe},
    {"meshpeer", &HubProgram::MeshPeer},
    {"meshfill", &HubProgram::MeshPeer},
    {"deliver", &HubProgram::Deliver},
    {"signal", &HubProgram::Signal},
    {"wakeup", &HubProgram::WakeUp},
    {"command", &HubProgram::HubCommand},
    {"time", &HubProgram::TimeOfDay},
    {"drain", &HubProgram::Drain},
    {"counter", &HubProgram::Counter},
    {"fpcounters", &HubProgram::FastPathCounters},
};

void HubProgram::RunCommand(const std::string& text)
{
    Line line;
    line.text = text;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        line.words.push_back(word);
    if (line.words.empty())
        return;
    for (const Command& command : kCommands)
        if (line.words[0] == command.verb) {
            if (!(this->*command.run)(line))
                break;
            return;
        }
    Fail(line, "unknown command");
}

void HubProgram::SendToBoard(const Line& line, const HubMessage& m)
{
    if (!m_hub.Send(m))
        Fail(line, EncodeHubMessage(m).empty() ? "bad target or length" : "not sent");
}

// "on" or "off" as the second of two words.
bool IsOnOff(const std::vector<std::string>& words)
{
    return words.size() == 2 && (words[1] == "on" || words[1] == "off");
}

bool HubProgram::Quit(const Line&)
{
    m_quit = true;
    return true;
}

bool HubProgram::AutoDrain(const Line& line)
{
    if (!IsOnOff(line.words))
        return false;
    m_hub.SetAutoDrain(line.words[1] == "on");
    return true;
}

bool HubProgram::Hold(const Line& line)
{
    if (!IsOnOff(line.words))
        return false;
    m_firmware.SetHold(line.words[1] == "on");
    printf("hold %s\n", line.words[1].c_str());
    return true;
}

bool HubProgram::Silence(const Line& line)
{
    if (!m_tdma || line.words.size() != 1)
        return false;
    m_tdma->Silence();
    return true;
}

bool HubProgram::Speak(const Line& line)
{
    if (!m_tdma || line.words.size() != 1)
        return false;
    m_tdma->Speak(NowMs());
    return true;
}

bool HubProgram::TdmaState(const Line& line)
{
    if (!m_tdma || line.words.size() != 2 || line.words[1] != "state")
        return false;
    for (int n = 1; n <= int(m_tdma->Count()); ++n)
        printf("tdma phase %s frames %u%s\n", PhaseName(m_tdma->Host(n).GetPhase()),
               m_tdma->Host(n).FramesPlayed(), BeamTag(*m_tdma, n).c_str());
    return true;
}

bool HubProgram::Beam(const Line& line)
{
    const Words& words = line.words;
    if (!m_tdma || words.size() != 3 || (words[2] != "on" && words[2] != "off"))
        return false;
    uint32_t beam = 0;
    if (!ParseNumber(words[1], 0xFFFF, beam) || !m_tdma->SetOn(int(beam), words[2] == "on", NowMs()))
        return Fail(line, "no such beam"), true;
    printf("beam %u %s\n", beam, words[2].c_str());
    return true;
}

// The SCPC hub's commands.
bool HubProgram::ScpcHub(const Line& line)
{
    const Words& words = line.words;
    if (!m_scpc)
        return false;
    if (words.size() == 2 && words[1] == "silence")
        m_scpc->Silence();
    else if (words.size() == 3 && words[1] == "ucp" && (words[2] == "on" || words[2] == "off"))
        m_scpc->SetUcp(words[2] == "on");
    else if (words.size() == 2 && words[1] == "state")
        printf("scpc-hub phase %s seconds %u\n", ScpcPhaseName(m_scpc->GetPhase()),
               m_scpc->SecondsPlayed());
    else if (words.size() == 3 && words[1] == "carrier") {
        uint32_t frequency = 0;
        if (!ParseNumber(words[2], 0xFFFFFFFFu, frequency))
            return Fail(line, "bad frequency"), true;
        m_scpc->MoveCarrier(frequency);
        printf("scpc-hub carrier %u version %u\n", frequency,
               unsigned(m_scpc->GetScenario().si_version));
    } else
        return false;
    return true;
}

bool HubProgram::DataState(const Line& line)
{
    if (!m_data || line.words.size() != 2 || line.words[1] != "state")
        return false;
    PrintDataState(*m_data);
    return true;
}

bool HubProgram::Enc(const Line& line)
{
    if (!m_linkenc)
        return false;
    const std::vector<std::string> answer = m_linkenc->Command(line.words);
    if (answer.empty())
        return false;
    for (const std::string& text : answer)
        printf("%s\n", text.c_str());
    return true;
}

// "dfoe state" and "dfoe reload".
bool HubProgram::Dfoe(const Line& line)
{
    const Words& words = line.words;
    if (!m_dfoe_side || words.size() != 2)
        return false;
    if (words[1] == "state") {
        printf("dfoe state %s data_transfer %d\n",
               m_dfoe_side.Hub().Layer().GetController()->CurrentStateName(),
               m_dfoe_side.Hub().Layer().IsDataTransfer() ? 1 : 0);
        return true;
    }
    if (words[1] == "reload") {
        if (m_dfoe_side.Reload())
            printf("dfoe reloaded\n");
        else
            fprintf(stderr, "hubsim: %s\n", m_dfoe_side.Error().c_str());
        return true;
    }
    return false;
}

bool HubProgram::MeshPeer(const Line& line)
{
    MeshPeerBurst peer;
    std::string device;
    if (!ParseMeshPeerCommand(line.words, &device, &peer))
        return false;
    if (!SendMeshPeerBurst(m_hub, device, peer))
        Fail(line, "not sent");
    return true;
}

bool HubProgram::Deliver(const Line& line)
{
    const Words& words = line.words;
    if (words.size() != 3)
        return false;
    std::vector<uint8_t> bytes;
    if (!ParseHexText(words[2], bytes))
        return Fail(line, "bad hex"), true;
    SendToBoard(line, MakeDeliver(words[1], bytes.data(), bytes.size()));
    return true;
}

bool HubProgram::Signal(const Line& line)
{
    const Words& words = line.words;
    if (words.size() != 2 && words.size() != 3)
        return false;
    uint32_t status = 0;
    if (words.size() == 3 && !ParseNumber(words[2], 0xFFFFFFFFu, status))
        return Fail(line, "bad status"), true;
    SendToBoard(line, MakeSignal(words[1], status));
    return true;
}

bool HubProgram::WakeUp(const Line& line)
{
    const Words& words = line.words;
    if (words.size() != 5)
        return false;
    uint32_t frame = 0, window = 0, depth = 0;
    if (!ParseNumber(words[2], 0xFFFF, frame) || !ParseNumber(words[3], 0xFFFF, window) ||
        !ParseNumber(words[4], 0xFFFF, depth))
        return Fail(line, "bad number"), true;
    SendToBoard(line, MakeWakeUp(words[1], uint16_t(frame), uint16_t(window), uint16_t(depth)));
    return true;
}

// A hub broadcast command ("command NAME ARGS") to /dev/fpga-rx1.
bool HubProgram::HubCommand(const Line& line)
{
    const Words& words = line.words;
    std::vector<uint8_t> message;
    std::string why;
    const HubMessageSigner* signer = g_signing ? &g_signer : nullptr;
    if (!(IsNetKeyCommand(words) ? MakeNetKeyCommand(words, &message, &why, signer)
                                 : MakeHubCommand(words, &message, &why)))
        return Fail(line, why.c_str()), true;
    const std::vector<uint8_t> packet = HubTdmaHost::BroadcastPacket(message);
    SendToBoard(line, MakeDeliver("/dev/fpga-rx1", packet.data(), packet.size()));
    return true;
}

// The time of day ("time ADDRESS [SECONDS [FAULT]]") to the unit's UDP query responder at
// ADDRESS, port 1492, from hubsim's own host, as the hub's management side sends it.
bool HubProgram::TimeOfDay(const Line& line)
{
    std::vector<uint8_t> message;
    std::string why;
    if (!MakeTimeMessage(line.words, &message, &why, g_signing ? &g_signer : nullptr))
        return Fail(line, why.c_str()), true;
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(kTimeOfDayPort);
    if (inet_pton(AF_INET, line.words[1].c_str(), &to.sin_addr) != 1)
        return Fail(line, "bad address"), true;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool sent = s >= 0 && sendto(s, message.data(), message.size(), 0,
                                       reinterpret_cast<const sockaddr*>(&to),
                                       sizeof to) == ssize_t(message.size());
    if (s >= 0)
        close(s);
    if (!sent)
        Fail(line, strerror(errno));
    return true;
}

bool HubProgram::Drain(const Line& line)
{
    if (line.words.size() != 2)
        return false;
    SendToBoard(line, MakeDrain(line.words[1]));
    return true;
}

bool HubProgram::Counter(const Line& line)
{
    const Words& words = line.words;
    if (words.size() != 3)
        return false;
    uint32_t value = 0;
    if (!ParseNumber(words[2], 0xFFFFFFFFu, value))
        return Fail(line, "bad value"), true;
    SendToBoard(line, MakeCounter(words[1], value));
    return true;
}

bool HubProgram::FastPathCounters(const Line& line)
{
    const Words& words = line.words;
    if (words.size() != 2 + kFastPathWords)
        return false;
    HubMessage m;
    m.type = kFastPathCounters;
    m.target = words[1];
    for (size_t i = 0; i < kFastPathWords; ++i)
        if (!ParseNumber(words[2 + i], 0xFFFFFFFFu, m.counters[i]))
            return Fail(line, "bad counter"), true;
    SendToBoard(line, m);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    HubOptions options;
    if (const int status = ParseOptions(argc, argv, &options))
        return status;
    HubProgram program(options);
    return program.Run();
}
