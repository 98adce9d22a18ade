#include "config/OptionFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "runtime/Dlist.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// ".<name>.XXXXXX" in the directory of path, the template of its new file.
string TempTemplate(const string& path)
{
    const char* text = path.Text();
    const char* slash = strrchr(text, '/');
    if (!slash)
        return string::Format(".%s.XXXXXX", text);
    return string::Format("%.*s.%s.XXXXXX", static_cast<int>(slash + 1 - text), text, slash + 1);
}

// The queue of writes, served from its head, and whether the head is being written.
Dlist<g_opfr2_work>& WorkQueue()
{
    static Dlist<g_opfr2_work> queue;
    return queue;
}
bool s_busy = false;

}  // namespace

OptionFileWriter::OptionFileWriter(const CallbackRef<OptionFileWriterCallback>& callback,
                                   const string& text, const string& path)
    : FileDescriptorHandler(string("HPBOptionFileWriter", false), WRITE), m_callback(callback),
      m_success(false), m_path(path), m_text(text), m_length(text.Length()), m_written(0)
{
    string temp = TempTemplate(path);
    char* name = temp.GetBuffer(false);
    int fd = name ? mkostemp(name, O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        int err = name ? errno : ENOMEM;
        m_status = string::Format(
            "OptionFileWriter(%lx)::OptionFileWriter() -- Open file fail with errno = %d\n",
            Address(this), err);
        Print("%s\n", m_status.Text());
        return;
    }
    m_fd = fd;
    m_temp_path = temp;
}

OptionFileWriter::~OptionFileWriter()
{
    if (!m_temp_path.IsNull())
        unlink(m_temp_path.Text());
}

bool OptionFileWriter::Init()
{
    if (m_fd < 0)
        return false;
    if (m_event_loop && m_event_loop->AddHandler(this))
        return true;
    m_status = string::Format(
        "OptionFileWriter(%lx)::Init() --  Add File Handler to eventloop fail\n", Address(this));
    return false;
}

void OptionFileWriter::Write()
{
    if (m_fd < 0)
        return;
    ssize_t n;
    do {
        n = ::write(m_fd, m_text.Text() + m_written, static_cast<size_t>(m_length - m_written));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;  // the loop calls again when the file takes more
    if (n <= 0) {
        int err = n < 0 ? errno : EIO;
        m_status = string::Format(
            "OptionFileWriter(%lx)::Write() --  Write file to disk fail, errno = %d\n",
            Address(this), err);
        Finish();
        return;
    }

    m_written += static_cast<int>(n);
    if (m_written < m_length) {
        m_status =
            string::Format("OptionFileWriter(%lx)::Write() --  Partially Write %d (%d) bytes\n",
                           Address(this), m_written, m_length);
        return;
    }
    // Every byte is in the new file and on the storage: it replaces the old one in a
    // single step, so a power cut leaves the old file or the new one.
    // (A pipe or other special file cannot be flushed and needs no flushing: EINVAL.)
    if (fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        m_status = string::Format(
            "OptionFileWriter(%lx)::Write() --  Write file to disk fail, errno = %d\n",
            Address(this), errno);
        Finish();
        return;
    }
    if (rename(m_temp_path.Text(), m_path.Text()) != 0) {
        m_status =
            string::Format("OptionFileWriter(%lx)::Write() --  Rename to \"%s\" fail, errno = %d\n",
                           Address(this), m_path.Text(), errno);
        Finish();
        return;
    }
    m_temp_path.Release();
    m_success = true;
    m_status = string::Format("OptionFileWriter(%lx)::Write() --  Write complete %d (%d) bytes\n",
                              Address(this), m_written, m_length);
    Finish();
}

// Hands the writer to its completion callback, which destroys it; a writer nobody waits
// for destroys itself. Either way nothing of the writer may be touched afterwards.
void OptionFileWriter::Finish()
{
    if (m_callback) {
        CallbackRef<OptionFileWriterCallback> callback = m_callback;
        callback.Invoke(this);
    } else {
        delete this;
    }
}

bool WriteTextFileAsync(const string& text, const string& path,
                        const CallbackRef<OptionFileWriterCallback>& callback)
{
    if (text.Length() == 0)
        return false;
    OptionFileWriter* writer = new (std::nothrow) OptionFileWriter(callback, text, path);
    if (!writer)
        return false;
    if (!writer->Init()) {
        delete writer;
        return false;
    }
    return true;
}

void EvtLoop_WriteFile2Text(const string& text, const string& path,
                            const CallbackRef<EvtLoopWriteFileCallback>& callback, uintptr_t arg)
{
    g_opfr2_work work;
    work.m_text = text;
    work.m_path = path;
    work.m_callback = callback;
    work.m_arg = arg;
    if (!WorkQueue().AddTail(work)) {
        EvtLoop_WriteFile2_result result = {
            false, path,
            string::Format("EvtLoop_WriteFile2Text: no memory to queue \"%s\"\n", path.Text()),
            arg};
        if (callback)
            callback.Invoke(result);
        else
            Print("%s", result.m_message.Text());
        return;
    }
    opfr2_start_work();
}

void opfr2_start_work()
{
    Dlist<g_opfr2_work>& queue = WorkQueue();
    // A failed entry's callback may queue and start another write: check busy every time.
    while (!s_busy && !queue.IsEmpty()) {
        Dlist<g_opfr2_work>::Node* head = queue.First();
        if (WriteTextFileAsync(head->Value().m_text, head->Value().m_path,
                               MakeCallback(&opfr2_done_cb))) {
            s_busy = true;
            return;
        }
        g_opfr2_work work = head->Value();
        queue.Remove(head);
        EvtLoop_WriteFile2_result result = {
            false, work.m_path,
            string::Format("opfr2_start_work: Failed to begin write of options file \"%s\"\n",
                           work.m_path.Text()),
            work.m_arg};
        if (work.m_callback)
            work.m_callback.Invoke(result);
        else
            Print("%s", result.m_message.Text());
    }
}

void opfr2_done_cb(OptionFileWriter* writer)
{
    if (!writer) {
        Print("**************************opfr2_done_cb error 1, should never happen !\n");
        return;
    }
    Dlist<g_opfr2_work>& queue = WorkQueue();
    if (queue.IsEmpty()) {
        Print("**************************opfr2_done_cb error 2, should never happen!\n");
        delete writer;
        return;
    }

    {
        const g_opfr2_work& work = queue.First()->Value();
        CallbackRef<EvtLoopWriteFileCallback> callback = work.m_callback;
        EvtLoop_WriteFile2_result result = {writer->Succeeded(), work.m_path, writer->StatusText(),
                                            work.m_arg};
        if (callback)
            callback.Invoke(result);
        else if (!result.m_success)
            Print("opfr2_done_cb: Failed to write options file \"%s\": %s", result.m_path.Text(),
                  result.m_message.Text());
    }
    delete writer;
    queue.Remove(queue.First());
    s_busy = false;
    opfr2_start_work();
}

}  // namespace Corvane
