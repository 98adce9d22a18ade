// Fuzzes the key and signature record readers on arbitrary text: parsing never reads past
// the text's end and always leaves the cursor inside it; a record that parses formats to a
// text that parses back to an equal record; a signature record decoded from XDR encodes
// to bytes that decode to the same type and signature.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/CXDR.h"
#include "pki/KeyRecord.h"
#include "pki/SignatureRecord.h"

using namespace Corvane;

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* begin = text.c_str();
    const char* end = begin + strlen(begin);

    const char* cursor = begin;
    for (int i = 0; i < 4 && cursor < end; ++i) {
        KeyRecord record;
        if (!record.Parse(&cursor))
            break;
        Check(cursor >= begin && cursor <= end);
        string formatted;
        if (record.Format(formatted)) {
            KeyRecord back;
            Check(back.Parse(formatted.Text()));
            Check(back == record);
        }
    }

    cursor = begin;
    for (int i = 0; i < 4 && cursor < end; ++i) {
        SignatureRecord record;
        if (!record.Parse(&cursor))
            break;
        Check(cursor >= begin && cursor <= end);
        string formatted;
        if (record.Format(formatted)) {
            SignatureRecord back;
            Check(back.Parse(formatted.Text()));
            Check(back.GetSignature().Equals(record.GetSignature()));
        }
    }

    CXDR decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    SignatureRecord decoded;
    if (decoded.Xdr(&decoder)) {
        uint8_t* buffer = nullptr;
        CXDR encoder(CXDR::XDR_ENCODE, &buffer, decoder.GetPosition() + 16);
        Check(decoded.Xdr(&encoder));
        CXDR again(CXDR::XDR_DECODE, buffer, encoder.GetPosition());
        SignatureRecord back;
        Check(back.Xdr(&again) && again.GetRemaining() == 0);
        Check(CStrEqual(back.m_type.Text(), decoded.m_type.Text()));
        Check(back.GetSignature().Equals(decoded.GetSignature()));
        free(buffer);
    }
    return 0;
}
