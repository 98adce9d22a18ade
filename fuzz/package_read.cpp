// Package containers from outside bytes, from memory segments and, once they decode, back
// through the writer: what was read writes out as a container that reads back to the same
// bytes, and a container whose data decode has headers that decode too.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "mgmt/packages/Package.h"

using namespace Corvane;

namespace {

void InSegments(SegmentList& list, const uint8_t* data, size_t size)
{
    // Two segments, so reads cross a segment boundary.
    size_t half = size / 2;
    for (size_t offset : {size_t(0), half}) {
        size_t length = offset ? size - half : half;
        StreamSegment* s = new StreamSegment;
        Check(s->Init(static_cast<uint32_t>(length)));
        if (length)
            memcpy(s->Data(), data + offset, length);
        s->SetLength(static_cast<uint32_t>(length));
        list.Append(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SegmentList input;
    InSegments(input, data, size);
    SegmentStream stream(&input);
    stream.Open();
    std::unique_ptr<Package> package(Package::Read(stream, "fuzz", false));
    if (!package)
        return 0;

    SegmentStream headers(&input);
    headers.Open();
    std::unique_ptr<Package> names(Package::Read(headers, "fuzz", true));
    Check(names && names->Count() == package->Count());

    SegmentList first;
    SegmentStream out(&first);
    Check(Package::Write(out, *package));
    out.Open();
    std::unique_ptr<Package> again(Package::Read(out, "again", false));
    Check(again != nullptr);
    SegmentList second;
    SegmentStream out2(&second);
    Check(Package::Write(out2, *again));
    SegmentStream a(&first), b(&second);
    a.Open();
    b.Open();
    Check(a.Remaining() == b.Remaining());
    uint8_t x, y;
    while (a.Read(&x, 1) == 1) {
        Check(b.Read(&y, 1) == 1 && x == y);
    }
    return 0;
}
