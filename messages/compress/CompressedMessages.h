// The catalogue rows of the messages built on compressed text (types 0 and 914) belong to
// this library, which the portable build leaves out. BindCompressedMessages fills them in,
// so that the catalogue's factory makes these classes; start-up calls it once before any
// message is received.
#pragma once

namespace Corvane {

// False when the catalogue has no external row for one of the classes.
bool BindCompressedMessages();

}  // namespace Corvane
