// vm_pointer_client SOCKET [--key] [--hold SECONDS]: a client of the pointer service. Connects,
// says hello for an 800 x 600 box, with --key then sends a button record that names a key code
// (KEY_A, 30) instead of one of the three buttons, and waits until the service closes the
// connection or SECONDS pass (default 10). Prints "closed by the service" (exit 0) or "still open"
// (exit 1); 2 when it cannot connect at all.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "pointerd/protocol.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: vm_pointer_client SOCKET [--key] [--hold SECONDS]\n");
        return 2;
    }
    bool key = false;
    int seconds = 10;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--key") == 0)
            key = true;
        else if (strcmp(argv[i], "--hold") == 0 && i + 1 < argc)
            seconds = atoi(argv[++i]);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (const sockaddr*)&address, sizeof address) != 0) {
        perror(argv[1]);
        return 2;
    }
    uint8_t record[kPointerRecordSize];
    pointerEncode(record, kPointerHello, kPointerProtocolVersion, 800, 600);
    bool sent = send(fd, record, sizeof record, MSG_NOSIGNAL) == (ssize_t)sizeof record;
    if (sent && key) {
        pointerEncode(record, kPointerButtonRecord, 30, 1, 0);
        sent = send(fd, record, sizeof record, MSG_NOSIGNAL) == (ssize_t)sizeof record;
    }
    // A refused connection may already be closed when a record is sent.
    bool closed = !sent;
    time_t end = time(nullptr) + seconds;
    while (!closed && time(nullptr) < end) {
        pollfd one = {fd, POLLIN, 0};
        if (poll(&one, 1, 200) > 0) {
            char byte;
            closed = recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
        }
    }
    printf("%s\n", closed ? "closed by the service" : "still open");
    close(fd);
    return closed ? 0 : 1;
}
