#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into corpus/<target>/seed-*.

The targets read their inputs through libFuzzer's FuzzedDataProvider: byte strings from the
front, numbers from the back. Input below builds inputs in that layout, so a seed says in words
what the server or the page does. Inputs a campaign found (crash-*, regression-*) are kept as they
were found and never rewritten here. Run it again after changing a target's input layout.
"""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


class Input:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # bytes in the order the target takes them from the end

    def bytes(self, data):
        self.front += data
        return self

    def string(self, data):
        """ConsumeRandomLengthString: backslashes doubled, ended by a backslash and another byte."""
        self.front += data.replace(b"\\", b"\\\\") + b"\\e"
        return self

    def number(self, lo, hi, value, bits=32):
        span, count, offset = hi - lo, 0, 0
        while offset < bits and (span >> offset) > 0:
            count += 1
            offset += 8
        self.back += list((value - lo).to_bytes(count, "big")) if count else []
        return self

    def flag(self, value):
        return self.number(0, 255, 1 if value else 0, 8)

    def build(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as out:
        out.write(data.build() if isinstance(data, Input) else data)


HOSTILE_TEXTS = {
    "printf": b"%n %s %d %x %ls %hs %%",
    "nul": b"a\x00b\x00",
    "utf8": "\u00e9\u4e2d\U0001f600\u202e".encode(),
    "invalid-utf8": b"\xff\xfe\xc3\x28\xe2\x82\xf0\x9f\x98",
    "crlf": b"a\r\nb\nc\rd\n\r\r\n",
    "nested": b"[" * 300 + b"{\"a\":" * 100,
    "long": b"9" * 3000,
}


def update_descriptor():
    t = "update_descriptor"
    for name, data in {
        "current": b"1.0.0.1\n123456\n",
        "newer": b"1.0.0.2\n2097152\n",
        "crlf": b"1.0.0.2\r\n2097152\r\n",
        "one-line": b"1.0.0.2",
        "empty": b"",
        "blank-lines": b"\n\n\n",
        "double-cr": b"1.0.0.2\r\r\n12\r\r\n",
        "int-max": b"1.0.0.2\n2147483647\n",
        "int-min": b"1.0.0.2\n-2147483648\n",
        "huge-size": b"1.0.0.2\n99999999999999999999999999\n",
        "signed-blanks": b"1.0.0.2\n \t+42abc\n",
        "nul": b"1.0\x000.2\n12\x0034\n",
    }.items():
        write(t, name, data)
    for name, text in HOSTILE_TEXTS.items():
        write(t, "text-" + name, text + b"\n" + text + b"\n")


def md5_descriptor():
    t = "md5_descriptor"

    def case(name, descriptor, launcher):
        write(t, name, Input().number(0, 200, min(len(descriptor), 200), 64)
              .bytes(descriptor).bytes(launcher))

    abc = hashlib.md5(b"abc").hexdigest().encode()
    case("exact", abc, b"abc")
    case("empty-launcher", hashlib.md5(b"").hexdigest().encode(), b"")
    case("upper", abc.upper(), b"abc")
    case("lf", abc + b"\n", b"abc")
    case("crlf", abc + b"\r\n", b"abc")
    case("nul-after", abc + b"\x00trailing", b"abc")
    case("cut", abc[:31], b"abc")
    case("long", abc * 4, b"abc")
    block = bytes(range(256)) * 2
    case("blocks", hashlib.md5(block).hexdigest().encode(), block)
    for name, text in HOSTILE_TEXTS.items():
        case("text-" + name, text[:200], b"abc")


def signature():
    t = "signature"
    write(t, "valid", Input().number(0, 2, 1).bytes(b"\0" * 64).bytes(b"launcher bytes\x7fELF"))
    write(t, "valid-empty-launcher", Input().number(0, 2, 1).bytes(b"\0" * 64))
    write(t, "one-bit", Input().number(0, 2, 1).bytes(b"\0" * 20 + b"\x01" + b"\0" * 43)
          .bytes(b"launcher"))
    write(t, "short-file", Input().number(0, 2, 2).bytes(b"\x01" + b"\0" * 63).bytes(b"launcher"))
    write(t, "long-file", Input().number(0, 2, 2).bytes(b"\x02" + b"\0" * 63).bytes(b"launcher"))
    for n in (0, 1, 63, 64, 65, 130):
        write(t, "raw-%d" % n, Input().number(0, 2, 0).number(0, 130, n, 64)
              .bytes(bytes((i * 7) & 255 for i in range(n))).bytes(b"launcher"))


def command_line():
    t = "command_line"
    for name, args in {
        "steam": b"/steam",
        "restart": b"/steam\x00QMSteamLauncher.exe",
        "blanks": b"a b\x00\x00c\td\x00 ",
        "quotes": b'"quoted" \\"x\\\x00\\\\\\"\x00""""""',
        "marker-inside": b"xQMSteamLauncher.exey\x00QMSteamLauncher.ex",
        "printf": HOSTILE_TEXTS["printf"],
        "utf8": HOSTILE_TEXTS["utf8"] + b"\x00" + HOSTILE_TEXTS["invalid-utf8"],
        "crlf": HOSTILE_TEXTS["crlf"],
    }.items():
        write(t, name, Input().flag(False).bytes(args))
    whole = Input().flag(True)
    for c in [0x22, 0x5C, 0x5C, 0x22, 0x20, 0x10FFFF, 0x110000, 0xD800, 0x7FFFFFFF, 0x22, 0x09]:
        whole.number(0, 2**32 - 1, c)
    write(t, "wide-values", whole)


def script_bridge():
    t = "script_bridge"

    def call(name, method, origin, href, shown, argument, top=True):
        write(t, name, Input().flag(top).string(method).string(origin).string(href).string(shown)
              .bytes(argument))

    gate = b"https://127.0.0.1:23443"
    call("key", b"ExecuteGameLauncher", gate, gate + b"/member/steam/Gate?x=1", gate + b"/m",
         b"KEY-140000000a0b0c0d")
    call("local-page", b"LauncherClose", b"res://", b"res:/104", b"res:/104", b"")
    call("frame", b"ExecuteGameLauncher", gate, gate + b"/", gate + b"/", b"KEY", top=False)
    call("look-alike", b"ExecuteGameLauncher", gate + b".evil.example", gate + b".evil.example/",
         gate + b"/", b"KEY")
    call("userinfo", b"ExecuteGameLauncher", b"https://127.0.0.1:23443@evil.example",
         b"https://127.0.0.1:23443@evil.example/", gate + b"/", b"KEY")
    call("default-port", b"LauncherHidden", b"HTTPS://127.0.0.1:443", b"https://127.0.0.1/",
         b"https://127.0.0.1:443/", b"")
    call("ipv6", b"LauncherHidden", b"http://[::1]:80", b"http://[::1]/", b"http://[::1]:80/x", b"")
    call("no-origin", b"ExecuteGameLauncher", b"null", b"about:blank", b"javascript:alert(1)", b"K")
    call("argument-blanks", b"ExecuteGameLauncher", gate, gate + b"/", gate + b"/",
         b"KEY 1 \"2\" /pass:x\x00after")
    for name, text in HOSTILE_TEXTS.items():
        call("text-" + name, text, text, text, text, text)


def res_address():
    t = "res_address"
    for name, data in {
        "page": b"res:/104",
        "image130": b"res:/IMAGE/#130",
        "image133": b"res:/IMAGE/#133",
        "path-only": b"res:/IMAGE/",
        "upper": b"RES:/104",
        "nul": b"res:/104\x00",
        "dots": b"res:/../../../etc/passwd",
        "double-fragment": b"res:/IMAGE/#130#130",
        "type-icon": b"ICON\x00" + (128).to_bytes(4, "little"),
    }.items():
        write(t, name, data)
    for name, text in HOSTILE_TEXTS.items():
        write(t, "text-" + name, b"res:/" + text)


def format_text():
    t = "format"
    for shape in range(6):
        for name, text in HOSTILE_TEXTS.items():
            write(t, "%d-%s" % (shape, name), Input().number(0, 5, shape).flag(False).string(text)
                  .bytes(text))
    wide = Input().number(0, 5, 1).flag(True).number(0, 4096, 6, 64)
    for c in [0x25, 0x6E, 0x10FFFF, 0xD800, 0x110000, 0x7FFFFFFF]:
        wide.number(0, 2**32 - 1, c)
    write(t, "wide-values", wide)


def download():
    t = "download"

    def server(name, status=200, length=b"5", body=(b"hello",), limit=0, has_length=True,
               stop=False, blocks=None):
        i = Input().number(0, 6, 0).number(0, 5, limit).number(0, 31, 0 if stop else 1)
        i.number(0, 63, 1).number(0, 63, 1)  # the session and the request open
        if 200 <= status <= 203:
            i.flag(True).number(0, 3, status - 200)
        else:
            i.flag(False).number(0, 2**32 - 1, status)
        i.number(0, 31, 1).number(0, 15, 1 if has_length else 0).string(length)
        for block in blocks if blocks is not None else [("data", b) for b in body]:
            kind, value = block
            if kind == "data":
                i.number(0, 9, 9).string(value)
            elif kind == "short":  # reports half of what it then hands out as ready
                i.number(0, 9, 2).string(value)
            elif kind == "fill":
                i.number(0, 9, 1).number(1, 300000, value, 64).number(0, 255, 0x41, 8)
            elif kind == "fail":
                i.number(0, 9, 0)
        write(t, name, i)

    server("ok")
    server("not-found", status=404)
    server("status-zero", status=0)
    server("status-huge", status=2**32 - 1)
    server("no-length", has_length=False)
    server("length-zero", length=b"0")
    server("length-text", length=b"abc")
    server("length-negative", length=b"-1")
    server("length-huge", length=b"99999999999999999999999")
    server("length-blanks", length=b" \t+5")
    server("length-nul", length=b"5\x009")
    server("length-too-long-for-buffer", length=b"5" * 300)
    server("body-short", length=b"10")
    server("body-long", length=b"2")
    server("over-descriptor-limit", length=b"70000", limit=0)
    server("over-limit-by-body", length=b"10", limit=1, blocks=[("fill", 5000)])
    server("unlimited-fill", length=b"600000", limit=3, blocks=[("fill", 300000), ("fill", 300000)])
    server("read-fails", blocks=[("data", b"he"), ("fail", None)])
    server("reports-short", blocks=[("short", b"hello")])
    server("stopped", stop=True)
    server("printf-body", length=b"%n%s", body=(HOSTILE_TEXTS["printf"],))


def lookup_reply():
    t = "lookup_reply"
    account = b'{"result":{"steamid":"76561197960265728"},"UserName":"player","otp":"123456"}'
    for name, data in {
        "account": account,
        "no-otp": b'{"result":{"steamid":"76561197960265728"},"UserName":"player"}',
        "no-user": b'{"result":{"steamid":"76561197960265728"}}',
        "sign-up": b'{"result":{}}',
        "wrong-types": b'{"result":{"steamid":76561197960265728},"UserName":["p"],"otp":null}',
        "result-array": b'{"result":["steamid"],"UserName":"p","otp":"1"}',
        "comments": b'/* c */ {"result": // x\n {"steamid":"1"}, "UserName":"p", "otp":"1"} trailing',
        "top-level-string": b'"steamid"',
        "nested-1001-arrays": b"[" * 1001,
        "nested-1000-arrays": b"[" * 1000 + b"]" * 1000,
        "nested-1001-objects": b'{"a":' * 1001,
        "bracket-in-string": b'{"result":{"steamid":"[[[[{{{{"},"UserName":"]]]","otp":"}"}',
        "past-size-bound": account + b" " * (64 * 1024),
        "nul": account.replace(b"player", b"pla\x00yer").replace(b"\\x00", b"\x00"),
        "duplicate-keys": b'{"result":{"steamid":"1","steamid":""},"UserName":"a","UserName":"b","otp":"1"}',
        "huge-number": b'{"result":{"steamid":1e999999},"otp":-0.0e-99999}',
    }.items():
        write(t, name, data)
    for name, text in HOSTILE_TEXTS.items():
        write(t, "text-" + name, b'{"result":{"steamid":"' + text.replace(b'"', b"'") +
              b'"},"UserName":"' + text.replace(b'"', b"'") + b'","otp":"' +
              text.replace(b'"', b"'") + b'"}')


def update_statement():
    """Statements signed by the target's fixed key (the seed 0x71, 0x72, ... of UpdateStatementFuzz),
    through the distribution's openssl. First byte 0: the file as it is; 1: a body the target signs."""
    t = "update_statement"
    der = bytes.fromhex("302e020100300506032b657004220420") + bytes(0x71 + i for i in range(32))
    with tempfile.TemporaryDirectory() as tmp:
        key = os.path.join(tmp, "key.pem")
        with open(key, "w") as out:
            out.write("-----BEGIN PRIVATE KEY-----\n%s\n-----END PRIVATE KEY-----\n"
                      % base64.b64encode(der).decode())
        public = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                                check=True, capture_output=True).stdout[-32:]

        def sign(body):
            message = os.path.join(tmp, "body")
            with open(message, "wb") as out:
                out.write(body)
            return subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in",
                                   message], check=True, capture_output=True).stdout

        def signed(body):
            return body + b"signature=" + sign(body).hex().encode() + b"\n"

        key_id = hashlib.sha256(public).hexdigest()[:16].encode()
        other_id = hashlib.sha256(bytes.fromhex(
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")).hexdigest()[:16]

        def body(version=b"1.0.0.6", key=key_id, extra=b"", first=b"QMUPDATE 1"):
            return (first + b"\nproduct=QMSteamLauncher\nplatform=linux-x64\nversion=" + version +
                    b"\nsize=1234567\nsha256=" + hashlib.sha256(b"launcher").hexdigest().encode() +
                    b"\nkey=" + key + b"\nsigned=2026-12-19T16:00:00Z\n" + extra)

        genuine = signed(body())
        flipped = bytearray(genuine)
        flipped[-20] ^= 1
        for name, data in {
            "genuine": genuine,
            "downgrade": signed(body(b"1.0.0.4", extra=b"downgrade=1.0.0.5\n")),
            "downgrade-earlier-flag": signed(body(b"1.0.0.4", extra=b"downgrade=1\n")),
            "unknown-fields": signed(body(extra=b"channel=beta\nmirror=a\nmirror=b\n")),
            "known-twice": signed(body(extra=b"version=9.0.0.0\n")),
            "first-key-named": signed(body(key=other_id.encode())),
            "unknown-key": signed(body(key=b"0123456789abcdef")),
            "signature-flipped": bytes(flipped),
            "crlf": genuine.replace(b"\n", b"\r\n"),
            "format-2": signed(body(first=b"QMUPDATE 2")),
            "no-last-newline": genuine[:-1],
            "over-4k": signed(body(extra=b"note=" + b"x" * 4096 + b"\n")),
        }.items():
            write(t, name, b"\0" + data)
    for name, data in {
        "body": body(),
        "body-downgrade": body(b"1.0.0.4",
                               extra=b"downgrade=1.0.0.5,1.0.0.10,65535.65535.65535.65535\n"),
        "body-downgrade-malformed": body(b"1.0.0.4", extra=b"downgrade=1.0.0.5,,01.0.0.6,1.0.0.3\n"),
        "body-reordered": b"QMUPDATE 1\n" + b"".join(reversed(body().split(b"\n")[1:-1])) + b"\n",
        "body-unknown-fields": body(extra=b"channel=beta\n=\nx==\n"),
        "body-size-bounds": body().replace(b"size=1234567", b"size=9999999999999999999"),
        "body-leading-zeros": body(b"01.00.000.0000"),
    }.items():
        write(t, name, b"\1" + data)
    for name, text in HOSTILE_TEXTS.items():
        line = text.replace(b"\n", b"")
        write(t, "body-text-" + name, b"\1" + body(extra=b"note=" + line + b"\n")
              .replace(b"2026-12-19T16:00:00Z", line[:500]))


def compressed_launcher():
    """Frames made by the distribution's zstd: a compressed file, patches on the target's base, and
    the hostile shapes the decoder must refuse. From the end: which base (0 none, 1 the base, 2
    another), the stated size, the piece size."""
    t = "compressed_launcher"
    base = bytes((i * 7) % 251 for i in range(20000))
    release = bytearray(base)
    release[3000:3100] = b"a few functions changed" * 4 + b"...."
    release = bytes(release)

    def zstd(data, *args, reference=None):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in")
            with open(src, "wb") as out:
                out.write(data)
            extra = []
            if reference is not None:
                ref = os.path.join(tmp, "ref")
                with open(ref, "wb") as out:
                    out.write(reference)
                extra = ["--patch-from=" + ref]
            return subprocess.run(["zstd", "-q", "-c", *args, *extra, src], check=True,
                                  capture_output=True).stdout

    def case(name, frame, which, stated, piece=32768):
        write(t, name, Input().bytes(frame).number(0, 2, which).number(1, 65536, stated)
              .number(1, 40000, piece, 64))

    zst = zstd(release, "-19")
    patch = zstd(release, "-19", reference=base)
    case("compressed", zst, 0, len(release))
    case("compressed-byte-by-byte", zst, 0, len(release), 1)
    case("patch", patch, 1, len(release))
    case("patch-other-base", patch, 2, len(release))
    case("patch-without-base", patch, 0, len(release))
    case("stated-size-short", zst, 0, len(release) - 1)
    case("cut", zst[:-9], 0, len(release))
    case("two-frames", zst + zst, 0, len(release))
    case("wide-window", subprocess.run(["zstd", "-q", "-c", "--long=30"], input=release[:500],
                                       check=True, capture_output=True).stdout, 0, len(release))
    case("not-a-frame", release[:200], 0, len(release))


if __name__ == "__main__":
    for make in (update_descriptor, md5_descriptor, signature, command_line, script_bridge,
                 res_address, format_text, download, lookup_reply, update_statement,
                 compressed_launcher):
        make()
    sys.exit(0)
