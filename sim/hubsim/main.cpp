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
// bytes of segments (the demand word and the link header take the rest).
//
// With --enc (and --tun) the data end is also the link encryption master of the remote
// (sim/hubsim/HubLinkEnc.h): the hub network authority in the directory DIR is its
// credentials and trust, its DID is 1, and the remote's IP packets cross the satellite
// encrypted (the remote with enc_mode 2 and peer_mode 1 in its [ENC]); --enc-mode 5 runs
// link encryption with the fast path (the remote with enc_mode 5), 1 TRANSEC alone and 3
// TRANSEC with link encryption: the hub also delivers its TRANSEC network keys.
//
// With --sign the hub signs its certified messages (the network key) as a hub in FIPS mode
// does: KEY and CERT are PEM files of its RSA key pair and certificate
// (sim/hubsim/HubMessageSigner.h); without it they go unsigned.
//
// With --scpc hubsim is also the SCPC return hub of the remote (sim/hubsim/HubScpcHost.h):
// its SI tables and link maintenance start once connected, from the scenario file SCENARIO.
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
//   data state                     the data end's counters and link state (with --tun)
//   enc state|stats|keyroll|revoke|cert   the link encryption master (with --enc)
//   command NAME ARGS              a hub broadcast command to /dev/fpga-rx1
//                                  (sim/hubsim/HubCommands.h, HubNetKeyCommand.h)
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
// each: "DEVICE HEX".
// hubsim ends at "quit", at the end of its input, or when the board hangs up; exit status 0
// then, 1 when it could not connect or the hub options could not be loaded, 2 on a usage
// error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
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

// "dfoe ..." words; false when they are not known.
bool RunDfoe(const DfoeSide& dfoe, const std::vector<std::string>& words)
{
    if (words.size() != 2)
        return false;
    if (words[1] == "state") {
        printf("dfoe state %s data_transfer %d\n",
               dfoe.Hub().Layer().GetController()->CurrentStateName(),
               dfoe.Hub().Layer().IsDataTransfer() ? 1 : 0);
        return true;
    }
    if (words[1] == "reload") {
        if (dfoe.Reload())
            printf("dfoe reloaded\n");
        else
            fprintf(stderr, "hubsim: %s\n", dfoe.Error().c_str());
        return true;
    }
    return false;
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

// How often a hub that lost its board (--reconnect) tries the board's socket again.
constexpr uint64_t kReconnectMs = 100;

// How far ahead of the outroute's rate the data end's frames are taken.
constexpr uint64_t kOutrouteAheadMs = 20;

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

// One command line; false at "quit".
// The SCPC hub's commands; false when the words are not one.
bool RunScpc(HubScpcHost* scpc, const std::vector<std::string>& words)
{
    if (words.size() == 2 && words[1] == "silence")
        scpc->Silence();
    else if (words.size() == 3 && words[1] == "ucp" && (words[2] == "on" || words[2] == "off"))
        scpc->SetUcp(words[2] == "on");
    else if (words.size() == 2 && words[1] == "state")
        printf("scpc-hub phase %s seconds %u\n", ScpcPhaseName(scpc->GetPhase()),
               scpc->SecondsPlayed());
    else
        return false;
    return true;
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

// The link encryption master's DID.
constexpr uint32_t kHubDid = 1;

// " beam N" after a TDMA hub's line when it has more than one beam.
std::string BeamTag(const HubBeams& beams, int beam)
{
    return beams.Count() > 1 ? " beam " + std::to_string(beam) : std::string();
}

bool Run(HubSim& hub, BurstFirmware& firmware, const DfoeSide& dfoe, HubBeams* tdma,
         HubScpcHost* scpc, HubDataEnd* data, HubLinkEnc* linkenc, const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return true;
    const std::string& verb = words[0];
    auto fail = [&](const char* why) { fprintf(stderr, "hubsim: %s: %s\n", why, line.c_str()); };
    HubMessage m;
    uint32_t a = 0, b = 0, c = 0;
    if (verb == "quit")
        return false;
    if (verb == "autodrain" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        hub.SetAutoDrain(words[1] == "on");
        return true;
    }
    if (verb == "hold" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        firmware.SetHold(words[1] == "on");
        printf("hold %s\n", words[1].c_str());
        return true;
    }
    if (verb == "silence" && tdma && words.size() == 1) {
        tdma->Silence();
        return true;
    }
    if (verb == "speak" && tdma && words.size() == 1) {
        tdma->Speak(NowMs());
        return true;
    }
    if (verb == "tdma" && tdma && words.size() == 2 && words[1] == "state") {
        for (int n = 1; n <= int(tdma->Count()); ++n)
            printf("tdma phase %s frames %u%s\n", PhaseName(tdma->Host(n).GetPhase()),
                   tdma->Host(n).FramesPlayed(), BeamTag(*tdma, n).c_str());
        return true;
    }
    if (verb == "beam" && tdma && words.size() == 3 && (words[2] == "on" || words[2] == "off")) {
        if (!ParseNumber(words[1], 0xFFFF, a) || !tdma->SetOn(int(a), words[2] == "on", NowMs()))
            return fail("no such beam"), true;
        printf("beam %u %s\n", a, words[2].c_str());
        return true;
    }
    if (verb == "scpc-hub" && scpc) {
        if (!RunScpc(scpc, words))
            fail("unknown command");
        return true;
    }
    if (verb == "data" && data && words.size() == 2 && words[1] == "state") {
        PrintDataState(*data);
        return true;
    }
    if (verb == "enc" && linkenc) {
        const std::vector<std::string> answer = linkenc->Command(words);
        if (answer.empty())
            fail("unknown command");
        for (const std::string& text : answer)
            printf("%s\n", text.c_str());
        return true;
    }
    if (verb == "dfoe" && dfoe) {
        if (!RunDfoe(dfoe, words))
            fail("unknown command");
        return true;
    }
    MeshPeerBurst peer;
    std::string peer_device;
    if (ParseMeshPeerCommand(words, &peer_device, &peer)) {
        if (!SendMeshPeerBurst(hub, peer_device, peer))
            fail("not sent");
        return true;
    }
    if (verb == "deliver" && words.size() == 3) {
        std::vector<uint8_t> bytes;
        if (!ParseHexText(words[2], bytes))
            return fail("bad hex"), true;
        m = MakeDeliver(words[1], bytes.data(), bytes.size());
    } else if (verb == "signal" && (words.size() == 2 || words.size() == 3)) {
        if (words.size() == 3 && !ParseNumber(words[2], 0xFFFFFFFFu, a))
            return fail("bad status"), true;
        m = MakeSignal(words[1], a);
    } else if (verb == "wakeup" && words.size() == 5) {
        if (!ParseNumber(words[2], 0xFFFF, a) || !ParseNumber(words[3], 0xFFFF, b) ||
            !ParseNumber(words[4], 0xFFFF, c))
            return fail("bad number"), true;
        m = MakeWakeUp(words[1], uint16_t(a), uint16_t(b), uint16_t(c));
    } else if (verb == "command") {
        std::vector<uint8_t> message;
        std::string why;
        const HubMessageSigner* signer = g_signing ? &g_signer : nullptr;
        if (!(IsNetKeyCommand(words) ? MakeNetKeyCommand(words, &message, &why, signer)
                                     : MakeHubCommand(words, &message, &why)))
            return fail(why.c_str()), true;
        const std::vector<uint8_t> packet = HubTdmaHost::BroadcastPacket(message);
        m = MakeDeliver("/dev/fpga-rx1", packet.data(), packet.size());
    } else if (verb == "drain" && words.size() == 2) {
        m = MakeDrain(words[1]);
    } else if (verb == "counter" && words.size() == 3) {
        if (!ParseNumber(words[2], 0xFFFFFFFFu, a))
            return fail("bad value"), true;
        m = MakeCounter(words[1], a);
    } else if (verb == "fpcounters" && words.size() == 2 + kFastPathWords) {
        m.type = kFastPathCounters;
        m.target = words[1];
        for (size_t i = 0; i < kFastPathWords; ++i)
            if (!ParseNumber(words[2 + i], 0xFFFFFFFFu, m.counters[i]))
                return fail("bad counter"), true;
    } else {
        return fail("unknown command"), true;
    }
    if (!hub.Send(m))
        fail(EncodeHubMessage(m).empty() ? "bad target or length" : "not sent");
    return true;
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

}  // namespace

int main(int argc, char** argv)
{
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
    uint64_t reconnect_ms = 0;
    std::string capture_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--reconnect") {
            reconnect = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--sign") {
            if (i + 2 >= argc)
                return Usage();
            std::string why;
            const std::string key = argv[++i];
            if (!g_signer.Load(key, argv[++i], &why)) {
                fprintf(stderr, "hubsim: --sign: %s\n", why.c_str());
                return 1;
            }
            g_signing = true;
        } else if (arg == "--root")
            root = argv[++i];
        else if (arg == "--socket")
            socket_path = argv[++i];
        else if (arg == "--pages")
            pages_path = argv[++i];
        else if (arg == "--wait") {
            if (!ParseNumber(argv[++i], 3600, wait_s))
                return Usage();
        } else if (arg == "--dfoe") {
            dfoe_options = argv[++i];
        } else if (arg == "--did") {
            if (!ParseNumber(argv[++i], 0xFFFFFFFFu, did))
                return Usage();
            did_given = true;
        } else if (arg == "--tdma") {
            tdma_scenarios.push_back(argv[++i]);
        } else if (arg == "--scpc") {
            scpc_scenario = argv[++i];
        } else if (arg == "--enc") {
            enc_authority = argv[++i];
        } else if (arg == "--enc-mode") {
            if (!ParseNumber(argv[++i], 5, enc_mode) || enc_mode == 0 || enc_mode == 4)
                return Usage();
        } else if (arg == "--tun") {
            tun_name = argv[++i];
        } else if (arg == "--outroute") {
            if (!ParseNumber(argv[++i], 10000000, outroute_kbps))
                return Usage();
            line_given = true;
        } else if (arg == "--delay") {
            if (!ParseNumber(argv[++i], 10000, delay_ms))
                return Usage();
            line_given = true;
        } else if (arg == "--capture") {
            capture_path = argv[++i];
        } else if (arg == "--dfoe-rx") {
            dfoe_rx = argv[++i];
            rx_given = true;
        } else {
            return Usage();
        }
    }
    if (dfoe_options.empty() && (did_given || rx_given))
        return Usage();
    // The data end runs the exchange itself, on the TDMA hub's bursts and receive device.
    if (!tun_name.empty() &&
        (tdma_scenarios.empty() == scpc_scenario.empty() || dfoe_options.empty() || rx_given))
        return Usage();
    if ((line_given || !enc_authority.empty()) && tun_name.empty())
        return Usage();
    if (socket_path.empty()) {
        if (root == nullptr || root[0] == '\0')
            return Usage();
        socket_path = std::string(root) + kHubSocketPath;
    }
    if (pages_path.empty() && root != nullptr && root[0] != '\0')
        pages_path = std::string(root) + kBurstPagesPath;
    BurstFirmware firmware;

    Printer printer;
    HubSim hub(&printer);
    if (!capture_path.empty()) {
        const int fd = ::open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            fprintf(stderr, "hubsim: cannot write %s: %s\n", capture_path.c_str(), strerror(errno));
            return 1;
        }
        hub.SetCapture(fd);  // open until hubsim ends
    }
    if (!hub.Connect(socket_path, int(wait_s * 1000))) {
        fprintf(stderr, "hubsim: cannot connect to %s: %s\n", socket_path.c_str(), strerror(errno));
        return 1;
    }
    printf("connected\n");
    fflush(stdout);

    LoopTimers timers;
    std::unique_ptr<HubDfoeHost> dfoe;
    if (!dfoe_options.empty() && tun_name.empty()) {
        dfoe.reset(new HubDfoeHost(&hub, &timers, dfoe_options, did, dfoe_rx));
        if (!dfoe->Start()) {
            fprintf(stderr, "hubsim: %s\n", dfoe->Hub().GetError().c_str());
            return 1;
        }
    }

    std::unique_ptr<HubBeams> tdma;
    std::vector<HubTdmaHost::Phase> phases;
    int received = -1;  // the beam the remote receives, as last printed
    if (!tdma_scenarios.empty()) {
        std::vector<TdmaHubScenario> scenarios;
        bool tuned = false;  // the beams have frequencies: the remote's tuning decides
        for (const std::string& path : tdma_scenarios) {
            TdmaHubScenario scenario;
            if (!LoadScenario(path, &scenario))
                return 1;
            tuned = tuned || scenario.frequency != 0;
            scenarios.push_back(scenario);
        }
        if ((scenarios.size() > 1 || tuned) && (root == nullptr || root[0] == '\0')) {
            fprintf(stderr, "hubsim: beams with frequencies need the board's root\n");
            return Usage();
        }
        const std::string board = root ? root : "";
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
        tdma.reset(new HubBeams(&hub, scenarios, tuner, carrier));
        tdma->SetBurstListener([](int, const TdmaBurst& burst) { PrintBurst(burst); });
        tdma->Start(NowMs());
        // The phase each hub starts in is reported as every later one is: a hub that starts
        // (or starts again) acquires the remote first.
        for (int n = 1; n <= int(tdma->Count()); ++n) {
            phases.push_back(tdma->Host(n).GetPhase());
            printf("tdma phase %s%s\n", PhaseName(phases.back()), BeamTag(*tdma, n).c_str());
        }
    }

    std::unique_ptr<HubScpcHost> scpc;
    HubScpcHost::Phase scpc_phase = HubScpcHost::Phase::kDetecting;
    if (!scpc_scenario.empty()) {
        ScpcHubScenario scenario;
        if (!LoadScenario(scpc_scenario, &scenario))
            return 1;
        scpc.reset(new HubScpcHost(&hub, scenario));
        scpc->SetBurstListener(PrintBurst);
        scpc->Start(NowMs());
        scpc_phase = scpc->GetPhase();
        printf("scpc-hub phase %s\n", ScpcPhaseName(scpc_phase));
    }

    // The data end: its frames cross the outroute to the receive device of the hub's
    // scenario, the link bursts that hub decodes cross the inroute up its chain.
    HubTun tun;
    std::unique_ptr<HubLinkEnc> linkenc;  // after the data end is gone
    std::unique_ptr<HubDataEnd> data;
    SatelliteLine down(delay_ms, uint64_t(outroute_kbps) * 1000);
    SatelliteLine up(delay_ms, 0);
    std::string down_device;
    if (!tun_name.empty()) {
        if (!tun.Open(tun_name)) {
            fprintf(stderr, "hubsim: cannot open tun %s: %s\n", tun_name.c_str(), strerror(errno));
            return 1;
        }
        // Beam 1's remote: every beam serves the same one.
        const TdmaHubScenario* first = tdma ? &tdma->Host(1).GetScenario() : nullptr;
        down_device = first ? first->rx_device : scpc->GetScenario().rx_device;
        const uint32_t scenario_did = first ? first->did : scpc->GetScenario().did;
        const uint16_t hdlc = first ? first->hdlc : scpc->GetScenario().hdlc;
        data.reset(new HubDataEnd(
            [&down](const uint8_t* frame, size_t length) {
                down.Send(NowMs(), frame, length);
                return true;
            },
            &timers, dfoe_options, did_given ? did : scenario_did, hdlc));
        data->SetPacketSink([&tun](const uint8_t* packet, size_t length) {
            if (!tun.Write(packet, length))
                fprintf(stderr, "hubsim: tun write: %s\n", strerror(errno));
        });
        if (!enc_authority.empty()) {
            linkenc.reset(new HubLinkEnc(&timers, enc_authority, kHubDid,
                                         did_given ? did : scenario_did, hdlc, int(enc_mode)));
            if (!linkenc->Start()) {
                fprintf(stderr, "hubsim: %s\n", linkenc->GetError().c_str());
                return 1;
            }
            data->InsertLinkEnc(&linkenc->PacketLayer(), &linkenc->ControlTop(),
                                &linkenc->ControlBottom());
        }
        if (!data->Start()) {
            fprintf(stderr, "hubsim: %s\n", data->GetError().c_str());
            return 1;
        }
        auto listener = [&up](const TdmaBurst& burst) {
            PrintBurst(burst);
            if (burst.kind == TdmaBurst::kLink)
                up.Send(NowMs(), burst.bytes.data(), burst.bytes.size());
        };
        if (tdma)
            tdma->SetBurstListener([listener](int, const TdmaBurst& burst) { listener(burst); });
        else
            scpc->SetBurstListener(listener);
        printf("tun %s\n", tun.Name().c_str());
        printf("capacity inroute %llu outroute %llu delay %u\n",
               (unsigned long long)(tdma ? InrouteCapacity(tdma->Host(1).GetScenario()) : 0),
               (unsigned long long)down.RateBps(), delay_ms);
    }
    DfoeSide dfoe_side;
    dfoe_side.host = dfoe.get();
    dfoe_side.data = data.get();
    std::string pending;
    for (bool go_on = true; go_on; fflush(stdout)) {
        struct pollfd fds[3] = {
            {STDIN_FILENO, POLLIN, 0}, {hub.Fd(), POLLIN, 0}, {tun.Fd(), POLLIN, 0}};
        int timeout = timers.NextTimeout();
        if (tdma) {
            int frame = tdma->UntilNextFrame(NowMs());
            if (frame >= 0 && (timeout < 0 || frame < timeout))
                timeout = frame;
        }
        if (scpc) {
            int second = scpc->UntilNext(NowMs());
            if (second >= 0 && (timeout < 0 || second < timeout))
                timeout = second;
        }
        // The pages tell nothing when they are ready: they are looked at every 5 ms.
        if (!pages_path.empty() && (timeout < 0 || timeout > 5))
            timeout = 5;
        // The data end's chain is pulled at least every 10 ms (its link layer answers then).
        if (data && (timeout < 0 || timeout > 10))
            timeout = 10;
        for (const SatelliteLine* line : {&down, &up}) {
            const int next = line->UntilNext(NowMs());
            if (next >= 0 && (timeout < 0 || next < timeout))
                timeout = next;
        }
        int ready = ::poll(fds, data ? 3 : 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        timers.FireExpired();
        if (tdma)
            tdma->Advance(NowMs());
        if (scpc)
            scpc->Advance(NowMs());
        if (ready > 0 && fds[1].revents && !hub.Receive()) {
            printf("closed\n");
            if (!reconnect)
                break;
            // The remote restarts; the hub goes on and takes its next program.
            hub.Close();
            firmware.Close();
        }
        if (reconnect && !hub.Connected() && NowMs() - reconnect_ms >= kReconnectMs) {
            reconnect_ms = NowMs();
            if (hub.Connect(socket_path, 0))
                printf("connected\n");
        }
        if (data && ready > 0 && fds[2].revents &&
            !tun.ReadAll([&data](const uint8_t* packet, size_t length) {
                data->SendPacket(packet, length);
            }))
            fprintf(stderr, "hubsim: tun read: %s\n", strerror(errno));
        if (ready > 0 && fds[0].revents) {
            char chunk[4096];
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                break;
            pending.append(chunk, size_t(n));
            for (size_t end; go_on && (end = pending.find('\n')) != std::string::npos;) {
                go_on = Run(hub, firmware, dfoe_side, tdma.get(), scpc.get(), data.get(),
                            linkenc.get(), pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        for (int n = 1; tdma && n <= int(tdma->Count()); ++n) {
            if (tdma->Host(n).GetPhase() == phases[size_t(n - 1)])
                continue;
            phases[size_t(n - 1)] = tdma->Host(n).GetPhase();
            printf("tdma phase %s%s\n", PhaseName(phases[size_t(n - 1)]),
                   BeamTag(*tdma, n).c_str());
        }
        if (tdma && tdma->Count() > 1 && tdma->Received() != received) {
            received = tdma->Received();
            printf("beam received %d\n", received);
        }
        if (scpc && scpc->GetPhase() != scpc_phase) {
            scpc_phase = scpc->GetPhase();
            printf("scpc-hub phase %s\n", ScpcPhaseName(scpc_phase));
        }
        if (data) {
            const uint64_t now = NowMs();
            up.TakeDue(now, [&data](const std::vector<uint8_t>& bytes) {
                TdmaBurst burst;
                burst.bytes = bytes;
                data->OnBurst(burst);
            });
            // The outroute takes frames while it is less than kOutrouteAheadMs behind.
            for (uint32_t n = 0; n < HubDataEnd::kMaxFramesPerPump &&
                                 down.Backlog(now) < kOutrouteAheadMs && data->Pump(1) > 0;
                 ++n) {
            }
            // The outroute of the beam the remote receives carries them; none: lost.
            const bool receiving = !tdma || tdma->Received() != 0;
            down.TakeDue(now, [&](const std::vector<uint8_t>& frame) {
                if (receiving)
                    hub.SendFrameToRemote(down_device, frame.data(), frame.size());
            });
        }
        if (linkenc)
            for (const std::string& text : linkenc->Changes())
                printf("%s\n", text.c_str());
        // After the commands of this pass, so that a hold applies to the pages after it.
        if (!pages_path.empty()) {
            if (!firmware.IsOpen())
                firmware.Open(pages_path);
            // A frame of bursts its transmitter sends keeps a quiet remote on the air: the
            // FPGA fills each slot it has no packet for with a keep-alive.
            if (PrintPages(firmware) && tdma && HubBeams::BoardBurstsOnTheAir(root ? root : ""))
                tdma->OnBurstsScheduled();
        }
    }
    fflush(stdout);
    return 0;
}
