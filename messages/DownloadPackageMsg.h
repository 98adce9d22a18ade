// DownloadPackageMsg (type 28, version 0): one package segment pushed by the NMS over the
// management stream (and built inside the unit by the multicast package download), for the
// package receiver. Wire: length (s32), then that many data bytes as opaque data.
//
// The message owns its segment. A sender attaches one (SetSegment); decoding into a
// message without a segment creates one of kDecodeCapacity bytes, once the length word
// has shown that the data fits it and is there. A length above the segment's capacity
// (taken as unsigned, so a negative one too) fails the decode. The receiver takes the
// segment away with TakeSegment. A message without a segment encodes as length 0.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "messages/StreamSegment.h"

class DownloadPackageMsg : public Message {
public:
    enum { kType = 28, kVersion = 0 };
    enum : uint32_t { kDecodeCapacity = 1024 };

    DownloadPackageMsg();
    DownloadPackageMsg(const void* body, uint32_t length);
    ~DownloadPackageMsg() override;
    DownloadPackageMsg(const DownloadPackageMsg&) = delete;
    DownloadPackageMsg& operator=(const DownloadPackageMsg&) = delete;

    bool XdrProc(CXDR* xdr) override;

    Corvane::StreamSegment* GetSegment() const { return m_segment; }
    // Takes ownership of segment (null: none), deleting the one held before.
    void SetSegment(Corvane::StreamSegment* segment);
    // Hands the segment to the caller, who deletes it; the message is left without one.
    Corvane::StreamSegment* TakeSegment();

    // The same data bytes; no segment equals an empty one.
    bool operator==(const DownloadPackageMsg& other) const;

private:
    Corvane::StreamSegment* m_segment;
};
