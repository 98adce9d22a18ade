// Fuzzes the management stream's frame reader and the password check over arbitrary bytes.
// The first input byte picks the size of the pieces in which the stream arrives (1 to 256);
// the rest is the stream. The reader's dispatched bodies and its close must equal those of
// a plain model of the frame format read in one piece: a length word, a body; a length
// below 0 or above 1 MiB closes; a body under 4 bytes is dropped; type 9999 is ignored.
// Every body the reader dispatches also goes through the password check, which may accept
// only a type 14 answer naming "admin" with its password.
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/GlobalParams.h"
#include "crypto/core/PasswordHash.h"
#include "fuzz/FuzzCheck.h"
#include "messages/Message.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "mgmt/NmsTlsStreamClient.h"
#include "mgmt/XdrMsgHandler.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

using Bytes = std::vector<uint8_t>;

const char kPassword[] = "fuzz-secret";

int Quiet(const char*, va_list)
{
    return 0;
}
int QuietLevel(int, const char*, va_list)
{
    return 0;
}

class Reader : public XdrMsgHandler_base {
public:
    Reader(const uint8_t* data, size_t size, size_t piece)
        : m_data(data), m_size(size), m_piece(piece)
    {
        m_close_callback = MakeCallback(this, &Reader::OnClose);
    }
    int write(const void*, int count) override { return count; }
    int read(void* buffer, int count) override
    {
        size_t left = m_arrived - m_position;
        size_t n = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
        memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return static_cast<int>(n);
    }
    void InputDrained() override {}
    void StartProcessing() override {}
    void StopProcessing() override {}
    void ProcessData(const uint8_t* body, uint32_t length) override
    {
        if (Message::PeekType(body, length) == kKeepAliveType)
            return;
        bodies.emplace_back(body, body + length);
        uint32_t level = 0;
        SecureTcpClientHandler::Outcome outcome =
            SecureTcpClientHandler::ProcessData(body, length, &level);
        const bool answer = Message::PeekType(body, length) == 14;
        Check((outcome == SecureTcpClientHandler::kWrongType) == !answer);
        if (outcome == SecureTcpClientHandler::kAccepted) {
            PasswordChallengeRspMsg decoded;
            Check(decoded.Decode(body, length));
            Check(strcmp(decoded.GetUserName().Text(), "admin") == 0);
            Check(strcmp(decoded.GetPassword().Text(), kPassword) == 0);
        }
    }
    // Delivers the stream piece by piece, running the reader dry after each piece.
    void Run()
    {
        while (!closed && m_arrived < m_size) {
            m_arrived += m_piece < m_size - m_arrived ? m_piece : m_size - m_arrived;
            while (!closed && !ReceiveFrame()) {
            }
        }
    }
    void OnClose() { closed = true; }

    std::vector<Bytes> bodies;
    bool closed = false;

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_arrived = 0;
    size_t m_position = 0;
};

// The model: the whole stream at once.
void Model(const uint8_t* p, size_t size, std::vector<Bytes>& bodies, bool& closed)
{
    size_t at = 0;
    closed = false;
    while (size - at >= 4) {
        int32_t length = static_cast<int32_t>(LoadBe32(p + at));
        at += 4;
        if (length < 0 || length > XdrMsgHandler_base::kMaxBodyLength) {
            closed = true;
            return;
        }
        if (size - at < static_cast<size_t>(length))
            return;
        if (length >= 4 && Message::PeekType(p + at, static_cast<uint32_t>(length)) != 9999)
            bodies.emplace_back(p + at, p + at + length);
        at += static_cast<size_t>(length);
    }
}

void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetPrintHook(Quiet);
    SetPrintLevelHook(QuietLevel);
    // A weak hash keeps each check fast; any stored form serves the property.
    string hash = MakePasswordHash(kPassword, false);
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    security->SetValue("admin_password", ParamValue(hash.Text() ? hash.Text() : ""));
    security->SetValue("password", ParamValue(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    if (size < 1)
        return 0;
    const size_t piece = static_cast<size_t>(data[0]) + 1;
    Reader reader(data + 1, size - 1, piece);
    reader.Run();
    std::vector<Bytes> expected;
    bool closed = false;
    Model(data + 1, size - 1, expected, closed);
    Check(reader.closed == closed);
    Check(reader.bodies == expected);
    return 0;
}
