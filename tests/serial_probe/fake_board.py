#!/usr/bin/env python3
"""A scripted sensor board on a pseudo-terminal, for the serial line's end-to-end tests.

fake_board.py LINK REPLY...: makes LINK a symlink to the pty's device, then answers the n-th
frame it receives (everything up to a "Z") with the n-th REPLY, written at once ("" = silence).
Prints "frame <text>" for every frame. Runs until it is ended, or for 90 s at most.
"""
import os
import select
import sys
import time
import tty

def main():
    link, replies = sys.argv[1], sys.argv[2:]
    master, slave = os.openpty()
    tty.setraw(slave)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    print("ready", os.ttyname(slave), flush=True)
    pending, frames = b"", 0
    deadline = time.time() + 90
    while time.time() < deadline:
        readable, _, _ = select.select([master], [], [], 0.1)
        if not readable:
            continue
        try:
            pending += os.read(master, 256)
        except OSError:
            time.sleep(0.1)  # no opener at the moment
            continue
        while b"Z" in pending:
            frame, pending = pending.split(b"Z", 1)
            print("frame", (frame + b"Z").decode("latin-1"), flush=True)
            if frames < len(replies):
                os.write(master, replies[frames].encode("latin-1"))
            frames += 1
    os.remove(link)

main()
