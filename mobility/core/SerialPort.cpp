#include "mobility/core/SerialPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

struct SpeedRow {
    long value;
    speed_t code;
};

const SpeedRow kSpeeds[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                            {38400, B38400}, {57600, B57600}, {115200, B115200}};

// Opens a tty path of the board read-only and non-blocking; -1 on failure.
int OpenControl(const char* path)
{
    if (!path)
        return -1;
    return open(SystemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

SerialPort::SerialPort(const char* name, EventLoop* loop)
    : FileDescriptorHandler(string(name), READ, loop), m_retry_timer(name)
{
    m_rx_buf.Reserve(kReceiveSize);
    m_retry_timer.m_callback = MakeCallback(this, &SerialPort::OnTimeout);
}

SerialPort::~SerialPort()
{
    Close();
    m_rx_callback.Reset();
    m_retry_timer.m_callback.Reset();
}

bool SerialPort::ParseControl(const char* text, SerialPortSettings* settings)
{
    if (!text)
        return false;
    const char* comma = strchr(text, ',');
    if (!comma)
        return false;
    char number[33];
    size_t length = static_cast<size_t>(comma - text);
    if (length > 32)
        length = 32;
    memcpy(number, text, length);
    number[length] = '\0';
    char* end = nullptr;
    long value = strtol(number, &end, 10);
    if (end == number)
        return false;
    const SpeedRow* row = nullptr;
    for (const SpeedRow& r : kSpeeds)
        if (r.value == value)
            row = &r;
    if (!row)
        return false;
    settings->speed = row->code;

    const char* p = comma + 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Character size, then parity, each one character of its list.
    static const char kSizeChars[] = "5678";
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    static const char kParityChars[] = "NEOMS";  // in SerialParity order
    const char* size = p[0] ? strchr(kSizeChars, p[0]) : nullptr;
    if (!size)
        return false;
    settings->character_size = kSizes[size - kSizeChars];
    const char* parity = p[1] ? strchr(kParityChars, p[1]) : nullptr;
    if (!parity)
        return false;
    settings->parity = static_cast<int>(parity - kParityChars);
    if (p[2] != '1')
        return false;
    settings->stop_bits = 1;
    return true;
}

SerialPortSettings SerialPort::GetControl(const char* path)
{
    SerialPortSettings settings;
    settings.speed = SerialPortSettings::kUnknownSpeed;
    int fd = OpenControl(path);
    if (fd < 0) {
        Print("SerialPort::GetControl - Failed to open device %s\n", path ? path : "");
        return settings;
    }
    termios attributes;
    if (tcgetattr(fd, &attributes) == 0)
        settings.speed = cfgetispeed(&attributes);
    close(fd);
    return settings;
}

bool SerialPort::SetControl(const char* path, const SerialPortSettings& settings)
{
    int fd = OpenControl(path);
    termios attributes;
    bool ok = fd >= 0 && tcgetattr(fd, &attributes) == 0 &&
              cfsetspeed(&attributes, settings.speed) == 0 &&
              tcsetattr(fd, TCSAFLUSH, &attributes) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok)
        Print("SerialPort::SetControl - Failed to open device %s\n", path ? path : "");
    return ok;
}

termios SerialPort::MakeAttributes(const SerialPortSettings& settings)
{
    termios t;
    memset(&t, 0, sizeof t);
    t.c_iflag = IGNPAR | ICRNL;
    t.c_oflag = 0;
    t.c_cflag = settings.speed | CREAD | CLOCAL | settings.character_size;
    if (settings.flow_control)
        t.c_cflag |= CRTSCTS;
    if (settings.parity == kParityEven) {
        t.c_cflag |= PARENB;
        t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    } else if (settings.parity == kParityOdd) {
        t.c_cflag |= PARENB | PARODD;
    } else if (settings.parity == kParityNone) {
        t.c_cflag &= ~static_cast<tcflag_t>(PARENB);
    }
    t.c_lflag = settings.raw ? 0 : ICANON;
    cfsetispeed(&t, settings.speed);
    cfsetospeed(&t, settings.speed);
    return t;
}

bool SerialPort::IsSafeDeviceName(const char* device)
{
    if (!device || !device[0] || device[0] == '/')
        return false;
    for (const char* part = device; *part;) {
        const char* slash = strchr(part, '/');
        size_t length = slash ? static_cast<size_t>(slash - part) : strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (!slash)
            break;
        part = slash + 1;
    }
    return true;
}

bool SerialPort::init(const char* device, const char* setting)
{
    if (!ParseControl(setting, &m_settings)) {
        Print("SerialPort(%s)::init - unable to parse serial control %s\n", m_name.Text(),
              setting ? setting : "");
        return false;
    }
    if (!IsSafeDeviceName(device)) {
        Print("SerialPort:(%s)::init - Failed to open device\n", device ? device : "");
        return false;
    }
    std::string path = SystemPath((std::string("/dev/") + device).c_str());
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        Print("SerialPort:(%s)::init - Failed to open device\n", device);
        return false;
    }
    int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0) {
        Print("SerialPort(%s)::init - failed to get device flag\n", m_name.Text());
        return false;
    }
    if (fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        Print("SerialPort(%s)::init - failed to set device flag\n", m_name.Text());
        return false;
    }
    termios attributes = MakeAttributes(m_settings);
    tcflush(m_fd, TCIOFLUSH);
    tcsetattr(m_fd, TCSANOW, &attributes);

    EventLoop* loop = m_event_loop;
    if (!loop) {
        Print("SerialPort(%s)::init - m_event_loop is NULL\n", m_name.Text());
        return false;
    }
    if (!loop->AddHandler(this)) {
        Print("SerialPort(%s)::init - m_event_loop->Addhandler fail\n", m_name.Text());
        return false;
    }
    m_registered = true;
    return true;
}

void SerialPort::Close()
{
    if (m_registered && m_event_loop)
        m_event_loop->RemoveHandler(this);
    m_registered = false;
    m_retry_timer.Deactivate();
    if (m_fd >= 0) {
        tcflush(m_fd, TCIOFLUSH);
        close(m_fd);
        m_fd = -1;
    }
    m_rx_buf.len = 0;
    FreeTransmitBuffers();
}

void SerialPort::FreeTransmitBuffers()
{
    delete m_tx_buf;
    m_tx_buf = nullptr;
    while (auto* node = m_tx_queue.First()) {
        delete node->Value();
        m_tx_queue.Remove(node);
    }
}

void SerialPort::read()
{
    if (m_fd < 0)
        return;
    ssize_t n = ::read(m_fd, m_rx_buf.buf, static_cast<size_t>(m_rx_buf.max_size));
    if (n <= 0)
        return;
    m_rx_buf.SetDataLength(static_cast<int>(n));
    m_rx_callback.Invoke(&m_rx_buf);
}

bool SerialPort::Fill(TxRx_buf* buffer, const void* data, int length)
{
    if (length > kReceiveSize)
        length = kReceiveSize;
    if (buffer->max_size < length && !buffer->Reserve(length))
        return false;
    memcpy(buffer->buf, data, static_cast<size_t>(length));
    buffer->len = length;
    return true;
}

int SerialPort::write_serial(const void* data, int length)
{
    if (length <= 0 || !data)
        return 0;
    if (!m_tx_buf) {
        m_tx_buf = new (std::nothrow) TxRx_buf();
        if (!m_tx_buf) {
            Print("SerialPort(%s)::write_serial - memory allocation failed\n", m_name.Text());
            return 0;
        }
    }
    TxRx_buf* target = m_tx_buf;
    if (m_tx_buf->len != 0) {
        if (m_tx_queue.Count() >= kQueueLimit) {
            Print("SerialPort(%s)::write_serial - tx queue is full\n", m_name.Text());
            return 0;
        }
        target = new (std::nothrow) TxRx_buf();
        if (!target || !m_tx_queue.AddTail(target)) {
            delete target;
            Print("SerialPort(%s)::write_serial - memory allocation failed\n", m_name.Text());
            return 0;
        }
    }
    if (!Fill(target, data, length)) {
        Print("SerialPort(%s)::write_serial - memory allocation failed\n", m_name.Text());
        return 0;
    }
    if (m_retry_timer.IsActive())
        m_retry_timer.Deactivate();
    SetFlags(m_flags | WRITE);
    return target->len;
}

void SerialPort::write()
{
    if (!m_tx_buf || m_tx_buf->len == 0) {
        SetFlags(m_flags & ~WRITE);
        return;
    }
    ssize_t n = ::write(m_fd, m_tx_buf->buf, static_cast<size_t>(m_tx_buf->len));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        SetFlags(m_flags & ~WRITE);
        m_retry_timer.Start(kRetryMs);
        return;
    }
    if (n < 0)
        Print("SerialPort(%s)::write - failed err=%s\n", m_name.Text(), strerror(errno));
    // What the write did not take is dropped.
    if (m_tx_queue.IsEmpty()) {
        m_tx_buf->len = 0;
        SetFlags(m_flags & ~WRITE);
        return;
    }
    delete m_tx_buf;
    auto* first = m_tx_queue.First();
    m_tx_buf = first->Value();
    m_tx_queue.Remove(first);
}

void SerialPort::SetTimerManager(Timer::Manager* manager)
{
    m_retry_timer.SetManager(manager);
}

void SerialPort::OnTimeout(unsigned int, void*)
{
    TracePrintf(&m_trace, 5, "SerialPort(%s)::OnTimeout\n", m_name.Text());
    SetFlags(m_flags | WRITE);
}

}  // namespace Corvane
