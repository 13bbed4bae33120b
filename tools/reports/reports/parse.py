"""Reading the program's two report bodies into one flat event.

The form text (POST /report) is not percent-encoded: the values are inserted as they are, so a
value may hold '&', '+', '%' or a double quote, and the two brace parts are JSON-like text that
no JSON reader accepts in general (TestData and MachineData go in unquoted, quotes inside values
are not escaped). It is therefore read by its layout: the four parts by their names, the members
of a brace part by the member names the program writes. The JSON document (POST /collect) is one
plain JSON object.
"""
import codecs
import json
import re

# Windows-1252 leaves five bytes undefined; Windows maps them to the C1 control of the same number.
def _c1_fallback(error):
    bad = error.object[error.start:error.end]
    return "".join(chr(b) for b in bad), error.end


codecs.register_error("c1", _c1_fallback)


def decode_ansi(body, codepage="cp1252"):
    return body.decode(codepage, errors="c1")


class Unreadable(ValueError):
    pass


# Every member name the program writes into the form's brace parts (EventData, InstallationData,
# MachineData and the client version record). A member boundary is only taken for these names,
# so that a value holding '", "' does not end early.
EVENT_MEMBERS = (
    "MachineIDGUID", "MachineID", "InstallerVersion", "brandId", "startTime", "FirstTime", "setupUrl",
    "AbortingStage", "Duration", "Error", "CID", "Serial_ID", "ClientVersion", "uninstallTime",
    "uninstallReason", "testVersion", "downloadTime", "isDirect",
    "CurrentVersion", "CurrentBin", "UpdateVersion", "UpdateBin",
)
INSTALLATION_MEMBERS = ("brandId", "countryCode", "languageCode", "MachineData", "TestData", "startTime", "FirstTime")
MACHINE_MEMBERS = (
    "OperatingSystem", "systemLangID", "IE Version", "LocalIP", "HostName", "ConnectionType", "PingToMainProxy",
    "TraceRouteToMainProxy", "MainProxyCommunication", "PingToVeskoCachingServers", "CachingServersCommunication",
    "EventReportingServiceCommunication", "InstallerVersion", "InternetConnectionStatus", "MachineIDGUID", "MachineID",
)
KNOWN = frozenset(EVENT_MEMBERS + INSTALLATION_MEMBERS + MACHINE_MEMBERS)
_NAME = re.compile(r'"([^"]+)": ')
_SEPARATOR = re.compile(r",  ?")


def _matching_brace(text, at):
    """Index just past the brace that closes the one at text[at], quotes taken as plain text runs."""
    depth = 0
    quoted = False
    for i in range(at, len(text)):
        c = text[i]
        if c == '"':
            quoted = not quoted
        elif not quoted and c == "{":
            depth += 1
        elif not quoted and c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    raise Unreadable("unclosed brace")


def _next_is_member(text, at):
    """Whether a known member ('"Name": ') starts at text[at], after one or two spaces."""
    if text.startswith(" ", at):
        at += 1
    if not text.startswith('"', at):
        return False
    close = text.find('": ', at + 1)
    return close > 0 and text[at + 1:close] in KNOWN


def _quoted_end(text, at):
    """The index of the quote that ends a quoted value starting at text[at], or -1 for the last."""
    while True:
        at = text.find('", ', at)
        if at < 0:
            return -1
        if _next_is_member(text, at + 3):
            return at
        at += 1


def _unquoted_end(text, at):
    while True:
        at = text.find(", ", at)
        if at < 0:
            return len(text)
        if _next_is_member(text, at + 2):
            return at
        at += 1


def members(part):
    """The members of one brace part ('{...}') as a dict of texts (MachineData kept as its text)."""
    if not (part.startswith("{") and part.endswith("}")):
        raise Unreadable("a brace part without its braces")
    inner = part[1:-1]
    out = {}
    at = 0
    while at < len(inner):
        m = _NAME.match(inner, at)
        if not m:
            raise Unreadable("no member name at %r" % inner[at:at + 30])
        name = m.group(1)
        at = m.end()
        if inner.startswith('"', at):
            end = _quoted_end(inner, at + 1)
            if end >= 0:
                value, at = inner[at + 1:end], end + 1
            elif inner.endswith('"') and len(inner) > at:
                value, at = inner[at + 1:-1], len(inner)
            else:
                raise Unreadable("an unclosed value of %s" % name)
        elif inner.startswith("{", at):
            end = _matching_brace(inner, at)
            value, at = inner[at:end], end
        else:
            end = _unquoted_end(inner, at)
            value, at = inner[at:end], end
        out[name] = value
        if at < len(inner):
            sep = _SEPARATOR.match(inner, at)
            if not sep:
                raise Unreadable("no separator after %s" % name)
            at = sep.end()
    return out


_FORM = re.compile(
    r"InstallationId=(?P<id>.*?)&EventTypeID=(?P<event>-?\d+)&InstallationData=(?P<inst>\{.*?\})"
    r'&EventData=(?P<data>\{"MachineIDGUID": .*\})\Z', re.S)


def parse_form(text):
    """The form text as {'InstallationId', 'EventTypeID', 'InstallationData', 'EventData'}."""
    m = _FORM.match(text)
    if not m:
        raise Unreadable("not the report form layout")
    inst = members(m.group("inst"))
    if "MachineData" in inst and inst["MachineData"].startswith("{"):
        inst["MachineData"] = members(inst["MachineData"])
    return {"InstallationId": m.group("id"), "EventTypeID": m.group("event"),
            "InstallationData": inst, "EventData": members(m.group("data"))}


def parse_json(text):
    try:
        doc = json.loads(text)
    except ValueError as e:
        raise Unreadable("not JSON: %s" % e) from None
    if not isinstance(doc, dict) or "EventTypeID" not in doc:
        raise Unreadable("not a report document")
    for part in ("InstallationData", "EventData", "eventHeader"):
        if not isinstance(doc.get(part, {}), dict):
            raise Unreadable("%s is not an object" % part)
    return doc


def _int(value):
    try:
        return int(str(value).strip())
    except (TypeError, ValueError):
        return None


_CODES = (
    re.compile(r"lParam = (-?\d+)"),
    re.compile(r"SysError: (\d+)"),
    re.compile(r"[Ee]rror code from system = (\d+)"),
    re.compile(r"[Ee]rror:? (-?\d+)"),
    re.compile(r"[Ee]xit code:? (-?\d+)"),
)
# The step a failure text names, by the words the program's failure texts use. A download's
# text names its address, which ends in bundle.zip: the download comes first.
_STEPS = (
    ("Downloading", "download"),
    ("download thread", "download"),
    ("DownloadAsync", "download"),
    ("Uninstall section", "program list"),
    ("program-list", "program list"),
    ("bin.zip", "unzip bin.zip"),
    ("OnExtractBinBundle", "unzip bin.zip"),
    ("Bundle.zip", "unzip bundle.zip"),
    ("bundle.zip", "unzip bundle.zip"),
    ("OnRunSetupProcess", "unzip bundle.zip"),
    ("MEDIA", "media extraction"),
    ("edia", "media extraction"),
    ("7za", "media extraction"),
    ("egistry", "registry"),
    ("cache", "cache installer"),
    ("CopyFileW", "cache installer"),
    ("ModuleFileName", "cache installer"),
    ("user selection", "user selection"),
    ("cancel", "cancel request"),
)


# The code the program shows for a failure (its error page, the support desk's table), by the
# failure text: the same steps report their texts with 7 (installer) or 10 (updater).
_SHOWN = (
    ("Downloading installation package file has failed", 573020),
    ("DownloadAsync", 573021),
    ("On7zaFinishedWithError", 573035),
    ("Failed to get user selection", 573010),
)
_UNPACKING = ("unzip bundle.zip", "unzip bin.zip", "media extraction", "registry", "program list", "cache installer")


def error_code(text, event):
    """The code the program showed with this failure text, as text ("573020"), or None."""
    if not text:
        return None
    for words, code in _SHOWN:
        if words in text:
            return str(code)
    if error_step(text) in _UNPACKING:
        return "573009" if event == 10 else "573003"
    return None


def error_detail(text):
    """The number a failure text gives of its cause (lParam, a system error code), or None."""
    if not text:
        return None
    for pattern in _CODES:
        m = pattern.search(text)
        if m:
            return m.group(1)
    return None


def error_step(text):
    if not text:
        return None
    for word, step in _STEPS:
        if word in text:
            return step
    return re.sub(r"\d+", "#", text.strip())[:60] or None


def _setup_value(version, binary):
    """A client version record's two halves as the setup value an installation reports (8):
    "p-1-en-4-7.24-0" with bin 26 is "p-1-en-4-7.24-0-26"."""
    if not version:
        return None
    return "%s-%s" % (version, binary) if binary else version


def _event_fields(installation_id, event, inst, data):
    error = data.get("Error") or None
    client = data.get("ClientVersion") or _setup_value(data.get("CurrentVersion"), data.get("CurrentBin"))
    start = data.get("startTime") or None
    return {
        "event": _int(event),
        "installation_id": installation_id or None,
        "run_key": "%s|%s" % (installation_id, start) if installation_id and start else None,
        "machine_guid": data.get("MachineIDGUID") or None,
        "machine_id": data.get("MachineID") or None,
        "brand_id": _int(data.get("brandId", inst.get("brandId"))),
        "language": inst.get("languageCode") or None,
        "country": inst.get("countryCode") or None,
        "test_version": _int(data.get("testVersion")),
        "client_version": client,
        "update_version": _setup_value(data.get("UpdateVersion"), data.get("UpdateBin")),
        "stage": data.get("AbortingStage") or None,
        "error_text": error,
        "error_code": error_code(error, _int(event)),
        "error_detail": error_detail(error),
        "error_step": error_step(error),
        "duration": _int(data.get("Duration")),
        "download_time": _int(data.get("downloadTime")),
        "is_direct": _int(data.get("isDirect")),
        "installer_version": data.get("InstallerVersion") or None,
        "setup_url": data.get("setupUrl") or None,
        "uninstall_reason": data.get("uninstallReason") or None,
        "start_time": start,
    }


def read_report(channel, body, codepage="cp1252"):
    """The stored fields of one body: the event's fields, or parse_ok False and why."""
    text = decode_ansi(body, codepage)
    try:
        if channel == "report":
            form = parse_form(text)
            fields = _event_fields(form["InstallationId"], form["EventTypeID"], form["InstallationData"], form["EventData"])
            fields["target"] = None
            fields["sent_at"] = None
        else:
            doc = parse_json(text)
            fields = _event_fields(str(doc.get("InstallationId", "")), doc["EventTypeID"], doc.get("InstallationData", {}),
                                   {k: v if isinstance(v, str) else json.dumps(v) for k, v in doc.get("EventData", {}).items()})
            header = doc.get("eventHeader", {})
            fields["target"] = header.get("target") or None
            fields["sent_at"] = header.get("eventDateTime") or None
        if fields["event"] is None:
            raise Unreadable("EventTypeID is not a number")
        fields["parse_ok"] = True
        fields["parse_error"] = None
    except Unreadable as e:
        fields = {"parse_ok": False, "parse_error": str(e)[:200]}
    return fields
