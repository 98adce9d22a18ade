// The option files a package carries for this unit (the download manager's options step).
#include <cctype>
#include <ctime>

#include "config/Options.h"
#include "crypto/core/FipsMode.h"
#include "messages/CXDR.h"
#include "mgmt/packages/install/DownloadManager.h"
#include "mgmt/packages/install/SecureOptions.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"

namespace Corvane {

namespace {

const char kFailed[] = "PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: ";
const char kCertificateName[] = "Secure_Options_Cert.pem";

// The name begins with the formatted name and goes on with no further digit.
bool NamesThisUnit(const std::string& name, const std::string& formatted)
{
    return name.compare(0, formatted.size(), formatted) == 0 &&
           (name.size() == formatted.size() ||
            !isdigit(static_cast<unsigned char>(name[formatted.size()])));
}

// The object's data as a text without its last byte (the spare byte every such file ends
// with).
std::string TextWithoutLastByte(const PackageObject& object)
{
    uint32_t length = 0;
    const uint8_t* data = object.Data(&length);
    if (!data || length == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(data), length - 1);
}

}  // namespace

void DownloadManager::CheckForValidOptions()
{
    if (!m_package)
        return;
    const std::string plain_name = "Options_" + std::to_string(m_device_id);
    const std::string secure_name = "Secure_Options_" + std::to_string(m_device_id);
    const bool secure_only = IsFipsMode() || m_secure_options_only;
    Options options;

    PackageObject* chosen = nullptr;
    bool secure = false;
    for (PackageObject* object = m_package->First(); object && !chosen;
         object = m_package->Next(object)) {
        if (NamesThisUnit(object->name, secure_name)) {
            chosen = object;
            secure = true;
        } else if (!secure_only && NamesThisUnit(object->name, plain_name)) {
            chosen = object;
        }
    }
    if (!chosen)
        return;

    uint32_t length = 0;
    const uint8_t* data = chosen->Data(&length);
    if (!secure) {
        if (!data || length == 0 || !options.Parse(TextWithoutLastByte(*chosen).c_str(), true)) {
            Report("%sFailed to parse options file!\n", kFailed);
            return;
        }
    } else {
        if (!data || length == 0) {
            Report("%sFailed to load secure options file!\n", kFailed);
            return;
        }
        SecureOptions sealed;
        CXDR decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), length);
        if (!sealed.Xdr(&decoder)) {
            Report("%sFailed to decode secure options file!\n", kFailed);
            return;
        }
        Certificate certificate;
        RsaIf rsa;
        KeyRecord private_key(GetHostCert().m_key);
        if (m_require_options_signature &&
            !GetCertificate(sealed.GetSubject().Text(), certificate)) {
            Report("%sFailed to decrypt need certificate to verify signature!\n", kFailed);
            private_key.Zeroize();
            return;
        }
        const bool unsealed =
            sealed.Unseal(rsa, m_require_options_signature ? &certificate : nullptr, private_key);
        private_key.Zeroize();
        if (!unsealed) {
            Report("%sFailed to decrypt secure options file!:%s\n", kFailed,
                   sealed.GetLastError().Text());
            return;
        }
        options.Assign(sealed.GetOptions());
    }

    bool accepted = false;
    if (m_options_callback)
        m_options_callback.Invoke(&options, &accepted);
    if (!accepted)
        Report("PKG: Flash Options Failed: DownloadManager::CheckForValidOptions; rejected "
               "options or failed to save\n");
    options.Zeroize();
}

bool DownloadManager::GetCertificate(const char* subject, Certificate& certificate)
{
    for (PackageObject* object = m_package ? m_package->First() : nullptr; object;
         object = m_package->Next(object)) {
        if (object->name.compare(0, sizeof kCertificateName - 1, kCertificateName) != 0)
            continue;
        uint32_t length = 0;
        const uint8_t* data = object->Data(&length);
        if (data && length > 0 && certificate.LoadPem(TextWithoutLastByte(*object).c_str())) {
            if (CheckCertificate(subject, certificate))
                return true;
        } else {
            Report("PKG: Flash Options Warning: DownloadManager::GetCertificate: Failed to parse "
                   "Certificate file!\n");
        }
        break;
    }
    Report("PKG: Flash Options Warning: DownloadManager::GetCertificate: Failed to find "
           "Certificate in options file!\n");
    if (!GetCustomerCert().m_verifier.FindCertificateBySubject(subject, certificate)) {
        Report("PKG: Flash Options Failed: DownloadManager::GetCertificate: Could not find "
               "certificate from customer cert checker!\n");
        return false;
    }
    if (CheckCertificate(subject, certificate))
        return true;
    Report("PKG: Flash Options Failed: DownloadManager::GetCertificate: Certificate from cert "
           "checker did not check OK!\n");
    return false;
}

bool DownloadManager::CheckCertificate(const char* subject, Certificate& certificate)
{
    string name;
    if (!certificate.GetSubjectName(name)) {
        Report("PKG: Flash Options Warning: DownloadManager::GetCertificate: Failed to get "
               "subject of Certificate file!\n");
        return false;
    }
    if (strcmp(name.Text(), subject ? subject : "") != 0) {
        Report("PKG: Flash Options Warning: DownloadManager::GetCertificate: Subject of "
               "Certificate file does not match!\n");
        return false;
    }
    if (VerifyWithCustomerCerts(certificate, time(nullptr)))
        return true;
    Report("PKG: Flash Options Warning: DownloadManager::GetCertificate: Failed to check "
           "Certificate file!\n");
    return false;
}

}  // namespace Corvane
