#include "tx/dds/DDSDevice.h"
namespace Corvane { void RegisterTxChain() { RegisterDdsBlock(); } }
