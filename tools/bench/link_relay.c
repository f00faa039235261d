/* A relay for one TCP connection that keeps a copy of what the connecting side sends, for the
 * benchmarks that need the bytes a peer sent the server without slowing that peer down (a
 * relay in an interpreted language becomes the link's bottleneck and changes how the bytes
 * arrive).
 *
 *     link_relay LISTEN_PORT TARGET_PORT KEEP_FILE
 *
 * Listens on 127.0.0.1:LISTEN_PORT, prints "ready" once it does, accepts one connection,
 * connects to 127.0.0.1:TARGET_PORT and relays both ways until either side closes. Every byte
 * the accepted side sends is also kept in KEEP_FILE, written in pieces of 64 KiB so that the
 * relay's own system calls stay few (the file's size follows the link within a piece). */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int WriteAll(int fd, const char *data, ssize_t count) {
    while (count > 0) {
        ssize_t done = write(fd, data, (size_t)count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return -1;
        }
        data += done;
        count -= done;
    }
    return 0;
}

static struct sockaddr_in Loopback(int port) {
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: link_relay LISTEN_PORT TARGET_PORT KEEP_FILE\n");
        return 2;
    }
    int keep = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = Loopback(atoi(argv[1]));
    if (keep < 0 || listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        perror("link_relay");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    int client = accept(listener, NULL, NULL);
    int upstream = socket(AF_INET, SOCK_STREAM, 0);
    address = Loopback(atoi(argv[2]));
    if (client < 0 || upstream < 0 ||
        connect(upstream, (struct sockaddr *)&address, sizeof address) != 0) {
        perror("link_relay");
        return 1;
    }
    close(listener);
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    static char buffer[1 << 16];
    static char kept[1 << 16];
    ssize_t keptCount = 0;
    struct pollfd sides[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    for (;;) {
        if (poll(sides, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        for (int i = 0; i < 2; ++i) {
            if (sides[i].revents == 0) {
                continue;
            }
            ssize_t count = read(sides[i].fd, buffer, sizeof buffer);
            if (count <= 0) {
                return WriteAll(keep, kept, keptCount) == 0 ? 0 : 1;
            }
            if (WriteAll(sides[1 - i].fd, buffer, count) != 0) {
                return WriteAll(keep, kept, keptCount) == 0 ? 0 : 1;
            }
            if (i == 0) {
                if (keptCount + count > (ssize_t)sizeof kept) {
                    if (WriteAll(keep, kept, keptCount) != 0) {
                        return 1;
                    }
                    keptCount = 0;
                }
                memcpy(kept + keptCount, buffer, (size_t)count);
                keptCount += count;
            }
        }
    }
}
