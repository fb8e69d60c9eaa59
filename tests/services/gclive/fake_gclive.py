# A stand-in for the Geocaching service for the end-to-end run: authorize page, token endpoint, a few API
# routes; every request goes to stderr. Usage: fake_gclive.py PORT
import http.server, json, urllib.parse, sys
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): sys.stderr.write(self.command + " " + self.path + "\n")
    def send(self, code, body, ctype="application/json", hdr=None):
        self.send_response(code)
        for k, v in (hdr or {}).items(): self.send_header(k, v)
        self.send_header("Content-Type", ctype); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body.encode())
    def do_GET(self):
        u = urllib.parse.urlparse(self.path); q = urllib.parse.parse_qs(u.query)
        if u.path == "/oauth/authorize.aspx":
            self.send(302, "", "text/html", {"Location": q["redirect_uri"][0] + "?code=C1&state=" + q["state"][0]})
        elif u.path == "/v1/users/me":
            self.send(200, json.dumps({"username": "E2E", "membershipLevelId": 3, "geocacheLimits": {"liteCallsRemaining": 9, "fullCallsRemaining": 99}}))
        elif u.path == "/v1/geocaches":
            codes = q["referenceCodes"][0].split(",")
            self.send(200, json.dumps([{"referenceCode": c, "name": "Cache " + c, "status": "Active"} for c in codes]))
        else: self.send(404, "{}")
    def do_POST(self):
        n = int(self.headers.get("Content-Length", 0)); self.rfile.read(n)
        self.send(200, json.dumps({"access_token": "AT\/e2e", "refresh_token": "RT"}))
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
