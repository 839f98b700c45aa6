#!/usr/bin/python3
"""FTP server of the simulated tracker controller (run by sim::FtpServerProcess).

usage: sim_ftpd.py ADDRESS PORT ROOT USER PORTFILE [WRITABLE]
WRITABLE, when given, is a comma-separated list of the file names in ROOT that may be
uploaded, renamed onto or deleted; everything else is then read-only. The password is the first line of standard input. The server exits when standard input
reaches its end (the owner died or stopped it) or on SIGTERM/SIGINT. Once it listens it
writes its port into PORTFILE (written aside and renamed, so a reader never sees half).
The folder of PORTFILE is private to this server: it is removed when the owner dies.
"""
import logging
import os
import shutil
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def exit_when_owner_goes(run_folder):
    # The owner keeps the other end of our stdin open for as long as it wants us.
    while sys.stdin.buffer.read(4096):
        pass
    shutil.rmtree(run_folder, ignore_errors=True)  # nobody else is left to remove it
    os._exit(0)


WRITE_PERMS = set("adfmwMT")


class WritableFilesAuthorizer(DummyAuthorizer):
    """Write permissions only on the named files directly in the root (all when None)."""

    def __init__(self, root, writable):
        super().__init__()
        self.root = root
        self.writable = writable

    def has_perm(self, username, perm, path=None):
        if not super().has_perm(username, perm, path):
            return False
        if self.writable is None or perm not in WRITE_PERMS:
            return True
        if path is None:
            return False
        path = os.path.realpath(path)
        return os.path.dirname(path) == self.root and os.path.basename(path) in self.writable


def main():
    if len(sys.argv) not in (6, 7):
        sys.stderr.write(__doc__)
        return 2
    address, port, root, user, portfile = sys.argv[1:6]
    writable = set(sys.argv[6].split(",")) - {""} if len(sys.argv) == 7 else None
    password = sys.stdin.buffer.readline().rstrip(b"\n").decode("utf-8")
    threading.Thread(target=exit_when_owner_goes, args=(os.path.dirname(portfile),),
                     daemon=True).start()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = WritableFilesAuthorizer(os.path.realpath(root), writable)
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    del password

    class Handler(FTPHandler):
        pass
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # refuse a wrong password at once
    Handler.banner = "tracker controller ready."

    server = FTPServer((address, int(port)), Handler)
    server.max_cons = 64

    def end(signum, frame):
        os._exit(0)
    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)

    with open(portfile + ".tmp", "w") as f:
        f.write(str(server.address[1]))
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever(timeout=0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
