// Asynchronous file writes for secure storage and the certificate-authority handler: their
// file texts go to one process-wide queue whose entries are written one at a time, each by
// an OptionFileWriter that the event loop calls whenever the file is writable. So no write
// stalls the loop for longer than one write call.
//
// Each write goes to a new file beside the target (".<name>.XXXXXX", mode 0600, as these
// files hold keys and certificates) and is renamed over the target once the last byte is
// written: a reader sees the old file or the new one, never a part of either, and a write
// that fails leaves the old file untouched and removes the new one. There is no fsync on
// the loop thread.
//
// The queue is strictly first in, first out and runs one write at a time, so two writes of
// the same path land in the order queued. Every outcome reaches the caller through its
// result callback (printed when there is none). Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/String.h"

namespace Corvane {

class OptionFileWriter;

typedef CallbackBuffer1<OptionFileWriter*> OptionFileWriterCallback;

// One file write on the process-wide event loop (handler "HPBOptionFileWriter", interest
// WRITE).
class OptionFileWriter : public FileDescriptorHandler {
public:
    // Keeps the callback, text and path and creates the new file beside path. When that
    // fails the status text says so (with errno), it is printed, and the writer has no
    // descriptor.
    OptionFileWriter(const CallbackRef<OptionFileWriterCallback>& callback, const string& text,
                     const string& path);
    // Leaves the loop and closes the file; a new file that was not renamed is removed.
    ~OptionFileWriter() override;

    void read() override {}
    // The handler's write operation: Write ().
    void write() override { Write(); }

    // Registers with the event loop; false without a descriptor or when the loop refuses.
    bool Init();
    // Writes the rest of the text in one call. On the last byte the new file is renamed
    // over the path and the success flag set; then, as after an error, the completion
    // callback is called with the writer, which it owns from then on (and destroys).
    virtual void Write();

    bool Succeeded() const { return m_success; }
    const string& Path() const { return m_path; }
    const string& StatusText() const { return m_status; }
    int BytesWritten() const { return m_written; }
    int Length() const { return m_length; }

private:
    void Finish();

    CallbackRef<OptionFileWriterCallback> m_callback;
    bool m_success;
    string m_path;
    string m_text;
    int m_length;
    int m_written;
    string m_status;
    string m_temp_path;  // the new file until it is renamed; empty afterwards
};

// Starts one write. False (nothing made, the callback never called) for a null or empty
// text, or when the writer cannot be created or registered.
bool WriteTextFileAsync(const string& text, const string& path,
                        const CallbackRef<OptionFileWriterCallback>& callback);

// What a queued write reports.
struct EvtLoop_WriteFile2_result {
    bool m_success;
    string m_path;
    string m_message;  // the writer's status text, or why the write could not begin
    uintptr_t m_arg;   // the caller's word
};

typedef CallbackBuffer1<EvtLoop_WriteFile2_result> EvtLoopWriteFileCallback;

// One queued write.
struct g_opfr2_work {
    string m_text;
    string m_path;
    CallbackRef<EvtLoopWriteFileCallback> m_callback;  // may be empty
    uintptr_t m_arg;
};

// Queues a write of text to path and starts the queue. The callback (which may be empty)
// receives the result with arg.
void EvtLoop_WriteFile2Text(const string& text, const string& path,
                            const CallbackRef<EvtLoopWriteFileCallback>& callback, uintptr_t arg);

// Starts the head entry unless a write is active; entries that cannot begin complete as
// failed at once, and the next one is tried.
void opfr2_start_work();
// The completion of the active write: reports it, destroys the writer and starts the next.
void opfr2_done_cb(OptionFileWriter* writer);

}  // namespace Corvane
