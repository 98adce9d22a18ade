/*
 * Keeps a TCP connection to an antenna that talks in text lines whose first letter is the message
 * type. Stream callbacks, the timer, demodulator lock changes and pointing requests all become
 * events, and HandleEvent runs the action list that kTable holds for the current state. Once
 * connected, the client sends its whole configuration and then idles, answering received lines and
 * repeating the lock line at the interval the antenna asked for. Received lines also steer the
 * transmit permission and feed positions to the GPS, with a separate timer to notice when
 * positions stop coming.
 */
#include "mobility/Skarvel.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "mobility/AntennaClientManager.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/stream/StreamClient.h"
#include "rx/rxctrl/LockNotifier.h"

namespace Corvane {
namespace Mobility {
namespace Skarvel {

namespace {

const char kOwnerName[] = "SkarvelAntennaClient";
const char kRxOwner[] = "tcp_socket";

// The order must match kSatelliteDefinitions, because the values are fetched by these numbers.
enum Satellite {
    kLongitude, kMaxLat, kPolSkew, kHuntFrequency, kHuntBandwidth, kPolarity, kTxPolarity,
    kRxLclOsc, kTxLclOsc, kExtras, kMaxSkew, kTxFrequency, kTxBandwidth, kSatelliteCount
};

// Every value is kept as text, so ConfigurationBlock puts it on the wire just as it was
// configured; the few places that need a number convert it themselves.
const ParamDefinition kSatelliteDefinitions[kSatelliteCount] = {
    {"longitude", ParamValue("0")},      {"max_lat", ParamValue("0")},
    {"pol_skew", ParamValue("0")},       {"hunt_frequency", ParamValue("0")},
    {"hunt_bandwidth", ParamValue("0")}, {"polarity", ParamValue("H")},
    {"tx_polarity", ParamValue("X")},    {"rx_lcl_osc", ParamValue("0")},
    {"tx_lcl_osc", ParamValue("0")},     {"extras", ParamValue("none")},
    {"max_skew", ParamValue("90")},      {"tx_frequency", ParamValue("0")},
    {"tx_bandwidth", ParamValue("0")},
};

enum Setting { kAddr, kPort, kConnectTimeout, kKeepaliveInterval, kSettingCount };

const ParamDefinition kSettingDefinitions[kSettingCount] = {
    {"addr", ParamValue("127.0.0.1")},
    {"port", ParamValue::Integer(6001)},
    {"connect_timeout", ParamValue::Integer(30)},
    {"keepalive_interval", ParamValue::Integer(15)},
};

const char* const kStateNames[] = {"Init", "Connect", "Idle", "Exit", "Disconnect", "Resetting"};
const char* const kEventNames[] = {"Connected", "Data", "Disconnected", "Timeout", "PtToSat",
                                   "DemodStatus"};

// Action lists: codes below kTo are actions, kTo + s sets state s; 0 ends a list.
enum Action : uint8_t {
    kEnd,
    kStartTimer,
    kConnectAction,
    kSendConfiguration,
    kHandleLine,
    kSendLock,
    kCloseAction,
    kError,
    kPointingDone,
    kTo = 20,
};

// kTo is 20, so To(Skarvel::kIdle) is 22. The codes before kTo in the enum must stay below 20 for
// HandleEvent to tell the two apart.
constexpr uint8_t To(Skarvel::State state)
{
    return static_cast<uint8_t>(kTo + state);
}

// Shorter lists are filled up with zeros, which are kEnd, so an empty pair of braces means the
// event is ignored.
typedef uint8_t Program[4];

// A new state stands first in its list, ahead of the actions. Connect depends on this: when it
// fails it sets kInit itself, and a later state code would overwrite that. A close in kConnect
// starts no timer, since the one begun with the attempt still runs and triggers the next try from
// kInit. kResetting ignores every event until Init sets kInit again.
const Program kTable[Skarvel::kStateCount][Skarvel::kEventCount] = {
    // Init
    {{kError}, {kError}, {kError}, {To(Skarvel::kConnect), kStartTimer, kConnectAction},
     {To(Skarvel::kResetting), kPointingDone, kCloseAction}, {}},
    // Connect
    {{To(Skarvel::kIdle), kSendConfiguration}, {kError}, {To(Skarvel::kInit)},
     {To(Skarvel::kDisconnect), kCloseAction, kStartTimer},
     {To(Skarvel::kResetting), kPointingDone, kCloseAction}, {}},
    // Idle
    {{kError}, {kHandleLine}, {To(Skarvel::kConnect), kStartTimer, kConnectAction}, {kSendLock},
     {To(Skarvel::kExit), kSendConfiguration, kStartTimer}, {kSendLock}},
    // Exit
    {{kError}, {To(Skarvel::kResetting), kPointingDone, kCloseAction}, {},
     {To(Skarvel::kResetting), kPointingDone, kCloseAction}, {}, {}},
    // Disconnect
    {{}, {}, {To(Skarvel::kConnect), kStartTimer, kConnectAction},
     {To(Skarvel::kConnect), kStartTimer, kConnectAction}, {kPointingDone}, {}},
    // Resetting
    {{}, {}, {}, {}, {}, {}},
};

// printf into a string of any length.
__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf, which only measures, uses up args, so the second pass needs its own
    // copy.
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed is one more than the text because vsnprintf also writes a terminating NUL,
    // which falls on the string's own terminator. A format error gives a negative length and so an
    // empty string.
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// The cross polarisation of a polarity letter.
char CrossPolarisation(char polarity)
{
    switch (polarity) {
    case 'V':
        return 'H';
    case 'H':
        return 'V';
    case 'L':
        return 'R';
    case 'R':
        return 'L';
    default:  // N and anything else
        return 'X';
    }
}

// Seconds (or any count) times 1000, within 0 .. 2^31 - 1.
uint32_t TimesThousand(long count)
{
    if (count <= 0)
        return 0;
    // Multiplying in double avoids integer overflow: 30 gives 30000, while 3000000 would be
    // 3000000000 and is held at 2147483647.
    return static_cast<uint32_t>(SaturatingCast<int>(static_cast<double>(count) * 1000.0));
}

}  // namespace

// --- The GPS device -----------------------------------------------------------------------

Skarvel::SkarvelGPSDevice::SkarvelGPSDevice(Timer::Manager* manager)
    : GPSDevice("Skarvel", 0), Timer::Oneshot("SkarvelGPSDevice")
{
    Timer::Oneshot::SetManager(manager);
}

Skarvel::SkarvelGPSDevice::~SkarvelGPSDevice() = default;

void Skarvel::SkarvelGPSDevice::Rearm()
{
    Timer::Oneshot::Deactivate();
    // Waits two intervals, so one late position is tolerated: at 15000 ms the timer runs for 30000
    // ms. The doubling is done in double because twice a large int would overflow.
    Start(static_cast<uint32_t>(SaturatingCast<int>(2.0 * m_interval)));
}

// Switching off also clears the interval, and a zero interval is what later tells OnTimeout to
// stay off. The timer is started here only when switching on.
void Skarvel::SkarvelGPSDevice::Activate(bool on, int interval_ms)
{
    m_active = on;
    m_device_active = on;
    m_interval = on ? interval_ms : 0;
    if (on)
        Rearm();
}

void Skarvel::SkarvelGPSDevice::OnTimeout(uint32_t)
{
    // No position came for two intervals, so the GPS is told that the fix is not valid. The device
    // then arms itself again with the same interval, or goes inactive if that is 0.
    GetGPS().SetGPS(500, 500, 0, 0, false);
    Activate(m_interval != 0, m_interval);
}

// --- The client ---------------------------------------------------------------------------

Skarvel::Skarvel(Timer::Manager* manager)
    : AntennaClient(manager),
      Timer::Oneshot("SkarvelAntennaClientTimer"),
      m_satellite(kSatelliteCount, m_satellite_values, kSatelliteDefinitions),
      m_settings(kSettingCount, m_connection_values, kSettingDefinitions),
      m_gain_table("ANTENNA", "Gain_", 90),
      m_gps_device(manager)
{
    SetIdentityDefaults("Skarvel", "Skarvel");
    m_satellite.Reset();
    m_settings.Reset();
    m_line[0] = '\0';
}

Skarvel::~Skarvel()
{
    // Undoes what Connect, Init and Reload set up, so that neither a lock change nor the GPS can
    // reach a client that is gone.
    Close();
    if (m_demod_listener)
        DemodLockNotifier().Unsubscribe(m_demod_listener.Get());
    GetGPS().RemoveDevice(&m_gps_device);
}

AntennaClient* Skarvel::Create(Timer::Manager* manager)
{
    return new Skarvel(manager);
}

const char* Skarvel::StateName(int state)
{
    return state >= 0 && state < kStateCount ? kStateNames[state] : "?";
}

const char* Skarvel::Satellite(int index) const
{
    // A missing text becomes an empty one, so callers can read its first character, pass it to
    // strtod (giving 0) or print it with %s.
    const char* text = m_satellite.GetValue(static_cast<unsigned>(index))->GetText();
    return text ? text : "";
}

bool Skarvel::PointToSat(bool exit_when_done)
{
    if (mobility_global_debug_level > 6)
        Print("Skarvel:Point to sat\n");
    // Without exit_when_done the request arrives as the same event as a timer expiry, which in
    // kInit starts the connection.
    HandleEvent(exit_when_done ? kPtToSat : kTimeout);
    return true;
}

bool Skarvel::SwitchSatellite(Options* options, int satellite, bool exit_when_done)
{
    const Group* group = options ? options->FindIndexedGroup("SATELLITE", satellite) : nullptr;
    m_satellite.Reset();
    m_satellite.Load(group);
    return PointToSat(exit_when_done);
}

bool Skarvel::GetGain(int elevation, float& gain, float& mid_gain)
{
    return m_gain_table.Lookup(elevation, gain, mid_gain);
}

void Skarvel::SetGeoLocation(const GeoLocationRecord& record, bool use_configured)
{
    m_skew.OnSatLongUpdate(record, use_configured,
                           static_cast<float>(strtod(Satellite(kLongitude), nullptr)));
}

uint8_t Skarvel::UpdateCN()
{
    return m_skew.UpdateCN();
}

void Skarvel::OnOutOfNetwork()
{
    m_skew.OnOutOfNetwork();
}

int Skarvel::GetStatus()
{
    // m_status turns true with the first well-formed "s" line and false again in Connect and
    // Close, so this reports an antenna heard from on the current connection.
    return m_status ? 1 : 0;
}

void Skarvel::SetRxOnly(bool rx_only)
{
    // Nothing is sent here: the new value goes out as the second number of the next L line.
    m_tx_enabled = !rx_only;
    PrintLevel(0, "\nSkarvel SetRxOnly -%d", rx_only ? 1 : 0);
}

bool Skarvel::Init(Timer::Manager* manager)
{
    if (mobility_global_debug_level > 6)
        Print("Skarvel:Init\n");
    // Begins as disabled, so the first "s" line that permits transmission counts as a change and
    // is passed on.
    m_antenna_tx_disabled = true;
    Timer::Oneshot::SetManager(manager);
    m_state = kInit;
    AllocateTxOwner(kOwnerName);
    m_skew.SetSkewCallback(MakeCallback(this, &Skarvel::SendSkew).Get());
    // Init can run more than once, and this check keeps the client from subscribing a second time.
    if (!m_demod_listener) {
        m_demod_listener = MakeCallback(this, &Skarvel::OnDemodLock);
        DemodLockNotifier().Subscribe(m_demod_listener.Get());
    }
    return true;
}

bool Skarvel::Reload(Options* options)
{
    ReloadIdentity(options);
    m_settings.Reset();
    m_settings.LoadGroup(options, "ANTENNA");
    m_satellite.Reset();
    m_satellite.LoadGroup(options, "SATELLITE");
    m_gain_table.Load(options);
    m_skew.Reload(options);
    GPS& gps = GetGPS();
    // Priority 3 is also the mark HandleLine looks for before it takes a "w" line, so with another
    // GPS input the antenna's positions are ignored. Transmission is held off here as well.
    if (gps.GetGpsInput() == GPS::kInputAntenna) {
        m_gps_device.SetPriority(3);
        m_gps_device.m_active = gps.AddDevice(&m_gps_device);
        m_gps_device.m_interval = gps.GetPollInterval();
        SetTxDisabled(true);
    }
    return true;
}

void Skarvel::OnTimeout(uint32_t)
{
    HandleEvent(kTimeout);
}

void Skarvel::HandleEvent(Event event)
{
    if (mobility_global_debug_level > 3)
        Print("Skarvel: s=%s,e=%s\n", kStateNames[m_state], kEventNames[event]);
    // The list is chosen once, so a state change in the middle does not switch to another one.
    // Actions may raise events themselves, as HandleLine does for an "a" line; the inner list then
    // runs to its end before this one goes on. After kPointingDone a list may still call Close, so
    // the client has to outlive that callback.
    const Program& program = kTable[m_state][event];
    for (uint8_t code : program) {
        if (code == kEnd)
            return;
        if (code >= kTo) {
            m_state = static_cast<State>(code - kTo);
            continue;
        }
        switch (code) {
        case kStartTimer:
            StartTimer();
            break;
        case kConnectAction:
            Connect();
            break;
        case kSendConfiguration:
            SendConfiguration();
            break;
        case kHandleLine:
            HandleLine();
            break;
        case kSendLock:
            SendLock();
            break;
        case kCloseAction:
            Close();
            break;
        case kError:
            ProtocolError(event);
            break;
        case kPointingDone:
            PointingDone();
            break;
        }
    }
}

// --- Actions ------------------------------------------------------------------------------

void Skarvel::StartTimer()
{
    Start(TimesThousand(m_settings.GetInteger("connect_timeout")));
}

void Skarvel::Connect()
{
    // A partial line left from the previous connection must not be joined to the first bytes of
    // the new one. m_connection has to be null on entry, as its old value is overwritten without
    // being deleted.
    m_line_length = 0;
    m_line[0] = '\0';
    m_status = false;
    StreamClient* connection =
        new (std::nothrow) StreamClient(string("Skarvel TCP"), -1, nullptr, m_loop);
    // Returning to kInit is enough to get another attempt: the lists start the timer before they
    // connect, and its expiry in kInit runs them again. A failing init below relies on the same.
    if (!connection) {
        m_state = kInit;
        return;
    }
    connection->m_data_callback = MakeCallback(this, &Skarvel::OnStreamData);
    connection->m_closed_callback = MakeCallback(this, &Skarvel::OnStreamClosed);
    connection->m_connected_callback = MakeCallback(this, &Skarvel::OnStreamConnected);
    const char* addr = m_settings.GetValue(kAddr)->GetText();
    const std::string address =
        Format("INET;%s;%ld", addr ? addr : "", m_settings.GetValue(kPort)->GetInteger());
    // Stored before init, so a callback raised within that call would already find the connection
    // and could send on it.
    m_connection = connection;
    if (!connection->init(address.c_str(), "")) {
        m_connection = nullptr;
        delete connection;
        m_state = kInit;
    }
}

std::string Skarvel::ConfigurationBlock() const
{
    // An X asks for the cross polarisation of the receive side: polarity H with tx_polarity X
    // sends "P H V". Any other letter goes out as it is, and just the first one counts. The W line
    // is in seconds, so an interval of 15000 ms is sent as 15.
    const char* tx_polarity = Satellite(kTxPolarity);
    const char polarity = Satellite(kPolarity)[0];
    // An empty tx_polarity would put a NUL on the wire: it reads as X.
    const char c = tx_polarity[0] == 'X' || tx_polarity[0] == '\0' ? CrossPolarisation(polarity)
                                                                   : tx_polarity[0];
    return Format("S %s %s %s\nH %s %s\nP %s %c\nB %s %s\nX %s\nT %s %s\nA %ld\nW %d\nL %d %d\n",
                  Satellite(kLongitude), Satellite(kMaxLat), Satellite(kPolSkew),
                  Satellite(kHuntFrequency), Satellite(kHuntBandwidth), Satellite(kPolarity), c,
                  Satellite(kRxLclOsc), Satellite(kTxLclOsc), Satellite(kExtras),
                  Satellite(kTxFrequency), Satellite(kTxBandwidth),
                  m_settings.GetValue(kKeepaliveInterval)->GetInteger(),
                  m_gps_device.GetInterval() / 1000, ModemLockNotifier().GetValue() ? 1 : 0,
                  m_tx_enabled ? 1 : 0);
}

std::string Skarvel::SkewBlock() const
{
    float max_skew = static_cast<float>(strtod(Satellite(kMaxSkew), nullptr));
    // The condition is written as a negation so that NaN, for which every comparison is false,
    // also becomes 90. "120" gives 90 too, while an empty text gives 0.
    if (!(max_skew >= 0 && max_skew <= 90))
        max_skew = 90;
    return Format("K %f\nF \n", max_skew);
}

void Skarvel::SendConfiguration()
{
    Send(ConfigurationBlock());
    Send(SkewBlock());
}

void Skarvel::SendLock()
{
    Send(Format("L %d %d\n", DemodLockNotifier().GetValue() ? 1 : 0, m_tx_enabled ? 1 : 0));
    // Starts the timer whose expiry in kIdle comes back here, which makes the L line a keepalive.
    // Until an "a" line has given a positive interval nothing is restarted, and a lock change that
    // sends the line early also puts the next one off.
    if (m_keepalive_ms > 0)
        Start(static_cast<uint32_t>(m_keepalive_ms));
}

void Skarvel::Close()
{
    m_status = false;
    StreamClient* connection = m_connection;
    // The member is cleared before shutdown, so a closed callback raised from there finds no
    // connection and returns: no kDisconnected event and no second delete.
    m_connection = nullptr;
    if (connection) {
        connection->shutdown();
        delete connection;
    }
}

// Traces the event and leaves the state as it was, so the client carries on from where it stood.
void Skarvel::ProtocolError(Event event)
{
    if (mobility_global_debug_level >= 0)
        Print("Skarvel client protocol error,s=%d,e=%d", m_state, event);
}

void Skarvel::PointingDone()
{
    SignalPointingDone();
}

void Skarvel::Send(const std::string& text)
{
    // Without a connection the text is dropped, not queued; the configuration sent on the next
    // connect brings the antenna up to date.
    if (m_connection)
        m_connection->write_socket(text.data(), static_cast<int>(text.size()));
    if (layer2_global_debug_level > 6)
        Print("sent:%s", text.c_str());
}

void Skarvel::SendSkew(float limit)
{
    Send(Format("K %f\n", limit));
}

void Skarvel::OnDemodLock(bool)
{
    // The flag passed in is not used, since SendLock reads the notifier itself. In every state but
    // kIdle the event does nothing.
    HandleEvent(kDemodStatus);
}

// --- Received lines -----------------------------------------------------------------------

void Skarvel::HandleLine()
{
    if (layer2_global_debug_level > 6)
        Print("rcvd:%s", m_line);
    switch (m_line[0]) {
    case 'a': {
        long seconds = 0;
        if (sscanf(m_line, "a %ld", &seconds) != 1)
            return;
        // "a 15" sets 15000 ms. Lines are handled in kIdle alone, so the timeout raised next runs
        // SendLock, which answers at once and starts the timer with the new interval.
        m_keepalive_ms = SaturatingCast<int>(static_cast<double>(seconds) * 1000.0);
        HandleEvent(kTimeout);
        return;
    }
    case 's': {
        // Read wide: a number beyond an int must not wrap to 1.
        long first = 0, permit = 0;
        if (sscanf(m_line, "s %ld %ld", &first, &permit) != 2)
            return;
        m_status = true;
        // A permit of exactly 1 allows transmission and any other number forbids it. Listeners
        // hear of changes, not of each line: after Init, "s 0 1" enables transmission and a repeat
        // of it does nothing more.
        const bool disabled = permit != 1;
        if (disabled != m_antenna_tx_disabled) {
            m_antenna_tx_disabled = disabled;
            InvokeEvent(AntennaClient::Event{disabled ? 1 : 0});
            SetTxDisabled(disabled);
        }
        return;
    }
    case 'w': {
        if (m_gps_device.GetPriority() != 3)
            return;
        long valid = 0, time = 0;
        float latitude = 0, longitude = 0;
        if (sscanf(m_line, "w %ld %f %f %ld", &valid, &latitude, &longitude, &time) != 4)
            return;
        // SetGPS returns the interval it wants in milliseconds. When that differs from the current
        // one, the antenna is told in seconds, so 30000 goes out as "W 30".
        const int r = GetGPS().SetGPS(DegreesToMicro(latitude + 0.0005),
                                      DegreesToMicro(longitude + 0.0005),
                                      SaturatingCast<int>(static_cast<double>(time)), 0, valid == 1);
        if (valid != 0) {
            if (r != m_gps_device.m_interval)
                Send(Format("W %d\n", r / 1000));
            // A result of 0 or less ends the polling: the device turns inactive and its timer is
            // not started again.
            m_gps_device.m_active = r > 0;
            m_gps_device.m_interval = r > 0 ? r : 0;
        } else {
            m_gps_device.m_active = m_gps_device.m_interval != 0;
        }
        if (m_gps_device.m_active)
            m_gps_device.Rearm();
        return;
    }
    default:
        if (mobility_global_debug_level > 6)
            Print("Skarvel: unknown message from Antenna:<%s>", m_line);
        return;
    }
}

void Skarvel::Receive(const uint8_t* data, size_t length)
{
    StreamClient* const connection = m_connection;
    // Handling a line can close the connection or replace it. The rest of the buffer then belongs
    // to the old stream, and the comparison with the saved pointer drops it.
    for (size_t i = 0; i < length && m_connection == connection; ++i) {
        if (m_line_length >= kLineRoom) {
            if (layer2_global_debug_level > 6)
                Print("overrun!\n");
            continue;
        }
        m_line[m_line_length++] = static_cast<char>(data[i]);
        if (data[i] != '\n')
            continue;
        m_line[m_line_length] = '\0';
        // The length is cleared before the event, while the text stays in m_line for HandleLine to
        // read. Several lines in one buffer are thus handled one after another.
        m_line_length = 0;
        HandleEvent(kData);
    }
}

void Skarvel::OnStreamData()
{
    MssgBuf* buf = m_connection ? m_connection->pop_rx() : nullptr;
    if (!buf)
        return;
    Receive(buf->Data(), buf->m_length);
    // The buffer belongs to this method once popped, and it is released even when handling its
    // lines has ended the connection it came from.
    MssgBuf::Release(buf, kRxOwner);
}

void Skarvel::OnStreamClosed()
{
    StreamClient* connection = m_connection;
    if (!connection)
        return;
    // Clearing and deleting come before the event, because kDisconnected in kIdle calls Connect,
    // which stores a new connection in the same member.
    m_connection = nullptr;
    delete connection;
    HandleEvent(kDisconnected);
}

void Skarvel::OnStreamConnected()
{
    // In kConnect this moves to kIdle and sends the full configuration, so the antenna gets every
    // setting again after each reconnect.
    HandleEvent(kConnected);
}

}  // namespace Skarvel
}  // namespace Mobility
}  // namespace Corvane
