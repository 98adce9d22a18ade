// Builds SecureOptions messages the way a sender does, with the openssl command-line tool:
// pkeyutl -encrypt for the session key and the password, enc -aes-256-cbc for the options,
// dgst -sha1 -sign over the six coded fields. The unit's key pair and a signer certificate
// are made once per builder; the unit's private key becomes the host credential.
#pragma once

#include <string>
#include <vector>

#include "messages/CXDR.h"
#include "messages/compress/CompressedString.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/Mem.h"

namespace Corvane {

struct SecureOptionsParts {
    std::string options = "[SECURE_TEST]\n\tvalue = 42\n\n";
    std::string password = "admin-word";
    bool oversized = false;  // pad the options text far beyond the limit
    bool break_signature = false;
};

class SecureOptionsBuilder {
public:
    using Parts = SecureOptionsParts;


    // subject: the signer certificate's subject line for openssl req ("/CN=...").
    explicit SecureOptionsBuilder(const std::string& cn = "options signer")
    {
        ok = tool.Run("genrsa -traditional -out host.key 2048") &&
             tool.Run("rsa -in host.key -pubout -out host.pub") &&
             tool.Run("req -x509 -newkey rsa:2048 -nodes -sha1 -days 30 -subj '/CN=" + cn +
                      "' -keyout signer.key -out signer.pem");
        RSAkey key;
        ok = ok && key.LoadPrivatePem(testing_support::ReadTextFile(tool.Path("host.key")).c_str());
        ok = ok && GetHostCert().m_key.FromRSAkey("local private key", key);
        signer_pem = testing_support::ReadTextFile(tool.Path("signer.pem"));
        subject = "CN = " + cn;
    }

    // The XDR bytes of one message.
    std::vector<uint8_t> Build(uint32_t modem_id, const Parts& parts = Parts())
    {
        std::string text = parts.options;
        if (parts.oversized)
            text += "# " + std::string(140000, 'x') + "\n";
        CompressedString compressed;
        compressed.SetText(string(text.c_str()));
        uint8_t* coded = nullptr;
        CXDR encoder(CXDR::XDR_ENCODE, &coded, 0);
        compressed.XdrProc(&encoder);
        tool.WriteFile("plain.bin",
                       std::vector<uint8_t>(encoder.GetBuffer(),
                                            encoder.GetBuffer() + encoder.GetPosition()));
        MemFree(encoder.GetBuffer());
        const std::string key_hex(64, 'a');
        const std::string iv_hex = "00112233445566778899aabbccddeeff";
        std::vector<uint8_t> key(32, 0xAA);
        tool.WriteFile("key.bin", key);
        tool.WriteFile("password.bin", std::vector<uint8_t>(parts.password.begin(),
                                                            parts.password.end()));
        tool.Run("enc -aes-256-cbc -K " + key_hex + " -iv " + iv_hex +
                 " -in plain.bin -out options.enc");
        tool.Run("pkeyutl -encrypt -pubin -inkey host.pub -in key.bin -out key.enc");
        tool.Run("pkeyutl -encrypt -pubin -inkey host.pub -in password.bin -out password.enc");

        uint8_t* body = nullptr;
        CXDR out(CXDR::XDR_ENCODE, &body, 0);
        string subject_text(subject.c_str());
        std::vector<uint8_t> iv = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        out.XdrULong(&modem_id);
        out.XdrString(&subject_text);
        Opaque(out, iv);
        Opaque(out, tool.ReadFile("key.enc"));
        Opaque(out, tool.ReadFile("options.enc"));
        Opaque(out, tool.ReadFile("password.enc"));
        std::vector<uint8_t> signed_part(out.GetBuffer(), out.GetBuffer() + out.GetPosition());
        tool.WriteFile("signed.bin", signed_part);
        tool.Run("dgst -sha1 -sign signer.key -out signature.bin signed.bin");
        std::vector<uint8_t> signature = tool.ReadFile("signature.bin");
        if (parts.break_signature)
            signature[10] ^= 1;
        Opaque(out, signature);
        std::vector<uint8_t> message(out.GetBuffer(), out.GetBuffer() + out.GetPosition());
        MemFree(out.GetBuffer());
        return message;
    }

    static void Opaque(CXDR& out, std::vector<uint8_t> bytes)
    {
        uint32_t n = static_cast<uint32_t>(bytes.size());
        out.XdrULong(&n);
        if (n)
            out.XdrOpaque(bytes.data(), n);
    }

    testing_support::OpenSslTool tool;
    std::string signer_pem;
    std::string subject;
    bool ok = false;
};

}  // namespace Corvane
