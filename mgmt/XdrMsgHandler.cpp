#include "mgmt/XdrMsgHandler.h"

#include <cstdlib>
#include <new>

#include "console/BuildInfo.h"
#include "messages/Message.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventLoop.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kSendText[] = "XdrMsgHandler_base::SendData --";
// The smallest body that holds a message header word.
const int32_t kMinBodyLength = 4;

}  // namespace

XdrMsgHandler_base::XdrMsgHandler_base()
    : m_body(nullptr), m_received(0), m_body_length(0), m_length_word{0, 0, 0, 0},
      m_in_processing(false)
{}

XdrMsgHandler_base::~XdrMsgHandler_base()
{
    if (m_in_processing) {
        Print("Assertion Failed: %s[%u] ==> '%s'\r\n", __FILE__, __LINE__,
              "m_in_processing == false");
        abort();
    }
    m_registry.clear();
    free(m_body);
    m_close_callback.Reset();
}

bool XdrMsgHandler_base::SendData(Message* message, bool delete_after)
{
    uint8_t* frame = nullptr;
    uint32_t length = 0;
    bool sent = false;
    if (!message || !message->EncodeAlloc(&frame, &length, true)) {
        PrintLevel(1, "%s Fail to encode msg, type %d\n", kSendText,
                   message ? message->GetType() : 0);
    } else if (write(frame, static_cast<int>(length)) != static_cast<int>(length)) {
        PrintLevel(1, "%s Fail to write msg, type %d\n", kSendText, message->GetType());
    } else {
        sent = true;
    }
    MemFree(frame);
    if (delete_after)
        delete message;
    return sent;
}

void XdrMsgHandler_base::FinishBody()
{
    uint8_t* body = m_body;
    int32_t length = m_body_length;
    m_body = nullptr;
    m_received = 0;
    if (length < kMinBodyLength)
        Print("XdrMsgHandler -- message len abnormal %d\n", length);
    else
        ProcessData(body, static_cast<uint32_t>(length));
    free(body);
}

bool XdrMsgHandler_base::ReceiveFrame()
{
    for (int32_t budget = kReadBudget; budget > 0;) {
        int n;
        if (m_body)
            n = read(m_body + m_received, m_body_length - m_received);
        else
            n = read(m_length_word + m_received, 4 - m_received);
        if (n <= 0) {
            InputDrained();
            return true;
        }
        m_received += n;
        budget -= n;
        if (m_body) {
            if (m_received >= m_body_length) {
                FinishBody();
                return false;
            }
            continue;
        }
        if (m_received < 4)
            continue;
        m_received = 0;
        m_body_length = static_cast<int32_t>(LoadBe32(m_length_word));
        if (m_body_length < 0 || m_body_length > MaxBodyLength()) {
            Print("XdrMsgHandler -- message len abnormal %d\n", m_body_length);
            m_close_callback.Invoke();
            return false;
        }
        if (m_body_length == 0) {
            Print("XdrMsgHandler -- message len abnormal %d\n", m_body_length);
            return false;
        }
        m_body = static_cast<uint8_t*>(malloc(static_cast<size_t>(m_body_length)));
        if (!m_body) {
            Print("XdrMsgHandler -- Fail to alloc buffer %d\n", m_body_length);
            m_close_callback.Invoke();
            return false;
        }
    }
    return false;  // the budget is spent: the rest in the next run
}

void XdrMsgHandler_base::ProcessData(const uint8_t* body, uint32_t length)
{
    int32_t type = Message::PeekType(body, length);
    if (type == kKeepAliveType) {
        PrintLevel(4, "Ignore TCPConnectionKeepAliveMsg\n");
        return;
    }
    for (CbkRegistration& entry : m_registry) {
        if (entry.type != type)
            continue;
        if (entry.callback) {
            // The registration may be replaced from inside the call: hold the callback.
            CallbackRef<MsgCallback> callback = entry.callback;
            m_in_processing = true;
            callback->Invoke(body, length);
            m_in_processing = false;
        }
        return;
    }
    PrintLevel(1, "%s: XdrMsgHandler_base::ProcessData -- msg type %d not registered\n",
               GetProgramName(), type);
}

void XdrMsgHandler_base::Register(int32_t type, MsgCallback* callback)
{
    for (CbkRegistration& entry : m_registry) {
        if (entry.type == type) {
            Print("XdrMsgHandler_base::Register -- msg type %d double registered\n", type);
            entry.callback = callback;
            return;
        }
    }
    m_registry.push_back(CbkRegistration{type, CallbackRef<MsgCallback>(callback)});
}

void XdrMsgHandler_base::Unregister(int32_t type)
{
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        if (it->type == type) {
            m_registry.erase(it);
            return;
        }
    }
}

void XdrMsgHandler_base::ResetReader()
{
    StopProcessing();
    free(m_body);
    m_body = nullptr;
    m_received = 0;
    m_body_length = 0;
}

XdrMsgHandler::XdrMsgHandler(Timer::Manager* manager, const char* name)
    : m_timer(string::Format("XdrMsgHandler_baseTimer - %s", name ? name : "").Text())
{
    m_timer.m_callback = MakeCallback(this, &XdrMsgHandler::OnTimer);
    m_timer.SetManager(manager);
}

XdrMsgHandler::~XdrMsgHandler()
{
    m_timer.Deactivate();
    m_timer.m_callback.Reset();
}

void XdrMsgHandler::OnTimer(unsigned int, void*)
{
    ReceiveFrame();
}

void XdrMsgHandler::StartProcessing()
{
    if (!m_timer.IsActive())
        m_timer.Start(1);
}

void XdrMsgHandler::StopProcessing()
{
    m_timer.Deactivate();
}

XdrMsgHandler_Act::XdrMsgHandler_Act(const char* name) : m_activity(nullptr)
{
    m_activity = new ActivityHold(MakeCallback(this, &XdrMsgHandler_base::ReceiveFrame),
                                  string::Format("XdrMsgHandlerActivity - %s", name ? name : ""));
}

XdrMsgHandler_Act::~XdrMsgHandler_Act()
{
    delete m_activity;
}

void XdrMsgHandler_Act::StartProcessing()
{
    MainEventLoop()->AddActivity(m_activity);
}

void XdrMsgHandler_Act::StopProcessing()
{
    MainEventLoop()->RemoveActivity(m_activity);
}

}  // namespace Corvane
