#!/usr/bin/python3
"""A throw-away FTPS server for the launcher's tests, on 127.0.0.1 and a port the kernel picks.

    ftps_server.py --work DIR [--user U --password P] [--no-tls] [--peer pyftpdlib|vsftpd]
                   [--vsftpd PROGRAM]
                   [--parent-port N --parent-token T --log FILE]

DIR/root is the served tree and DIR/root/logs the one directory the user may write. A fresh
certificate authority and a server certificate for localhost and 127.0.0.1 are made in DIR/tls
with the openssl command, beside a second, unrelated authority that nothing is signed by. Once
listening, the server prints "port N" on its standard output; it ends when its standard input
is closed, so a test that dies cannot leave it behind. It stops listening before it ends, so
once the parent sees the end, connections are refused.

A parent that cannot hand a Linux process its pipes (a Windows test under Wine) listens on
127.0.0.1 instead and names its port and a token: the server connects there first, sends the
token line, reports "port N" on that connection, and ends when the parent closes it. Such a
parent cannot hand over its standard error either: --log names the file that replaces it.

DIR/faults.json, read afresh at every command, makes the pyftpdlib peer misbehave:
  extra_bytes     N   send N more bytes than the file holds
  missing_bytes   N   leave out the file's last N bytes
  size            "withhold" to refuse SIZE, or a number to announce instead of the real size
  stall_after     N   stop sending after N bytes of a download and keep the connection open
  drop_after      N   reset the data and control connections after N bytes of a download
  refuse_uploads  true: refuse every STOR
  stall_uploads   true: never answer a STOR
DIR/commands.log receives every command line the server was sent, passwords masked.
"""

import argparse
import json
import os
import secrets
import socket
import struct
import subprocess
import sys
import threading

CERT_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Kestova test
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier = keyid
"""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(tls):
    os.makedirs(tls, exist_ok=True)
    config = os.path.join(tls, "openssl.cnf")
    with open(config, "w") as out:
        out.write(CERT_CONFIG)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for name in ("ca", "untrusted-ca"):
        openssl("req", "-x509", "-config", config, "-extensions", "ca_ext", *key,
                "-keyout", os.path.join(tls, name + ".key"), "-out", os.path.join(tls, name + ".pem"),
                "-days", "2", "-subj", "/CN=Kestova test " + name)
    csr = os.path.join(tls, "server.csr")
    openssl("req", "-new", "-config", config, *key, "-keyout", os.path.join(tls, "server.key"),
            "-out", csr, "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", csr, "-CA", os.path.join(tls, "ca.pem"),
            "-CAkey", os.path.join(tls, "ca.key"), "-set_serial", "0x" + secrets.token_hex(8),
            "-days", "2", "-extfile", config, "-extensions", "server_ext",
            "-out", os.path.join(tls, "server.pem"))


class Parent:
    """The test that started this server: where the port goes, and whose leaving ends it."""

    def __init__(self, args):
        self.connection = None
        if args.parent_port is not None:
            self.connection = socket.create_connection(("127.0.0.1", args.parent_port))
            self.connection.sendall(args.parent_token.encode() + b"\n")

    def send(self, data):
        if self.connection is None:
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
        else:
            self.connection.sendall(data)

    def read_to_end(self):
        if self.connection is None:
            sys.stdin.buffer.read()
            return
        while self.connection.recv(4096):
            pass

    def end_with_parent(self, listener, children):
        """Ends the whole process, and the peers it started, once the parent is gone."""
        def wait():
            try:
                self.read_to_end()
            except OSError:
                pass
            # Not listening any more before the parent can see this process end.
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            for child in children:
                child.kill()
            os._exit(0)
        threading.Thread(target=wait, daemon=True).start()

    def report_port(self, listener):
        self.send(b"port %d\n" % listener.getsockname()[1])


def serve_pyftpdlib(args, parent):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    faults_file = os.path.join(args.work, "faults.json")
    commands_log = open(os.path.join(args.work, "commands.log"), "a", buffering=1)

    def read_faults():
        try:
            with open(faults_file) as source:
                return json.load(source)
        except FileNotFoundError:
            return {}

    def reset(*channels):
        """Cuts connections the way a failing network does: a reset, no TLS close, no reply."""
        devnull = os.open(os.devnull, os.O_RDWR)
        for channel in channels:
            fd = channel._fileno
            channel.del_channel()
            raw = socket.socket(fileno=os.dup(fd))
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            raw.close()
            # The descriptor's last reference goes with this, which sends the reset; the
            # number stays valid for the channel objects that still hold it.
            os.dup2(devnull, fd)
        os.close(devnull)

    class ServedFile:
        """A served file with bytes cut from its end or added behind it."""

        def __init__(self, file, size, faults):
            self.file = file
            self.name = file.name
            self.left = max(size - faults.get("missing_bytes", 0), 0)
            self.extra = faults.get("extra_bytes", 0)

        @property
        def closed(self):
            return self.file.closed

        def close(self):
            self.file.close()

        def read(self, n):
            if self.left > 0:
                data = self.file.read(min(n, self.left))
                self.left -= len(data)
                if data:
                    return data
                self.left = 0
            data = b"x" * min(n, self.extra)
            self.extra -= len(data)
            return data

    class ServedFS(AbstractedFS):
        def open(self, filename, mode):
            file = super().open(filename, mode)
            faults = self.cmd_channel.faults
            if "r" in mode and (faults.get("extra_bytes") or faults.get("missing_bytes")):
                return ServedFile(file, os.path.getsize(filename), faults)
            return file

    class DataHandler(TLS_DTPHandler):
        def readable(self):
            # libcurl may begin the data connection's handshake before the transfer command
            # arrives; the stock handler would take the idle channel for a dead one and close it.
            return self._ssl_accepting or super().readable()

        def send(self, data):
            faults = self.cmd_channel.faults
            for fault in ("stall_after", "drop_after"):
                limit = faults.get(fault)
                if limit is None:
                    continue
                room = limit - self.tot_bytes_sent
                if room <= 0:
                    if fault == "stall_after":
                        self.del_channel()  # open and silent from now on
                    else:
                        reset(self, self.cmd_channel)
                    return 0
                data = data[:room]
            return super().send(data)

    class TlsControlHandler(TLS_FTPHandler):
        tls_control_required = True
        tls_data_required = True
        dtp_handler = DataHandler
        abstracted_fs = ServedFS
        auth_failed_timeout = 0
        faults = {}

        def pre_process_command(self, line, cmd, arg):
            self.faults = read_faults()
            commands_log.write(("PASS ******" if cmd == "PASS" else line) + "\n")
            super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            size = self.faults.get("size")
            if size == "withhold":
                # Not 550, which libcurl takes for a missing file.
                return self.respond("502 SIZE not implemented.")
            if isinstance(size, int):
                return self.respond("213 %d" % size)
            return super().ftp_SIZE(path)

        def ftp_STOR(self, file, mode="w"):
            if self.faults.get("refuse_uploads"):
                return self.respond("553 Upload refused.")
            if self.faults.get("stall_uploads"):
                return None  # the client's time limit has to end this
            return super().ftp_STOR(file, mode)

    class PlainControlHandler(FTPHandler):
        """Offers no TLS at all: AUTH is an unknown command."""
        auth_failed_timeout = 0

        def pre_process_command(self, line, cmd, arg):
            commands_log.write(("PASS ******" if cmd == "PASS" else line) + "\n")
            super().pre_process_command(line, cmd, arg)

    root = os.path.join(args.work, "root")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elr")
    authorizer.override_perm(args.user, os.path.join(root, "logs"), perm="elrw", recursive=True)

    handler = PlainControlHandler if args.no_tls else TlsControlHandler
    handler.authorizer = authorizer
    handler.banner = "Kestova test server ready."
    if not args.no_tls:
        tls = os.path.join(args.work, "tls")
        handler.certfile = os.path.join(tls, "server.pem")
        handler.keyfile = os.path.join(tls, "server.key")

    server = FTPServer(("127.0.0.1", 0), handler)
    parent.end_with_parent(server.socket, [])
    parent.report_port(server.socket)
    server.serve_forever(handle_exit=False)


VSFTPD_CONFIG = """\
listen=NO
listen_ipv6=NO
anonymous_enable=YES
ftp_username=daemon
local_enable=NO
no_anon_password=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=NO
anon_other_write_enable=NO
anon_umask=022
anon_root={root}
secure_chroot_dir={empty}
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
rsa_cert_file={tls}/server.pem
rsa_private_key_file={tls}/server.key
isolate=NO
isolate_network=NO
seccomp_sandbox=NO
xferlog_enable=NO
log_ftp_protocol=NO
"""

# Without root vsftpd can neither switch to the anonymous account nor chroot into anon_root, so
# it runs everything as whoever started it, inside anon_root as its working directory.
VSFTPD_CONFIG_UNPRIVILEGED = """\
run_as_launching_user=YES
"""


def serve_vsftpd(args, parent):
    """vsftpd answers one connection per process (its inetd mode), so this accepts them."""
    empty = os.path.join(args.work, "vsftpd-empty")
    os.makedirs(empty, exist_ok=True)
    config = os.path.join(args.work, "vsftpd.conf")
    privileged = os.geteuid() == 0
    with open(config, "w") as out:
        out.write(VSFTPD_CONFIG.format(root=os.path.join(args.work, "root"), empty=empty,
                                       tls=os.path.join(args.work, "tls")))
        if not privileged:
            out.write(VSFTPD_CONFIG_UNPRIVILEGED)
    os.chmod(config, 0o600)
    if privileged:
        # vsftpd is unpacked from its package, not installed, so the package's own "ftp"
        # account does not exist; anonymous sessions run as "daemon", an unprivileged account
        # that every Debian system has and whose home exists (vsftpd enters it before
        # anon_root). Uploads are written as that account.
        os.chmod(os.path.join(args.work, "root", "logs"), 0o777)

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    children = []
    parent.end_with_parent(listener, children)
    parent.report_port(listener)
    while True:
        connection, _ = listener.accept()
        children.append(subprocess.Popen([args.vsftpd, config], stdin=connection,
                                         stdout=connection, close_fds=True))
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--user", default="kestova-alpha")
    parser.add_argument("--password", default="")
    parser.add_argument("--no-tls", action="store_true")
    parser.add_argument("--peer", choices=("pyftpdlib", "vsftpd"), default="pyftpdlib")
    parser.add_argument("--vsftpd", default="/usr/sbin/vsftpd")
    parser.add_argument("--parent-port", type=int)
    parser.add_argument("--parent-token", default="")
    parser.add_argument("--log")
    args = parser.parse_args()
    if args.log:
        log = os.open(args.log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.dup2(log, 2)
        os.close(log)
    parent = Parent(args)
    os.makedirs(os.path.join(args.work, "root", "logs"), exist_ok=True)
    make_certificates(os.path.join(args.work, "tls"))
    if args.peer == "vsftpd":
        serve_vsftpd(args, parent)
    else:
        serve_pyftpdlib(args, parent)


if __name__ == "__main__":
    main()
