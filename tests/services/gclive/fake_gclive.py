# A stand-in for the Geocaching service for the end-to-end run: authorize page, token endpoint, a few API
# routes (account, listings, search, logs, bookmark lists, the pocket-query lists and one zipped pocket query);
# every request goes to stderr, a POST to a list with its body.
# Usage: fake_gclive.py PORT [PQ_ZIP]
# With FAKE_GCLIVE_DATA naming a JSON file {"caches": {code: object}, "logs": {code: [log, ...]}, "userlogs": [log,
# ...]}, the listings, a cache's logs and the user's logs come from that file instead, read again at every request
# (a driver rewrites it between runs); "statuses": {code: object} answers a status update;
# a code the file does not hold is left out of the answer; "utf8": true writes the listings' texts as UTF-8
# instead of escapes.
import http.server, json, os, urllib.parse, sys

def log(code, n, finder="Someone", ltype=4):
    return {"geocacheCode": code, "referenceCode": "GL%d" % (1000 + n), "loggedDate": "2024-01-%02dT10:00:00" % (1 + n % 28),
            "geocacheLogType": {"id": ltype}, "owner": {"username": finder}, "ownerCode": "PR1", "text": "log %d" % n}

CACHE_LOGS = [log("GC100", n) for n in range(60)]
USER_LOGS = [log("GC100", 100, "E2E", 2), log("GC300", 101, "E2E", 2)]
LISTS = {"BM1": ["GC100", "GC400"]}

class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): sys.stderr.write(self.command + " " + self.path + "\n")
    def send(self, code, body, ctype="application/json", hdr=None):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(code)
        for k, v in (hdr or {}).items(): self.send_header(k, v)
        self.send_header("Content-Type", ctype); self.send_header("Content-Length", str(len(data))); self.end_headers()
        self.wfile.write(data)
    def paged(self, q, items):
        skip, take = int(q.get("skip", ["0"])[0]), int(q.get("take", ["50"])[0])
        self.send(200, json.dumps(items[skip:skip + take]), hdr={"x-total-count": str(len(items))})
    def from_data(self, u, q, p):
        with open(os.environ["FAKE_GCLIVE_DATA"], encoding="utf-8") as f:
            data = json.load(f)
        if u.path == "/v1/geocaches":
            caches = data.get("caches", {})
            if q.get("fields") == ["referenceCode,name,status,geocacheType.id,isPremiumOnly"] and "statuses" in data:
                caches = data["statuses"]  # the short answers of a status update
            found = [caches[c] for c in q["referenceCodes"][0].split(",") if c in caches]
            self.send(200, json.dumps(found, ensure_ascii=not data.get("utf8")))
        elif len(p) == 5 and p[1:3] == ["v1", "geocaches"] and p[4] == "geocachelogs":
            self.paged(q, data.get("logs", {}).get(p[3], []))
        elif u.path == "/v1/users/me/geocachelogs" and "userlogs" in data:
            self.paged(q, data["userlogs"])
        else:
            return False
        return True
    def do_GET(self):
        u = urllib.parse.urlparse(self.path); q = urllib.parse.parse_qs(u.query); p = u.path.split("/")
        if u.path == "/oauth/stay.aspx":  # a sign-in page nobody fills in: no redirect ever comes
            self.send(200, "<html><body><form>Sign in</form></body></html>", "text/html")
        elif u.path == "/oauth/authorize.aspx":
            self.send(302, "", "text/html", {"Location": q["redirect_uri"][0] + "?code=C1&state=" + q["state"][0]})
        elif u.path == "/v1/users/me":
            self.send(200, json.dumps({"username": "E2E", "membershipLevelId": 3, "geocacheLimits": {"liteCallsRemaining": 9, "fullCallsRemaining": 99}}))
        elif os.environ.get("FAKE_GCLIVE_DATA") and self.from_data(u, q, p):
            pass
        elif u.path == "/v1/geocaches":
            codes = q["referenceCodes"][0].split(",")
            self.send(200, json.dumps([{"referenceCode": c, "name": "Cache " + c, "status": "Active"} for c in codes]))
        elif u.path == "/v1/geocaches/search":
            terms = q["q"][0]
            if terms.startswith("codes:"):  # the code check: every code but those beginning GCX exists
                found = [{"referenceCode": c} for c in terms[6:].split(",") if not c.startswith("GCX")]
            else:
                found = [{"referenceCode": "GC30" + str(i), "name": "Found " + terms} for i in range(3)]
            self.send(200, json.dumps(found), hdr={"x-total-count": "3"})
        elif u.path == "/v1/users/me/lists":
            lists = [{"name": "My PQ", "referenceCode": "PQ1", "lastUpdatedDateUtc": "2026-12-01T00:00:00"},
                     {"name": "Other", "referenceCode": "PQ2", "lastUpdatedDateUtc": "2026-12-01T00:00:00"}]
            self.send(200, json.dumps(lists), hdr={"x-total-count": "2"})
        elif u.path == "/v1/lists/PQ1/geocaches/zipped" and len(sys.argv) > 2:
            with open(sys.argv[2], "rb") as f: self.send(200, f.read(), "application/zip")
        elif len(p) == 5 and p[1:3] == ["v1", "geocaches"] and p[4] == "geocachelogs":
            self.paged(q, [l for l in CACHE_LOGS if l["geocacheCode"] == p[3]])
        elif u.path == "/v1/users/me/geocachelogs":
            self.paged(q, USER_LOGS)
        elif len(p) == 5 and p[1:3] == ["v1", "lists"] and p[4] == "geocaches":
            self.paged(q, [{"referenceCode": c} for c in LISTS.get(p[3], [])])
        else: self.send(404, "{}")
    def do_POST(self):
        n = int(self.headers.get("Content-Length", 0)); body = self.rfile.read(n).decode()
        if self.path.startswith("/v1/lists/"):
            sys.stderr.write("BODY " + self.headers.get("Content-Type", "") + " " + body + "\n")
            self.send(200, "[]")
            return
        self.send(200, json.dumps({"access_token": "AT\/e2e", "refresh_token": "RT"}))
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
