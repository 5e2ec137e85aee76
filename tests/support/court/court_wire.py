"""What the court's servers read and write on the wire, strict and capped.

Kvp frames: 32-bit big-endian length (the 8-byte header included), 32-bit big-endian type, body.
A carrier (Kvp type 35) body: text length n, the JSON text, message type, sequence number,
sender (each 32-bit big-endian), notify flag (one byte): n + 17 bytes exactly.

Every reader raises WireError with a short reason for bytes it will not take; the caller closes
that one connection. Nothing here logs: texts may hold tokens (see masked()).
"""
import json
import re
import struct

HEARTBEAT = 21
CARRIER = 35
# Largest Kvp frame a client may send (a carrier of a long participant list is a few KiB).
MAX_FRAME = 256 * 1024
# Largest carried JSON text and the deepest nesting taken.
MAX_TEXT = 200 * 1024
MAX_DEPTH = 16
# Longest text member and longest list a request may hold.
MAX_FIELD = 4096
MAX_LIST = 512


class WireError(Exception):
    """Bytes the servers will not read; the reason is safe to log."""


def frame(ftype, body):
    return struct.pack(">II", len(body) + 8, ftype) + body


def frame_head(head):
    """(length of the body, type) of an 8-byte frame header; WireError past the cap."""
    length, ftype = struct.unpack(">II", head)
    if length < 8 or length > MAX_FRAME:
        raise WireError("frame length %d" % length)
    return length - 8, ftype


class Carrier:
    __slots__ = ("text", "mtype", "seq", "sender", "notify")

    def __init__(self, text, mtype, seq, sender=-1, notify=False):
        self.text, self.mtype, self.seq, self.sender, self.notify = text, mtype, seq, sender, notify

    def encode(self):
        data = self.text.encode("utf-8")
        body = struct.pack(">I", len(data)) + data + struct.pack(
            ">iiiB", self.mtype, self.seq, self.sender, 1 if self.notify else 0)
        return frame(CARRIER, body)


def read_carrier(body):
    if len(body) < 17:
        raise WireError("carrier of %d bytes" % len(body))
    (n,) = struct.unpack_from(">I", body, 0)
    if n > MAX_TEXT or len(body) != n + 17:
        raise WireError("carrier text length %d in %d bytes" % (n, len(body)))
    try:
        text = body[4:4 + n].decode("utf-8")
    except UnicodeDecodeError:
        raise WireError("carrier text is not UTF-8") from None
    mtype, seq, sender, notify = struct.unpack_from(">iiiB", body, 4 + n)
    if notify > 1:
        raise WireError("notify flag %d" % notify)
    return Carrier(text, mtype, seq, sender, notify == 1)


def _depth(value, level=0):
    if level > MAX_DEPTH:
        raise WireError("JSON nested deeper than %d" % MAX_DEPTH)
    if isinstance(value, dict):
        for v in value.values():
            _depth(v, level + 1)
    elif isinstance(value, list):
        if len(value) > MAX_LIST:
            raise WireError("list of %d elements" % len(value))
        for v in value:
            _depth(v, level + 1)


def _no_constant(name):
    raise ValueError("constant " + name)


def parse_object(text):
    """The JSON object of a text (no NaN or Infinity, bounded nesting); WireError otherwise."""
    if len(text) > MAX_TEXT:
        raise WireError("JSON text of %d characters" % len(text))
    try:
        value = json.loads(text, parse_constant=_no_constant)
    except (ValueError, RecursionError):
        raise WireError("not JSON") from None
    if not isinstance(value, dict):
        raise WireError("JSON is not an object")
    _depth(value)
    return value


def dumps(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


class Fields:
    """Typed reads of a request object: a missing required key or a wrong type is a WireError
    naming the key (never its value)."""

    def __init__(self, obj):
        self.obj = obj

    def _get(self, key, kinds, required, default):
        if key not in self.obj:
            if required:
                raise WireError("no %s" % key)
            return default
        value = self.obj[key]
        if isinstance(value, bool) or not isinstance(value, kinds):
            raise WireError("%s of the wrong type" % key)
        return value

    def text(self, key, required=True, default=""):
        value = self._get(key, str, required, default)
        if len(value) > MAX_FIELD:
            raise WireError("%s longer than %d" % (key, MAX_FIELD))
        return value

    def int(self, key, required=True, default=0, low=-(1 << 31), high=(1 << 32) - 1):
        value = self._get(key, (int, float), required, default)
        if isinstance(value, float):
            if not value.is_integer():
                raise WireError("%s is not whole" % key)
            value = int(value)
        if value < low or value > high:
            raise WireError("%s out of range" % key)
        return value

    def id_text(self, key, required=True):
        """A key the client writes as a string or a number (meeting and user ids)."""
        if key not in self.obj:
            if required:
                raise WireError("no %s" % key)
            return ""
        value = self.obj[key]
        if isinstance(value, bool):
            raise WireError("%s of the wrong type" % key)
        if isinstance(value, int):
            return str(value)
        if isinstance(value, str) and len(value) <= MAX_FIELD:
            return value
        raise WireError("%s of the wrong type" % key)

    def objects(self, key, required=True):
        value = self._get(key, list, required, [])
        if len(value) > MAX_LIST:
            raise WireError("%s of %d elements" % (key, len(value)))
        out = []
        for item in value:
            if not isinstance(item, dict):
                raise WireError("an element of %s is not an object" % key)
            out.append(Fields(item))
        return out

    def object(self, key, required=True):
        value = self._get(key, dict, required, None)
        return Fields(value) if value is not None else None


_SECRET_KEY = re.compile(r'("[^"]*(?:token|passw|pwd|secret|auth|key|session)[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|-?\d+)',
                         re.IGNORECASE)


def masked(text, cap=300):
    """A carried text as a log line may show it: values of token, password, secret and session
    members masked, control characters dropped, cut at cap."""
    out = _SECRET_KEY.sub(lambda m: m.group(1) + '"***"', text)
    out = "".join(c if c >= " " else "?" for c in out)
    return out if len(out) <= cap else out[:cap] + "..."
