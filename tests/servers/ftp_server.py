#!/usr/bin/python3
"""FTP server for the tests (pyftpdlib).  Usage:
  ftp_server.py ROOT USER PASSWORD [--tls CERTDIR [--cert-host NAME]]

ROOT is the user's home (and the anonymous user's, read and write).  With --tls the server speaks
explicit FTP over TLS only (AUTH TLS required, protected data channel required), with a server
certificate issued by a throwaway CA; CERTDIR/ca.pem is that CA for the test to trust.  The
certificate names 127.0.0.1 and localhost, or only NAME with --cert-host.  Every command the server
receives is appended to ROOT/../ftp_commands.log (PASS arguments are not written).
"""

import argparse
import datetime
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
import ipaddress
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

from common import announce, free_port, limit_lifetime


def make_certificates(certdir, hosts):
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Folvane test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(True, False, False, False, False, True, True, False, False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    names = []
    for h in hosts:
        try:
            names.append(x509.IPAddress(ipaddress.ip_address(h)))
        except ValueError:
            names.append(x509.DNSName(h))
    cert = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, hosts[0])]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(certdir, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    server_pem = os.path.join(certdir, "server.pem")
    with open(server_pem, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return server_pem


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--tls")
    parser.add_argument("--cert-host")
    args = parser.parse_args()
    limit_lifetime()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    authorizer.add_anonymous(args.root, perm="elradfmwMT")
    log_path = os.path.join(os.path.dirname(os.path.abspath(args.root)), "ftp_commands.log")

    base = TLS_FTPHandler if args.tls else FTPHandler

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            with open(log_path, "a") as f:
                f.write((cmd + " ***" if cmd == "PASS" else line) + "\n")
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.masquerade_address = None
    if args.tls:
        hosts = [args.cert_host] if args.cert_host else ["127.0.0.1", "localhost"]
        from OpenSSL import SSL
        pem = make_certificates(args.tls, hosts)
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(pem)
        context.use_privatekey_file(pem)
        # Lets clients resume the control connection's TLS session on the data connection (as
        # libcurl does, and as servers such as vsftpd demand).
        context.set_session_id(b"folvane-test")
        Handler.ssl_context = context

        class DataHandler(TLS_DTPHandler):
            # pyftpdlib drops a data connection that sends anything before the transfer command,
            # but libcurl starts the data channel's TLS handshake as soon as it has connected.
            def readable(self):
                return self._ssl_accepting or self._ssl_want_read or super().readable()

        Handler.dtp_handler = DataHandler
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    port = free_port()
    server = FTPServer(("127.0.0.1", port), Handler)
    announce(port)
    server.serve_forever()


main()
