#!/usr/bin/env python3
"""A TCP peer for the firewall tests on the test hosts.

serve <port> <file>: creates the file once it listens, then accepts
connections, appends each peer's address to the file and answers
"hello <peer>".
connect <host> <port>: prints the answer, "refused" or "timeout".
"""
import socket
import sys


def serve(port, path):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    s.listen(8)
    # the caller waits for the file: the port is open from then on
    open(path, "a").close()
    while True:
        c, peer = s.accept()
        with open(path, "a") as f:
            f.write(peer[0] + "\n")
        c.sendall(("hello %s\n" % peer[0]).encode())
        c.close()


def connect(host, port):
    try:
        c = socket.create_connection((host, port), timeout=3)
        print(c.makefile().readline().strip())
    except ConnectionRefusedError:
        print("refused")
    except (socket.timeout, TimeoutError):
        print("timeout")
    except OSError as e:
        print("error %s" % e.errno)


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(int(sys.argv[2]), sys.argv[3])
    else:
        connect(sys.argv[2], int(sys.argv[3]))
