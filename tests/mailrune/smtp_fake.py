"""Scripted SMTP server for what a real one will not do.

    smtp_fake.py SCENARIO REPORT

Prints its port once it listens on 127.0.0.1, then serves connections one after another until it
is killed. Scenarios:
  silent    accepts the connection and never says a word
  slowdata  takes sender and receiver, then reads the mail's data 5 kB a second; when the connection
            ends it appends a line to REPORT: "complete" when the data ended with its final dot
            (and was answered 250), else "cut"
  noanswer  as slowdata, but reads the data at once and never answers its end
"""

import sys
import time

from pop3_fake import run


def take_data(conn, answer):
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
    data = b""
    while True:
        piece = reader.read(1024)
        if not piece:
            return "cut"
        data += piece
        if data.endswith(b"\r\n.\r\n"):
            if not answer:
                while conn.recv(4096):
                    pass
                return "cut"
            conn.sendall(b"250 taken\r\n")
            return "complete"
        if answer:
            time.sleep(0.2)


def serve(conn, scenario, report):
    if scenario == "silent":
        while conn.recv(4096):
            pass
        return
    outcome = "cut"
    try:
        outcome = take_data(conn, scenario == "slowdata")
    finally:
        with open(report, "a") as out:
            out.write(outcome + "\n")


if __name__ == "__main__":
    # A small window: the sender stays in the middle of the data.
    run(lambda conn: serve(conn, sys.argv[1], sys.argv[2]), receive_buffer=4096)
