#!/usr/bin/python3
"""SFTP server for the password tests (asyncssh).  Usage:
  sftp_server.py ROOT HOSTKEY_OUT USER PASSWORD [AUTHORIZED_KEYS]

Serves SFTP with ROOT as the file system's "/" (chrooted, also the login directory), accepts USER
with PASSWORD, or with a key from AUTHORIZED_KEYS.  Writes its throwaway ed25519 host key's public
half to HOSTKEY_OUT (an OpenSSH public key line) before announcing the port.  A stat of any
path containing "hang" never gets an answer.
"""

import asyncio
import sys
import warnings

warnings.simplefilter("ignore")
import asyncssh  # noqa: E402

from common import announce, free_port, limit_lifetime  # noqa: E402

ROOT, HOSTKEY_OUT, USER, PASSWORD = sys.argv[1:5]
AUTHORIZED = sys.argv[5] if len(sys.argv) > 5 else None


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        return username == USER and password == PASSWORD

    def public_key_auth_supported(self):
        return AUTHORIZED is not None

    def validate_public_key(self, username, key):
        if username != USER or AUTHORIZED is None:
            return False
        with open(AUTHORIZED) as f:
            allowed = [asyncssh.import_public_key(line) for line in f if line.strip()]
        return any(k.public_data == key.public_data for k in allowed)


class ChrootSFTP(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=ROOT.encode())

    async def stat(self, path):
        # A server that stops answering in the middle of a session: asking about any path that
        # contains "hang" never gets a reply.
        if b"hang" in path:
            await asyncio.sleep(3600)
        return super().stat(path)


async def serve():
    key = asyncssh.generate_private_key("ssh-ed25519")
    with open(HOSTKEY_OUT, "w") as f:
        f.write(key.export_public_key().decode())
    port = free_port()
    await asyncssh.create_server(Server, "127.0.0.1", port, server_host_keys=[key],
                                 sftp_factory=ChrootSFTP, allow_scp=False)
    announce(port)
    await asyncio.Event().wait()


limit_lifetime()
asyncio.run(serve())
