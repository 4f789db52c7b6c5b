#!/usr/bin/env python3
"""Runs the program on a pseudo-terminal of 80 by 25, answers its three questions as a
person would, reads everything it draws, and prints the seconds from the last answer to
the program's end.

  pty_run.py PROGRAM INPUT OUTPUT COUNT
"""

import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time


def main(argv):
    program, replies = argv[1], argv[2:5]
    prompts = [b"IN FILENAME", b"OUT FILENAME", b"SPACEs"]
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.environ["TERM"] = "xterm-256color"
        os.execv(program, [program])
    seen = b""
    asked = 0
    started = None
    while True:
        ready, _, _ = select.select([fd], [], [], 30)
        if not ready:
            os.kill(pid, 9)
            sys.exit("the program stopped drawing")
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        if asked < len(prompts):
            seen = (seen + data)[-4096:]
            if prompts[asked] in seen:
                seen = b""
                os.write(fd, replies[asked].encode() + b"\r")
                asked += 1
                if asked == len(prompts):
                    started = time.perf_counter()
    _, status = os.waitpid(pid, 0)
    ended = time.perf_counter()
    if asked < len(prompts) or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit("the run in the terminal failed (status %d)" % status)
    print("%.6f" % (ended - started))


if __name__ == "__main__":
    main(sys.argv)
