// Registration of an options requester with its source.
#include "net/core/OptionsRequester.h"

namespace Corvane {

OptionsRequester::~OptionsRequester()
{
    SetSource(nullptr);
}

void OptionsRequester::SetSource(OptionsSource* source)
{
    if (source == m_source)
        return;
    if (OptionsSource* old = m_source) {
        m_source = nullptr;
        old->RemoveOptionsRequester(this);
    }
    m_source = source;
    if (source)
        source->AddOptionsRequester(this);
}

}  // namespace Corvane
