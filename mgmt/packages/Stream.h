// The byte streams a software package container is read from and written to, and the list
// of memory segments that holds downloaded package data.
//
// `SegmentList` owns its `StreamSegment`s: Clear and the destructor delete them. A
// segment is on at most one list; Append takes it off any other first.
//
// `Stream` operations return a byte count, or 0 for success, and -1 for failure.
// - `FileStream` keeps only its path until the first Read ("rb") or Write ("wb", created
//   or truncated) opens it; Open opens nothing and fails while a file is open.
// - `SegmentStream` reads and writes a caller's `SegmentList` from a position that Open
//   puts at the first segment; Write appends 1024-byte segments as it needs them.
// - Remaining tells how many bytes a Read could still deliver (-1 when unknown), so that
//   a reader sizes buffers by what the stream holds, never by a length it was told; a
//   reader treats an unknown amount as nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "messages/StreamSegment.h"
#include "runtime/Dlist.h"

namespace Corvane {

class SegmentList {
public:
    SegmentList() = default;
    ~SegmentList() { Clear(); }
    SegmentList(const SegmentList&) = delete;
    SegmentList& operator=(const SegmentList&) = delete;

    StreamSegment* First() const;
    // The segment after s on this list, or null after the last.
    StreamSegment* Next(StreamSegment* s) const;
    // Takes s off any list and links it at the end of this one.
    void Append(StreamSegment* s) { m_list.LinkTail(&s->Link()); }
    // Takes s off this list, leaving it to the caller.
    static void Unlink(StreamSegment* s) { s->Link().Unlink(); }
    int Count() const { return m_list.Count(); }
    bool Empty() const { return m_list.Count() == 0; }
    // Deletes every segment with its data.
    void Clear();

private:
    Dlist<StreamSegment*> m_list;
};

class Stream {
public:
    static constexpr int kFailed = -1;
    static constexpr int64_t kUnknown = -1;

    virtual ~Stream() = default;
    virtual int Flush() = 0;
    virtual int Read(uint8_t* dst, int n) = 0;
    virtual int Write(const uint8_t* src, int n) = 0;
    virtual int64_t Remaining() = 0;

    // Reads (writes) exactly n bytes, calling Read (Write) for what is still missing; false
    // when a call delivers less than 1 byte first.
    bool ReadExactly(uint8_t* dst, uint32_t n);
    bool WriteExactly(const uint8_t* src, uint32_t n);
};

class FileStream : public Stream {
public:
    explicit FileStream(const std::string& path) : m_path(path) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    int Flush() override;
    int Read(uint8_t* dst, int n) override;
    int Write(const uint8_t* src, int n) override;
    // The bytes between the read position and the file's end (the whole file before the
    // first Read); -1 when the file cannot be examined.
    int64_t Remaining() override;
    virtual int Close();
    virtual int Open();

private:
    bool OpenAs(const char* mode);

    std::string m_path;
    FILE* m_file = nullptr;
};

class SegmentStream : public Stream {
public:
    static constexpr uint32_t kSegmentCapacity = 1024;

    // list may be null: every operation then fails.
    explicit SegmentStream(SegmentList* list) : m_list(list) {}

    int Flush() override;
    int Read(uint8_t* dst, int n) override;
    int Write(const uint8_t* src, int n) override;
    // The used bytes from the position to the end of the list.
    int64_t Remaining() override;
    virtual int Close();
    virtual int Open();

private:
    SegmentList* m_list;
    StreamSegment* m_current = nullptr;
    uint32_t m_offset = 0;
};

}  // namespace Corvane
