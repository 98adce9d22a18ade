/*
 * Runs one simulated hub per beam and decides which of them the remote hears. The tuner's
 * frequency selects a beam, and Received, which combines that choice with the beam's on/off state,
 * then steers both directions: Send lets only that beam's messages out, and only that beam's host
 * gets the remote's frames. Advance repeats the tuner check as time passes, and the carrier
 * callback learns of the result. The static functions read the board's tuner and transmit
 * registers and rewrite its receive scenario.
 */
#include "sim/hubsim/HubBeams.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace Corvane {

using FpgaHub::HubMessage;

namespace {

constexpr char kTunerDirectory[] = "/sys/bus/i2c/devices/0-0060/";

// The number in a file (decimal or 0x-hex); false when it does not read.
bool ReadNumber(const std::string& path, uint32_t* value)
{
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    // Zeroed and read one byte short, so the text always ends in a NUL for strtoul.
    char text[32] = {};
    const size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    if (n == 0)
        return false;
    char* end = nullptr;
    const unsigned long number = strtoul(text, &end, 0);
    // No digits were found. Text after the number, such as a newline, does no harm.
    if (end == text)
        return false;
    *value = uint32_t(number);
    return true;
}

}  // namespace

// Handlers form a chain, and this object enters it last, once its hosts exist. The hub is kept by
// pointer and must outlive this object.
HubBeams::HubBeams(HubSim* hub, const std::vector<TdmaHubScenario>& beams, Tuner tuner,
                   CarrierSink carrier)
    : HubSimRelay(hub->GetHandler()), m_hub(hub), m_tuner(std::move(tuner)),
      m_carrier(std::move(carrier))
{
    m_output = [hub](const HubMessage& m) { return hub->Send(m); };
    Build(beams);
    hub->SetHandler(this);
}

HubBeams::HubBeams(Output output, const std::vector<TdmaHubScenario>& beams, Tuner tuner,
                   CarrierSink carrier)
    : m_output(std::move(output)), m_tuner(std::move(tuner)), m_carrier(std::move(carrier))
{
    Build(beams);
}

HubBeams::~HubBeams()
{
    // Puts the earlier handler back, so a handler installed on the hub after this one has to be
    // removed first. With the Output constructor m_hub is null and there is nothing to undo.
    if (m_hub)
        m_hub->SetHandler(m_next_handler);
}

void HubBeams::Build(const std::vector<TdmaHubScenario>& beams)
{
    for (size_t i = 0; i < beams.size(); ++i) {
        const int beam = int(i + 1);
        m_hosts.emplace_back(new HubTdmaHost(
            [this, beam](const HubMessage& m) { return Send(beam, m); }, beams[i]));
        // The listener is looked up at each burst, so it can be set or replaced after
        // construction. The captured this pointer is one reason why the object cannot be copied.
        m_hosts.back()->SetBurstListener([this, beam](const TdmaBurst& burst) {
            if (m_listener)
                m_listener(beam, burst);
        });
        m_on.push_back(true);
    }
}

bool HubBeams::Send(int beam, const HubMessage& message)
{
    // A beam the remote does not receive goes out all the same, to nobody.
    return beam != Received() || m_output(message);
}

bool HubBeams::SetOn(int beam, bool on, uint64_t now_ms)
{
    if (beam < 1 || size_t(beam) > m_hosts.size())
        return false;
    // Repeating the current state must not make a host that is already on acquire the remote
    // again.
    if (IsOn(beam) != on) {
        // Stored before the host is called, so that anything it sends during the call is judged by
        // the new state.
        m_on[size_t(beam - 1)] = on;
        if (on)
            Host(beam).Speak(now_ms);
        else
            Host(beam).Silence();
    }
    // Forced, because switching a beam can change the carrier at once, without waiting for the
    // next poll.
    LookAtTuner(now_ms, true);
    return true;
}

void HubBeams::LookAtTuner(uint64_t now_ms, bool force)
{
    // With a poll interval of 50 ms, a call 49 ms after the last look returns here and one after
    // 50 ms goes on.
    if (!force && now_ms - m_tuner_asked_ms < kTunePollMs)
        return;
    m_tuner_asked_ms = now_ms;
    int tuned = 0;
    if (m_hosts.size() == 1 && m_hosts[0]->GetScenario().frequency == 0) {
        tuned = 1;
    } else {
        // 0 stands for an unknown frequency; the search is then skipped and no beam is tuned.
        const uint64_t frequency = m_tuner ? m_tuner() : 0;
        // One above the window, so that a distance of exactly 40 MHz still counts. As the
        // comparison is strict, the lower-numbered beam wins a tie: with beams at 1000 and 1060
        // MHz and the tuner at 1030 MHz, beam 1 is taken.
        uint64_t nearest = kTuneWindowHz + 1;
        for (size_t i = 0; frequency != 0 && i < m_hosts.size(); ++i) {
            const uint64_t f = m_hosts[i]->GetScenario().frequency;
            // The values are unsigned, so the smaller is taken from the larger to avoid wrapping.
            const uint64_t distance = f > frequency ? f - frequency : frequency - f;
            if (f != 0 && distance < nearest) {
                nearest = distance;
                tuned = int(i + 1);
            }
        }
    }
    // Has to be set before Received is called, which reads it.
    m_tuned = tuned;
    const bool carrier = Received() != 0;
    // The first look reports in any case, later ones only a change. Retuning from one beam that is
    // on to another reports nothing, as the carrier stays.
    if (m_carrier && (!m_told || carrier != m_carrier_told))
        m_carrier(carrier);
    m_told = true;
    m_carrier_told = carrier;
}

void HubBeams::Start(uint64_t now_ms)
{
    for (auto& host : m_hosts)
        host->Start(now_ms);
    // Forced, since the last-asked time begins at 0 and a start before 50 ms would otherwise skip
    // the tuner.
    LookAtTuner(now_ms, true);
}

void HubBeams::Advance(uint64_t now_ms)
{
    // Done first, so that what the hosts send in this step follows the current tuning.
    LookAtTuner(now_ms, false);
    for (auto& host : m_hosts)
        host->Advance(now_ms);
}

int HubBeams::UntilNextFrame(uint64_t now_ms) const
{
    // -1 means that no host named a time; answers of 12, -1 and 5 give 5.
    int next = -1;
    for (const auto& host : m_hosts) {
        const int frame = host->UntilNextFrame(now_ms);
        if (frame >= 0 && (next < 0 || frame < next))
            next = frame;
    }
    return next;
}

void HubBeams::Silence()
{
    for (size_t i = 0; i < m_hosts.size(); ++i)
        if (m_on[i])
            m_hosts[i]->Silence();
}

void HubBeams::Speak(uint64_t now_ms)
{
    // A beam that was switched off by SetOn stays silent here.
    for (size_t i = 0; i < m_hosts.size(); ++i)
        if (m_on[i])
            m_hosts[i]->Speak(now_ms);
}

void HubBeams::OnFrameFromRemote(const RemoteFrame& frame)
{
    // The remote transmits on the inroute of the beam it receives.
    if (const int beam = Received())
        Host(beam).OnFrameFromRemote(frame);
    // Passed on even when no beam is received.
    HubSimRelay::OnFrameFromRemote(frame);
}

void HubBeams::OnWakeUpTime(const std::string& device, uint32_t ms)
{
    // All hosts are told, not just the received one, since the remote may tune to another beam
    // later.
    for (auto& host : m_hosts)
        host->OnWakeUpTime(device, ms);
    HubSimRelay::OnWakeUpTime(device, ms);
}

uint64_t HubBeams::Max2112Frequency(uint32_t ndivider, uint32_t frac_ratio)
{
    // Computed in 64 bits, multiplying before dividing to keep the fraction: 75 and 524288 give
    // 1500 MHz + 10 MHz = 1510 MHz.
    return uint64_t(ndivider) * kMax2112ReferenceHz +
           uint64_t(frac_ratio) * kMax2112ReferenceHz / (1u << 20);
}

uint64_t HubBeams::BoardTunedFrequency(const std::string& root)
{
    const std::string dir = root + kTunerDirectory;
    uint32_t n = 0, f = 0;
    // Half a reading is no frequency, so either failure gives 0, which LookAtTuner takes as not
    // tuned.
    if (!ReadNumber(dir + "ndivider", &n) || !ReadNumber(dir + "ndivider_frac_ratio", &f))
        return 0;
    return Max2112Frequency(n, f);
}

bool HubBeams::BoardBurstsOnTheAir(const std::string& root)
{
    static const char* const kForceTx[] = {"/proc/fpga/atdma/tx/mod-control/force-txen",
                                           "/proc/fpga/pcibrd/tx-atten/force-tx-en",
                                           "/proc/fpga/pci/brd-ctrl/common-control/force-txen",
                                           "/proc/fpga/pci/brd-ctrl/common-control/force-tx-en"};
    uint32_t value = 0;
    if (ReadNumber(root + "/proc/fpga/atdma/tx/general-control/burst-enable", &value) && value == 0)
        return false;
    // One non-zero switch is enough to stop the bursts; a path that does not read is passed over.
    for (const char* path : kForceTx)
        if (ReadNumber(root + path, &value) && value != 0)
            return false;
    return true;
}

bool HubBeams::WriteRxCarrier(const std::string& path, bool on)
{
    std::string text;
    // A missing file leaves the text empty, and the result is then just the [RX] group with its
    // carrier line.
    if (FILE* file = fopen(path.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, n);
        fclose(file);
    }
    const std::string line = std::string("carrier = ") + (on ? "1" : "0");
    std::istringstream in(text);
    std::string out;
    bool in_rx = false, done = false;
    for (std::string l; std::getline(in, l);) {
        const size_t a = l.find_first_not_of(" \t");
        const std::string body = a == std::string::npos ? std::string() : l.substr(a);
        if (!body.empty() && body[0] == '[') {
            // The [RX] group ends here without a carrier line, so one is added before the next
            // group begins.
            if (in_rx && !done)
                out += line + "\n", done = true;
            in_rx = body.compare(0, 4, "[RX]") == 0;
        } else if (in_rx && !done && body.compare(0, 7, "carrier") == 0 &&
                   body.find_first_not_of(" \t", 7) != std::string::npos &&
                   body[body.find_first_not_of(" \t", 7)] == '=') {
            // Reached only when "=" is the first thing after "carrier" and any blanks, so a key
            // such as "carrier_offset" is kept as it is.
            out += line + "\n";
            done = true;
            continue;
        }
        out += l + "\n";
    }
    // Either the file ended inside [RX], which needs only the line, or it has no such group and
    // gets both.
    if (!done)
        out += in_rx ? line + "\n" : "[RX]\n" + line + "\n";
    // Placed beside the target, because rename replaces a file in one step only within one file
    // system.
    const std::string temporary = path + ".hubsim";
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose writes out what is still buffered and can fail too, so its result counts before the
    // rename. It stands first in the condition so that the file is closed in every case.
    if (fclose(file) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace Corvane
