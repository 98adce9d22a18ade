#include "runtime/Semaphore.h"

namespace Corvane {
namespace Kernel {

Semaphore::Semaphore(const char* /*name*/)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

Semaphore::~Semaphore()
{
    pthread_mutex_destroy(&m_mutex);
}

bool Semaphore::Lock(int /*timeout*/)
{
    pthread_mutex_lock(&m_mutex);
    return true;
}

void Semaphore::Unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

}  // namespace Kernel
}  // namespace Corvane
