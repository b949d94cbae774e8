"""Scripted SMTP server for what a real one will not do.

    smtp_fake.py SCENARIO REPORT

Prints its port once it listens on 127.0.0.1, then serves connections one after another until it
is killed. It appends a line to REPORT as each connection gets so far: "connected", "data" once the
mail's data begins, "end" once the data has ended with its final dot, "quit" at QUIT, and when the
connection ends "complete" when the server answered the end with 250, else "cut". Scenarios:
  silent     accepts the connection and never says a word
  slowdata   takes sender and receiver, then reads the mail's data 5 kB a second
  noanswer   as slowdata, but reads the data at once and never answers its end
  quitsilent reads the data at once and answers its end with 250, but never answers QUIT
"""

import sys
import time

from pop3_fake import run


def note(report, line):
    with open(report, "a") as out:
        out.write(line + "\n")


def take_data(conn, scenario, report):
    """The outcome of one connection: "complete" or "cut"."""
    conn.sendall(b"220 fake ESMTP\r\n")
    reader = conn.makefile("rb", buffering=0)  # what is read is what came, nothing held back
    while True:
        line = reader.readline()
        if not line:
            return "cut"
        command = line[:4].upper()
        if command == b"DATA":
            conn.sendall(b"354 go ahead\r\n")
            break
        conn.sendall(b"221 bye\r\n" if command == b"QUIT" else b"250 ok\r\n")
    note(report, "data")
    data = b""
    while True:
        piece = reader.read(1024)
        if not piece:
            return "cut"
        data += piece
        if data.endswith(b"\r\n.\r\n"):
            break
        if scenario == "slowdata":
            time.sleep(0.2)
    note(report, "end")
    if scenario == "noanswer":
        while conn.recv(4096):
            pass
        return "cut"
    conn.sendall(b"250 taken\r\n")
    if scenario == "quitsilent":
        try:
            if reader.readline()[:4].upper() == b"QUIT":
                note(report, "quit")
            while conn.recv(4096):
                pass
        except OSError:
            pass  # the mail is taken, however the client leaves
    return "complete"


def serve(conn, scenario, report):
    note(report, "connected")
    if scenario == "silent":
        while conn.recv(4096):
            pass
        return
    outcome = "cut"
    try:
        outcome = take_data(conn, scenario, report)
    finally:
        note(report, outcome)


if __name__ == "__main__":
    # A small window: the sender stays in the middle of the data.
    run(lambda conn: serve(conn, sys.argv[1], sys.argv[2]), receive_buffer=4096)
