/*
 * Keeps the last fix read from NMEA sentences and hands it to the GPS service on a timer, so the
 * receiver's pace and the reporting pace are independent. Socket and serial port both deliver to
 * OnReceive, which passes usable fixes to InjectFix; that stores position and tick, and Report
 * later sends them with a validity judged by their age. Reload picks the input and registers the
 * source last, after which the service starts the timer through Activate. MobileRmt brings the
 * console line and the system's own baud setting to one speed.
 */
#include "mobility/GPSdeviceNMEA.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "mobility/MobilityManager.h"
#include "mobility/core/NmeaSentence.h"
#include "runtime/Print.h"
#include "runtime/ProcessUtil.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/Saturate.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace {

constexpr int kMinSentence = 5;  // a buffer of this many bytes or fewer is not one
constexpr unsigned char kBreakByte = 0x83;
constexpr int kConsoleModel = 146;  // the board whose console is ttyS0
constexpr size_t kShownChars = 82;  // an NMEA sentence's longest

// Pairs a termios speed code with the text the baud scripts use; the code is not required to equal
// the baud rate, so it cannot simply be printed.
struct ConsoleSpeed {
    speed_t code;
    const char* text;
};

const ConsoleSpeed kConsoleSpeeds[] = {{B115200, "115200"}, {B57600, "57600"}, {B38400, "38400"},
                                       {B19200, "19200"},   {B9600, "9600"},   {B4800, "4800"},
                                       {B2400, "2400"}};

struct NmeaParameters {
    long is_mobile = 0;
    long gps_input = 0;
    std::string gps_device = "socket";
    std::string gps_serial_setting = "4800,8N1";
    long latlong_timeout = 120;
    long latlong_interval = 15;
};

// The struct's initial values double as defaults: without options or a [MOBILE] group they are
// returned unchanged, which reads as not mobile.
NmeaParameters LoadParameters(Options* options)
{
    NmeaParameters p;
    Group* group = options ? options->GetGroup("MOBILE") : nullptr;
    if (!group)
        return p;
    GetOptionLong(group, "is_mobile", &p.is_mobile, p.is_mobile);
    GetOptionLong(group, "gps_input", &p.gps_input, p.gps_input);
    GetOptionLong(group, "latlong_timeout", &p.latlong_timeout, p.latlong_timeout);
    GetOptionLong(group, "latlong_interval", &p.latlong_interval, p.latlong_interval);
    if (const char* device = group->GetValue("gps_device"))
        p.gps_device = device;
    if (const char* setting = group->GetValue("gps_serial_setting"))
        p.gps_serial_setting = setting;
    return p;
}

// Seconds (a long read from the options) to milliseconds, saturating.
uint32_t TimeoutMs(long seconds)
{
    if (seconds <= 0)
        return 0;
    // The product is formed as a double so that a large long cannot overflow: 4294967 s still fits
    // as 4294967000 ms, 4294968 s gives the largest uint32_t.
    return SaturatingCast<uint32_t>(static_cast<double>(seconds) * 1000.0);
}

}  // namespace

const char GPSdeviceNMEA::kSocketPath[] = "/var/run/corvane/gps_link";

GPSdeviceNMEA::GPSdeviceNMEA()
    : InitReload("GPSdeviceNMEA", "GPS"),
      GPSDevice("GPSdeviceNMEA", 2), Timer::Oneshot("GPSdeviceNMEA"),
      m_socket(string("GPS_SOCKET")), m_serial("GPS_SERIAL")
{
    // The service and the timer group outlive this object (made first, destroyed last).
    GetGPS();
    Mobility::GetManager();
    m_socket.m_rx_callback = MakeCallback(this, &GPSdeviceNMEA::OnReceive);
    m_serial.m_rx_callback = MakeCallback(this, &GPSdeviceNMEA::OnReceive);
}

GPSdeviceNMEA::~GPSdeviceNMEA()
{
    // The callbacks point at this object, and the socket and port are destroyed after this body;
    // they are cut off first so that no data arrives for an object being taken down.
    m_socket.m_rx_callback.Reset();
    m_serial.m_rx_callback.Reset();
    GetGPS().RemoveDevice(this);
}

bool GPSdeviceNMEA::Init(Timer::Manager*)
{
    // The manager passed in is not used: the timer belongs to the mobility group.
    Timer::Oneshot::SetManager(Mobility::GetMobilityGroup());
    m_socket.close();
    return m_socket.init(nullptr, SystemPath(kSocketPath).c_str());
}

bool GPSdeviceNMEA::Reload(Options* options)
{
    NmeaParameters p = LoadParameters(options);
    if (p.is_mobile == 0 || p.gps_input != GPS::kInputNmea) {
        MobileRmt::Reload(B9600);
        return true;
    }
    // A held fix must outlive several reports: a time-out of 20 s with an interval of 15 s becomes
    // 45 s. 0 is left alone because Report takes it as no expiry.
    long timeout = p.latlong_timeout;
    if (timeout != 0 && timeout < 3 * p.latlong_interval)
        timeout = 3 * p.latlong_interval;
    m_fix_timeout = TimeoutMs(timeout);

    if (strcasecmp(p.gps_device.c_str(), "socket") == 0) {
        SerialPortSettings settings;
        // With the socket the serial setting supplies just the console line's speed. A setting
        // that does not parse ends the reload before AddDevice, so this reload does not register
        // the source.
        if (!SerialPort::ParseControl(p.gps_serial_setting.c_str(), &settings)) {
            PrintLevel(0, "GPSdeviceNMEA::Reload(): -Failed to parse setting %s\n",
                       p.gps_serial_setting.c_str());
            return false;
        }
        MobileRmt::Reload(settings.speed);
    } else {
        m_serial.Close();
        if (!m_serial.init(p.gps_device.c_str(), p.gps_serial_setting.c_str())) {
            PrintLevel(0, "GPSdeviceNMEA::Reload(): - Failed to initialize serial port %s : %s\n",
                       p.gps_device.c_str(), p.gps_serial_setting.c_str());
            return false;
        }
    }
    // Comes last because the service may call Activate from inside it, and that reports at once
    // using the fix time-out set above.
    GetGPS().AddDevice(this);
    return true;
}

namespace {

// A position sentence that cannot be used, shown printable and cut short; a few lines per
// interval however fast the receiver sends them. Made at the first refusal, so after the
// event loop whose clock it reads.
void LogRefused(NmeaVerdict verdict, const char* text, size_t length)
{
    static RateLimitedLog log("GPSdeviceNMEA refused sentences", 0);
    char shown[kShownChars + 1];
    size_t n = 0;
    // Stops at the line end, so the log line stays whole. The cast matters because isprint is
    // undefined for a negative char.
    for (; n < length && n < kShownChars && text[n] != '\r' && text[n] != '\n'; ++n)
        shown[n] = std::isprint(static_cast<unsigned char>(text[n])) ? text[n] : '.';
    shown[n] = '\0';
    log.Print("GPSdeviceNMEA: refused %s sentence \"%s\"\n", NmeaVerdictName(verdict), shown);
}

}  // namespace

void GPSdeviceNMEA::OnReceive(TxRx_buf* buffer)
{
    // The terminator is written at index len, so len must be below max_size: a full buffer has no
    // room for it and is dropped. The lower bound also makes the look at the last byte valid.
    if (!buffer || !buffer->buf || buffer->len <= kMinSentence || buffer->len >= buffer->max_size)
        return;
    char* text = reinterpret_cast<char*>(buffer->buf);
    text[buffer->len] = '\0';
    if (text[0] != '$' || static_cast<unsigned char>(text[buffer->len - 1]) == kBreakByte)
        return;
    float latitude = 0.0f;
    float longitude = 0.0f;
    NmeaVerdict verdict = ReadNmeaSentence(text, &latitude, &longitude);
    // Other verdicts without a fix are dropped without a log line.
    if (verdict == NmeaVerdict::kMalformed || verdict == NmeaVerdict::kOutOfRange)
        LogRefused(verdict, text, buffer->len);
    if (verdict != NmeaVerdict::kFix)
        return;
    // Set before InjectFix, which may call SetGPS at once; the mark has to be there when the
    // service looks at the fix. A location typed on the console enters at InjectFix and leaves the
    // mark alone.
    GetGPS().SetNewNmeaData();
    InjectFix(latitude, longitude);
}

void GPSdeviceNMEA::InjectFix(float latitude, float longitude)
{
    m_last_fix_tick = GetTick();
    m_latitude = latitude;
    m_longitude = longitude;
    // Tests the old state, so it must stay ahead of the assignment below. While a fix is held, new
    // ones just replace the stored position and wait for the next Report.
    if (m_fix_state != kFix)
        GetGPS().SetGPS(DegreesToMicro(latitude), DegreesToMicro(longitude), 0, 0, false);
    m_fix_state = kFix;
}

void GPSdeviceNMEA::Activate(bool on, int interval_ms)
{
    m_device_active = on;
    m_poll_interval = interval_ms;
    // The first period is interval_ms. OnTimeout reports before it restarts the timer, so each
    // later period is the one SetGPS has just returned.
    if (on) {
        Start(static_cast<uint32_t>(interval_ms));
        Report();
    }
}

void GPSdeviceNMEA::OnTimeout(uint32_t)
{
    Report();
    if (m_device_active && m_poll_interval != 0)
        Start(static_cast<uint32_t>(m_poll_interval));
}

void GPSdeviceNMEA::Report()
{
    // With a time-out of 45000 ms a fix 45000 ms old still counts and one of 45001 ms does not. An
    // expired position is still sent, marked not valid, and the cleared state makes the next
    // InjectFix report at once.
    if (m_fix_timeout != 0 && GetTick() - m_last_fix_tick > m_fix_timeout)
        m_fix_state = kNoFix;
    m_poll_interval = GetGPS().SetGPS(DegreesToMicro(m_latitude), DegreesToMicro(m_longitude), 0, 0,
                                      m_fix_state == kFix);
}

void GPSdeviceNMEA::ResetForTest()
{
    Deactivate();
    m_serial.Close();
    m_socket.close();
    m_last_fix_tick = 0;
    m_fix_timeout = kInitialFixTimeoutMs;
    m_poll_interval = 0;
    m_latitude = m_longitude = 0.0f;
    m_fix_state = kNoFix;
    m_device_active = false;
}

GPSdeviceNMEA& GetGPSdeviceNMEA()
{
    static GPSdeviceNMEA device;
    return device;
}

const char* MobileRmt::SpeedText(speed_t speed)
{
    for (const ConsoleSpeed& row : kConsoleSpeeds)
        if (row.code == speed)
            return row.text;
    return nullptr;
}

void MobileRmt::Reload(speed_t speed)
{
    const char* line = GetModelNumber() == kConsoleModel ? "/dev/ttyS0" : "/dev/ttyS1";
    // The line is written only when its speed differs. A failure is logged and the scripts below
    // still run.
    if (SerialPort::GetControl(line).speed != speed) {
        SerialPortSettings wanted;
        wanted.speed = speed;
        if (!SerialPort::SetControl(line, wanted))
            PrintLevel(0, "MobileRmt::Reload() - couldn't change baudrate of the console\n");
    }
    const char* text = SpeedText(speed);
    std::string getbaud = SystemPath("/usr/sbin/getbaud.sh");
    const char* getbaud_argv[] = {getbaud.c_str(), nullptr};
    string output;
    // Without an answer from the script, or for a speed that is not in the table, the system's
    // setting is left as it is.
    if (!RunProgram(getbaud.c_str(), 1, getbaud_argv, output) || !text)
        return;
    // Compares only as many characters as the wanted text has, so a line end after the number does
    // no harm: "9600\n" matches "9600".
    if (output.Length() > 0 && strncmp(output.Text(), text, strlen(text)) == 0)
        return;
    std::string change = SystemPath("/usr/sbin/change_baud.sh");
    const char* change_argv[] = {change.c_str(), text, nullptr};
    string ignored;
    RunProgram(change.c_str(), 2, change_argv, ignored);
}

}  // namespace Corvane
