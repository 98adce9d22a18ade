#include "messages/CertifiedMessageCrypto.h"

namespace Corvane {

namespace {

CertifiedMessageCrypto* s_crypto = nullptr;

}  // namespace

CertifiedMessageCrypto* GetCertifiedMessageCrypto()
{
    return s_crypto;
}

CertifiedMessageCrypto* SetCertifiedMessageCrypto(CertifiedMessageCrypto* crypto)
{
    CertifiedMessageCrypto* previous = s_crypto;
    s_crypto = crypto;
    return previous;
}

}  // namespace Corvane
