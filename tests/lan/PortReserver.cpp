// port_reserver: a UdpPortReservationSocket driven line by line from standard input, for the
// test that watches the held port with ss. "reserve N" prints "held N socket I" (I the
// socket's inode, which a new socket would change) or "failed:
// <error>"; "release" prints "released". Each answer ends with a line end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "net/UdpPortReservationSocket.h"

using namespace Corvane;

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    UdpPortReservationSocket reservation;
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "reserve ", 8) == 0) {
            const uint16_t port = static_cast<uint16_t>(atoi(line + 8));
            if (reservation.ReservePort(port)) {
                struct stat status;
                fstat(reservation.GetDescriptor(), &status);
                printf("held %u socket %lu\n", reservation.GetPort(),
                       static_cast<unsigned long>(status.st_ino));
            } else {
                printf("failed: %s\n", reservation.GetError().Text());
            }
        } else if (strncmp(line, "release", 7) == 0) {
            reservation.ReleasePort();
            printf("released\n");
        }
    }
    return 0;
}
