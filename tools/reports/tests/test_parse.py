"""The parser on the program's own bodies: those a whole life sent under Wine, and the same
bodies with failure texts that hold what the unencoded form lets through."""
import json
import unittest

from reports.parse import decode_ansi, error_code, error_detail, error_step, parse_form, read_report
from support import life_bodies

# The fields both channels carry for one report (the form's and the document's must agree).
SHARED = ("event", "installation_id", "run_key", "machine_guid", "machine_id", "brand_id", "test_version", "client_version",
          "update_version", "stage", "error_text", "duration", "download_time", "is_direct", "installer_version",
          "setup_url", "uninstall_reason", "start_time", "language", "country")


def pairs():
    """Each form body with the JSON document of the same report (both are sent one after the other)."""
    bodies = life_bodies()
    docs = [(b, read_report("collect", b)) for c, b in bodies if c == "collect"]
    for channel, body in bodies:
        if channel != "report":
            continue
        form = read_report("report", body)
        twin = [d for b, d in docs if d["run_key"] == form["run_key"] and d["event"] == form["event"]
                and d["duration"] == form["duration"]]
        yield body, form, twin


class RecordedBodies(unittest.TestCase):
    def test_every_recorded_body_parses(self):
        for channel, body in life_bodies():
            with self.subTest(channel=channel, body=body[:70]):
                fields = read_report(channel, body)
                self.assertTrue(fields["parse_ok"], fields.get("parse_error"))
                self.assertRegex(fields["installation_id"], r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                self.assertEqual(31, fields["brand_id"])

    def test_the_form_and_the_document_of_each_report_agree(self):
        seen = set()
        for body, form, twin in pairs():
            with self.subTest(event=form["event"], body=body[:70]):
                self.assertEqual(1, len(twin), "one document for the form")
                doc = twin[0]
                # The document carries no language or country outside event 1's machine data.
                for name in SHARED:
                    if name in ("language", "country"):
                        continue
                    self.assertEqual(doc[name], form[name], name)
                seen.add(form["event"])
        self.assertEqual({1, 2, 3, 7, 8, 9, 11, 12}, seen)

    def test_what_the_recorded_life_says(self):
        by_event = {}
        for _, form, _ in pairs():
            by_event.setdefault(form["event"], []).append(form)
        machine = by_event[1][0]
        self.assertEqual(("0", "fra"), (machine["language"], machine["country"]))
        # The setup is chosen after the machine data went out.
        self.assertEqual(-1, machine["test_version"])
        self.assertEqual({5}, {f["test_version"] for e in (2, 3, 7, 8) for f in by_event[e]})
        failed = by_event[7][0]
        self.assertIn("Downloading installation package file has failed", failed["error_text"])
        # The package host of the tail holds '&', '+', '%' and an e acute (0xE9 in the form).
        self.assertIn("via=a&b+c%41 d\u00e9", failed["error_text"])
        self.assertEqual("download", failed["error_step"])
        self.assertEqual(("573020", "-3"), (failed["error_code"], failed["error_detail"]))
        self.assertEqual(1, len(by_event[3]))
        self.assertIsNotNone(by_event[3][0]["download_time"])
        self.assertEqual("p-3-en-4-2.0-0-40", by_event[8][0]["client_version"])
        self.assertTrue(all(u["client_version"] == "p-3-en-4-2.0-0-40" for u in by_event[11]))
        self.assertTrue(by_event[9][0]["uninstall_reason"])
        raw = next(b for c, b in life_bodies() if c == "report" and b"&EventTypeID=1&" in b)
        self.assertIn(b'"TestData": src=mail&c=7+1%25 caf\xe9, ', raw)
        self.assertEqual("src=mail&c=7+1%25 caf\u00e9", parse_form(decode_ansi(raw))["InstallationData"]["TestData"])


def with_error(body, text):
    """A recorded form body of the failed installation with another Error text (code page 1252)."""
    head, rest = body.split(b'"Error": "', 1)
    _, tail = rest.split(b'", "CID": ', 1)
    return head + b'"Error": "' + text + b'", "CID": ' + tail


class FormValues(unittest.TestCase):
    """Values the form carries as they are: a standard form decoder would cut or change each."""

    def setUp(self):
        self.body = next(b for c, b in life_bodies() if c == "report" and b"&EventTypeID=7&" in b)
        self.plain = read_report("report", self.body)

    def test_values_with_what_the_form_does_not_encode(self):
        cases = [
            (b"disk C: & D: full", "disk C: & D: full"),
            (b"a&EventTypeID=3&b", "a&EventTypeID=3&b"),
            (b"x&EventData={\"MachineIDGUID\": \"y\"}", 'x&EventData={"MachineIDGUID": "y"}'),
            (b"1+1=2", "1+1=2"),
            (b"download status: 42%", "download status: 42%"),
            (b"%41%26%2B", "%41%26%2B"),
            (b'file "bin.zip" is bad', 'file "bin.zip" is bad'),
            (b'ends in a quote "', 'ends in a quote "'),
            (b'{"a": "b"}', '{"a": "b"}'),
            (b'a", "b', 'a", "b'),
            (b"Caf\xe9 \x80 5", "Caf\u00e9 \u20ac 5"),
            (b"undefined \x81 byte", "undefined \x81 byte"),
            (b"", None),
        ]
        for raw, text in cases:
            with self.subTest(raw=raw):
                got = read_report("report", with_error(self.body, raw))
                self.assertTrue(got["parse_ok"], got.get("parse_error"))
                self.assertEqual(text, got["error_text"])
                # The members after Error are still found where they are.
                for name in ("duration", "test_version", "uninstall_reason", "client_version", "installation_id"):
                    self.assertEqual(self.plain[name], got[name], name)

    def test_a_body_cut_short_is_unreadable(self):
        for cut in (len(self.body) - 1, len(self.body) // 2, 20, 0):
            with self.subTest(cut=cut):
                got = read_report("report", self.body[:cut])
                self.assertFalse(got["parse_ok"])
                self.assertTrue(got["parse_error"])


class FailureTexts(unittest.TestCase):
    def test_code_step_and_detail_of_the_failure_texts(self):
        cases = [
            (7, " lParam = -3, Downloading installation package file has failed after 2 seconds, from URL: http://h/bundle.zip, download status: 0%",
             "573020", "download", "-3"),
            (10, " lParam = -3, Downloading installation package file has failed after 2 seconds, from URL: http://h/bundle.zip,",
             "573020", "download", "-3"),
            (7, "Unzip failed - bundle.zip OnRunSetupProcess() _BUNDLE directory creation failed, Error code from system = 5",
             "573003", "unzip bundle.zip", "5"),
            (10, "Unzip failed - bin.zip something", "573009", "unzip bin.zip", None),
            (7, "CopyFileW failed from C:\\a to C:\\b with SysError: 32 ,SHFileOperation Failure: Error 1223", "573003", "cache installer", "32"),
            (7, "InitiateDownloadThread: DownloadAsync failed to Initiate Thread! Error code from system = 8", "573021", "download", "8"),
            (7, "On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!", "573035",
             "media extraction", None),
            (7, "OnGoToInstallPage Error: Failed to get user selection", "573010", "user selection", None),
            (7, "something new happened 17 times", None, "something new happened # times", None),
            (7, "", None, None, None),
        ]
        for event, text, code, step, detail in cases:
            with self.subTest(text=text):
                self.assertEqual((code, step, detail), (error_code(text, event), error_step(text), error_detail(text)))


class Documents(unittest.TestCase):
    def test_documents_that_are_no_report(self):
        for body in (b"", b"null", b"[]", b'"text"', b'{"InstallationId": "x"}', b'{"EventTypeID": "1", "EventData": []}',
                     b'{"EventTypeID": "x"}', b"{\"EventTypeID\": \"1\"", b"\xff"):
            with self.subTest(body=body):
                self.assertFalse(read_report("collect", body)["parse_ok"])

    def test_the_document_escapes_what_the_form_carries_as_a_byte(self):
        doc = {"InstallationId": "A", "EventTypeID": "7", "InstallationData": {}, "eventHeader": {"target": "t", "eventDateTime": "d"},
               "EventData": {"Error": "Caf\u00e9 & \"x\"", "startTime": "s", "downloadTime": 14, "isDirect": 1, "testVersion": "5"}}
        got = read_report("collect", json.dumps(doc).encode("ascii"))
        self.assertEqual(("Caf\u00e9 & \"x\"", 14, 1, 5, "t", "d"),
                         (got["error_text"], got["download_time"], got["is_direct"], got["test_version"], got["target"], got["sent_at"]))


if __name__ == "__main__":
    unittest.main()
