// stylara-pointerd: the pointer service. systemd starts it on the first connection to its socket
// (stylara-pointerd.socket hands over one listening SOCK_SEQPACKET Unix socket); it makes one
// "Stylara pointer" device for each connection of a user at a seat and ends when idle.
#include <stdio.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include "pointerd/service.h"

int main() {
    if (sd_listen_fds(1) != 1 ||
        sd_is_socket_unix(SD_LISTEN_FDS_START, SOCK_SEQPACKET, 1, nullptr, 0) <= 0) {
        fprintf(stderr, SD_ERR "expects one listening SOCK_SEQPACKET Unix socket from systemd\n");
        return 1;
    }
    pointerdStart(pointerdDefaultConfig(), SD_LISTEN_FDS_START);
    while (pointerdStep(-1)) {
    }
    pointerdStop();
    return 0;
}
