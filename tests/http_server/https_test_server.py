#!/usr/bin/env python3
"""Local web servers for the HTTP client's tests, on free ports of 127.0.0.1.

usage: https_test_server.py FOLDER

Makes a test certificate authority and certificates in FOLDER with openssl, then serves:
  plain  - HTTP
  good   - HTTPS, certificate for 127.0.0.1 and localhost from the test authority (FOLDER/ca.pem)
  other  - HTTPS, certificate for 127.0.0.1 from another authority
  wrong  - HTTPS, certificate from the test authority made out for another host name
and writes "plain=PORT good=PORT other=PORT wrong=PORT" to FOLDER/ports once all listen.

Every server answers GET /reply/STATUS[/RETRY-AFTER] with that status (and Retry-After header),
GET /big with a long body, and anything else with 200. The body is
"success path=PATH via=VIA" (VIA: the Via header a proxy adds, or "-"). It ends when its parent
ends.
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_authority(folder, name):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=Barovane test authority " + name, "-keyout", key, "-out", cert,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def make_server_cert(folder, name, authority, names):
    key, csr, cert = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".pem"))
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join(names) + "\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + names[0].split(":")[1],
            "-keyout", key, "-out", csr)
    openssl("x509", "-req", "-in", csr, "-CA", authority[1], "-CAkey", authority[0],
            "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out in two writes: without this a kept-open connection waits for the
    # client's delayed acknowledgement between them.
    disable_nagle_algorithm = True

    def do_GET(self):
        status, retry = 200, None
        parts = self.path.split("?")[0].strip("/").split("/")
        if parts[0] == "reply" and len(parts) >= 2:
            status = int(parts[1])
            retry = parts[2] if len(parts) >= 3 else None
        body = "success path=%s via=%s" % (self.path, self.headers.get("Via", "-"))
        if parts[0] == "big":
            body += "x" * 100000
        data = body.encode()
        self.send_response(status)
        if retry is not None:
            self.send_header("Retry-After", retry)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def serve(context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def tls(cert):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*cert)
    return context


def main():
    folder = sys.argv[1]
    parent = os.getppid()
    test_ca = make_authority(folder, "ca")
    other_ca = make_authority(folder, "other-ca")
    good = make_server_cert(folder, "good", test_ca, ["IP:127.0.0.1", "DNS:localhost"])
    other = make_server_cert(folder, "other", other_ca, ["IP:127.0.0.1", "DNS:localhost"])
    wrong = make_server_cert(folder, "wrong", test_ca, ["DNS:elsewhere.example"])
    ports = {"plain": serve(), "good": serve(tls(good)), "other": serve(tls(other)),
             "wrong": serve(tls(wrong))}
    with open(os.path.join(folder, "ports.tmp"), "w") as f:
        f.write(" ".join("%s=%d" % item for item in ports.items()) + "\n")
    os.replace(os.path.join(folder, "ports.tmp"), os.path.join(folder, "ports"))
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
