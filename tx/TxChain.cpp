#include "tx/dds/DDSDevice.h"
#include "tx/iq/IQDevices.h"
namespace Corvane { void RegisterTxChain() { RegisterDdsBlock(); RegisterIqBlocks(); } }
