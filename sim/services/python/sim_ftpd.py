#!/usr/bin/python3
"""FTP server of the simulated tracker controller (run by sim::FtpServerProcess).

usage: sim_ftpd.py ADDRESS PORT ROOT USER PORTFILE
The password is the first line of standard input. The server exits when standard input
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


def main():
    if len(sys.argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    address, port, root, user, portfile = sys.argv[1:]
    password = sys.stdin.buffer.readline().rstrip(b"\n").decode("utf-8")
    threading.Thread(target=exit_when_owner_goes, args=(os.path.dirname(portfile),),
                     daemon=True).start()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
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
