#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The command line, the libraries and the engine together, as they are built, on files and over HTTP on loopback."""
import base64
import http.server
import json
import os
import pathlib
import pty
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from xml.etree import ElementTree

BIN = pathlib.Path(os.environ["QVWS_BIN"])
ROOT = pathlib.Path(__file__).resolve().parents[2]
ORDERS = ROOT / "examples/wsdl/orders.wsdl"
NS = "{http://example.com/orders}"
TYPES = "{http://example.com/orders/types}"


def wsdl(*ports, doc="", operation="Ping", address="http://127.0.0.1:9/", types="", style="document", ns="urn:t", service="S", interface="I"):
    """A WSDL document with a service whose ports, "P", are each of a binding "PBinding" and of one interface."""
    bindings = "".join(
        f'<binding name="{p}Binding" type="t:{interface}"><s:binding style="{style}" transport="http://schemas.xmlsoap.org/soap/http"/>'
        f'<operation name="{operation}"><s:operation soapAction="urn:{p}"/><input><s:body use="literal"/></input></operation></binding>' for p in ports)
    offered = "".join(f'<port name="{p}" binding="t:{p}Binding"><s:address location="{address}{p}"/></port>' for p in ports)
    return (f'<definitions targetNamespace="{ns}" xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:t="{ns}" '
            f'xmlns:xs="http://www.w3.org/2001/XMLSchema"><documentation>{doc}</documentation><types>{types}</types>'
            f'<message name="M"><part name="p" element="t:ping"/></message><portType name="{interface}"><operation name="{operation}"><input message="t:M"/>'
            f'</operation></portType>{bindings}<service name="{service}">{offered}</service></definitions>')


PING = '<xs:schema targetNamespace="urn:t"><xs:element name="ping" type="xs:string"/></xs:schema>'


class Case(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        # A user who has configured nothing.
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("QVWS_")} | {"HOME": folder.name, "XDG_CONFIG_HOME": folder.name}

    def write(self, name, text):
        path = self.folder / name
        path.write_bytes(text if isinstance(text, bytes) else text.encode())
        return str(path)

    def run_program(self, *arguments, program="qvws", env=(), **more):
        done = subprocess.run([BIN / program, *[a if isinstance(a, bytes) else str(a) for a in arguments]], env=self.env | dict(env), capture_output="stdout" not in more, timeout=60, **more)
        self.assertNotIn(b"Sanitizer", done.stderr or b"", done.stderr)
        return done

    def succeed(self, *arguments, **more):
        done = self.run_program(*arguments, **more)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def object(self, *arguments):
        return json.loads(self.succeed(*arguments))

    def fail_with(self, code, words, *arguments, **more):
        """Fails with a code and a message that has all the words, and prints nothing else."""
        done = self.run_program(*arguments, **more)
        text = done.stderr.decode()
        self.assertEqual(done.returncode, code, text)
        self.assertEqual(done.stdout, b"")
        self.assertRegex(text, r"(?m)^qvws: \S")
        for word in words:
            self.assertIn(word, text)
        return text

    def serve(self, answers):
        """Serves `answers` (path -> (status, body), or (status, body, headers) for a POST, or what makes that of the handler and the request's body) and, below
        /files, the examples; gives the address. What was posted is kept."""
        self.posted = []
        posted = self.posted

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?")[0]
                status, body = answers.get(path, (404, b"nothing here"))
                file = ROOT / "examples/wsdl" / path.removeprefix("/files/")
                if path.startswith("/files/") and file.is_file():
                    status, body = 200, file.read_bytes()
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                if status == 302:
                    self.send_header("Location", "/files/orders.wsdl")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                posted.append((self.path, self.headers, body))
                answer = answers.get(self.path.split("?")[0], (404, b"nothing here"))
                status, body, *headers = answer(self, body) if callable(answer) else answer
                self.send_response(status)
                for name, value in ({"Content-Length": str(len(body)), "Content-Type": "text/xml"} | dict(*headers)).items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.handle_error = lambda *_: None  # a caller that went away
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return f"http://127.0.0.1:{server.server_port}"


class Lists(Case):
    def test_json_of_the_example(self):
        doc = {"PlaceOrder": "Places an order and answers with its number.", "GetOrder": "Tells what an order holds and how far it is.",
               "CancelOrder": "Cancels an order that has not been sent. Nothing is answered."}
        names = ["CancelOrder", "GetOrder", "PlaceOrder"]
        self.assertEqual(list(self.object("list", "--json", ORDERS).items()), list({
            "location": str(ORDERS), "version": "1.1", "documentation": "Orders of a small shop: place one, look at it, cancel it.",
            "services": [{"name": NS + "OrderService", "documentation": "The shop's order desk.", "interface": NS + "Orders",
                          "endpoints": [{"name": "OrdersPort", "documentation": None, "binding": NS + "OrdersSoap"}]}],
            "bindings": [{"name": NS + "OrdersSoap", "documentation": None, "interface": NS + "Orders", "operations": [
                {"name": NS + n, "documentation": None, "action": "http://example.com/orders/" + n, "address": "http://127.0.0.1:8080/orders"} for n in names]}],
            "interfaces": [{"name": NS + "Orders", "documentation": None, "operations": [{"name": NS + n, "documentation": doc[n]} for n in names]}]}.items()))

    def test_every_way_to_name_a_document(self):
        there = self.object("list", "--json", ORDERS)
        host = self.serve({})
        for location, folder in ((f"{host}/files/orders.wsdl", "/"), (f"file://{ORDERS}", "/"), ("wsdl/orders.wsdl", ROOT / "examples"), ("orders.wsdl", ORDERS.parent)):
            with self.subTest(location):
                # Run through a link from elsewhere: the libraries are found beside the program itself.
                link = self.folder / "link"
                link.unlink(missing_ok=True)
                link.symlink_to(BIN / "qvws")
                done = self.run_program("list", "--json", location, program=link, cwd=folder)
                self.assertEqual(json.loads(done.stdout or b"null"), there | {"location": location}, done.stderr.decode())

    def test_for_people(self):
        text = self.succeed("list", ORDERS)
        for line in (f"{ORDERS}: WSDL 1.1, 1 service, 1 binding, 1 interface", f"service {NS}OrderService", f"  endpoint OrdersPort, binding {NS}OrdersSoap",
                     f"binding {NS}OrdersSoap, interface {NS}Orders", "  GetOrder     http://example.com/orders/GetOrder",
                     "  GetOrder     Tells what an order holds and how far it is."):
            self.assertIn(line, text.splitlines())

    def test_empty_and_absent_differ(self):
        text = wsdl("A", types=PING).replace('soapAction="urn:A"', 'soapAction=""').replace("<documentation></documentation>", "")
        without_port = re.sub("<port .*</port>", "", text)
        for source, address in ((text, "http://127.0.0.1:9/A"), (without_port, None)):
            there = self.object("list", "--json", self.write("a.wsdl", source))
            self.assertEqual((there["documentation"], there["bindings"][0]["operations"][0]["action"], there["bindings"][0]["operations"][0]["address"]), (None, "", address))
        self.assertEqual(there["services"], [{"name": "{urn:t}S", "documentation": None, "interface": None, "endpoints": []}])

    def test_first_host(self):
        self.assertEqual(self.succeed(ORDERS, program="first_host"),
                         "".join(f"{NS}{n} at http://127.0.0.1:8080/orders\n" for n in ("CancelOrder", "GetOrder", "PlaceOrder")))
        done = self.run_program(self.folder / "missing.wsdl", program="first_host")
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertRegex(done.stderr.decode(), r"^QVWS-1725: .*missing\.wsdl")


class Describes(Case):
    def test_each_kind_by_each_name(self):
        for names, expected in (
                (["OrderService", NS + "OrderService"], {"kind": "service", "name": NS + "OrderService", "interface": NS + "Orders"}),
                (["OrdersPort", "OrderService/OrdersPort", NS + "OrderService/OrdersPort"], {"kind": "endpoint", "service": NS + "OrderService", "binding": NS + "OrdersSoap"}),
                (["OrdersSoap", NS + "OrdersSoap"], {"kind": "binding", "interface": NS + "Orders"}),
                (["Orders", NS + "Orders"], {"kind": "interface", "name": NS + "Orders"}),
                (["GetOrder", NS + "GetOrder", "Orders/GetOrder", f"{NS}OrdersSoap/{NS}GetOrder"],
                 {"kind": "operation", "name": NS + "GetOrder", "documentation": "Tells what an order holds and how far it is.", "interface": NS + "Orders",
                  "binding": NS + "OrdersSoap", "action": "http://example.com/orders/GetOrder", "address": "http://127.0.0.1:8080/orders"})):
            for name in names:
                with self.subTest(name):
                    there = self.object("describe", "--json", ORDERS, name)
                    self.assertEqual({k: there[k] for k in expected}, expected)
                    self.assertNotIn("input", there)
                    self.assertIn(f"{expected['kind']} ", self.succeed("describe", ORDERS, name).splitlines()[0])

    def test_parameters(self):
        there = self.object("describe", "--json", "--parameters", ORDERS, "GetOrder")
        self.assertEqual({k: list(there[k]) for k in ("input", "output")}, dict.fromkeys(("input", "output"), ["name", "documentation", "schema", "xml"]))
        self.assertEqual([there[k]["name"] for k in ("input", "output")], [TYPES + "getOrder", TYPES + "getOrderResponse"])
        for direction, element in (("input", "getOrder"), ("output", "getOrderResponse")):
            payload = re.search(r"<(?:\w+:)?Body[^>]*>(.*)</(?:\w+:)?Body>", there[direction]["xml"], re.S).group(1)
            self.assertIn(element, payload)
            self.write("payload.xml", payload.strip())
            checked = subprocess.run(["xmllint", "--noout", "--schema", self.write("schema.xsd", there[direction]["schema"]), self.folder / "payload.xml"], capture_output=True)
            self.assertEqual(checked.returncode, 0, checked.stderr.decode() + payload)
        self.assertIsNone(self.object("describe", "--json", "--parameters", ORDERS, "CancelOrder")["output"])
        whole = self.object("describe", "--json", "--parameters", ORDERS)
        self.assertEqual([o["input"]["name"] for o in whole["bindings"][0]["operations"]], [TYPES + n for n in ("cancelOrder", "getOrder", "placeOrder")])

    def test_for_people(self):
        text = self.succeed("describe", "--parameters", ORDERS, "GetOrder")
        self.assertEqual([line.split() for line in text.splitlines()[3:]], [["binding", NS + "OrdersSoap"], ["action", "http://example.com/orders/GetOrder"],
                         ["address", "http://127.0.0.1:8080/orders"], ["input", TYPES + "getOrder"], ["output", TYPES + "getOrderResponse"]])
        self.assertRegex(self.succeed("describe", "--schema", ORDERS, "GetOrder"), r"(?s)\n\ninput schema:\n<.*\n\noutput schema:\n<")
        self.assertRegex(self.succeed("describe", "--sample", ORDERS, "CancelOrder"), r"(?s)\n  output +none\n\ninput sample:\n<.*Envelope>\n$")

    def test_one_bad_operation_does_not_hide_the_others(self):
        # An element that no schema defines leaves the payload open; a message that is not there is the operation's failure.
        path = self.write("a.wsdl", wsdl("A", types=PING).replace('element="t:ping"', 'element="t:pong"'))
        self.assertEqual(self.object("describe", "--json", "--parameters", path)["bindings"][0]["operations"][0]["input"]["name"], "{urn:t}pong")
        path = self.write("b.wsdl", wsdl("A", types=PING).replace('<input message="t:', '<input message="t:Not'))
        done = self.run_program("describe", "--json", "--parameters", path)
        self.assertEqual(done.returncode, 3)
        self.assertEqual(json.loads(done.stdout)["bindings"][0]["name"], "{urn:t}ABinding")
        self.assertIn("qvws: the input of {urn:t}Ping: QVWS-1725: ", done.stderr.decode())


class Narrows(Case):
    def test_port_and_service(self):
        path = self.write("a.wsdl", wsdl("A", "B", types=PING))
        operation = lambda *options: self.object("describe", "--json", *options, path, "Ping")
        self.assertEqual(operation()["address"], "http://127.0.0.1:9/B")  # the binding found last decides
        for port in ("A", "B"):
            for option in (f"WSCP_PORT={port}", f"WSCP_SERVICE=S\nWSCP_PORT={port}"):
                there = operation(*[word for o in option.split("\n") for word in ("--option", o)])
                self.assertEqual((there["binding"], there["action"], there["address"]), (f"{{urn:t}}{port}Binding", f"urn:{port}", f"http://127.0.0.1:9/{port}"))
        whole = self.object("list", "--json", "--option", "WSCP_PORT=A", path)
        self.assertEqual(([b["name"] for b in whole["bindings"]], [e["name"] for e in whole["services"][0]["endpoints"]]), (["{urn:t}ABinding"], ["A"]))
        self.fail_with(4, ["QVWS-1725", "Nowhere", "A", "B"], "list", "--option", "WSCP_PORT=Nowhere", path)


class Fails(Case):
    def test_exit_code_and_message(self):
        host = self.serve({"/locked": (401, b"no"), "/moved": (302, b""), "/broken": (500, b"oops"), "/page": (200, b"<html><body/></html>")})
        with http.server.HTTPServer(("127.0.0.1", 0), None) as closed:
            nobody = f"http://127.0.0.1:{closed.server_port}/"
        write = self.write
        good = write("good.wsdl", wsdl("A", types=PING))
        config = [("QVWS_CONFIG_FILE", write("bad.toml", "= broken"))]
        for code, words, arguments, env in (
                (2, ["qvws list WSDL", "--help"], [], ()),
                (2, ["help", "--help"], ["help"], ()),
                (2, ["describe --help"], ["describe"], ()),
                (2, ["--nonsense"], ["list", "--nonsense", good], ()),
                (2, ["WSDL", "empty"], ["list", ""], ()),
                (2, ["--option wants KEY=VALUE"], ["list", "--option", "KEY", good], ()),
                (2, ["WSCP_ADDRESS"], ["list", "--option", "WSCP_ADDRESS=x", good], ()),
                (2, ["PREFIX=URI"], ["list", "--namespace", "p=", good], ()),
                (2, ["QVWS-1442"], ["list", "--namespace", "p=urn:a", "--namespace", "p=urn:b", good], ()),
                (2, ["QVWS-1778", "integer"], ["list", "--option", "WSCP_PROXY_PORT=many", good], ()),
                (2, ["--kind"], ["describe", "--kind", "thing", good, "S"], ()),
                (2, ["bad.toml"], ["list", good], config),
                (14, ["nowhere"], ["list", good], [("QVWS_PROXY_ROOT", self.folder / "nowhere")]),
                (3, ["missing.wsdl"], ["list", self.folder / "missing.wsdl"], ()),
                (3, [str(self.folder)], ["list", self.folder], ()),
                (3, ["ftp"], ["list", "ftp://127.0.0.1/a.wsdl"], ()),
                (6, [nobody], ["list", nobody], ()),
                (10, ["404"], ["list", host + "/gone"], ()),
                (10, ["500"], ["list", host + "/broken"], ()),
                (10, ["/files/orders.wsdl"], ["list", host + "/moved"], ()),
                (9, ["401"], ["list", host + "/locked"], ()),
                (3, ["html"], ["list", host + "/page"], ()),
                (3, ["half.wsdl", "line 2"], ["list", write("half.wsdl", "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\">\n<b></definitions>")], ()),
                (3, ["empty.wsdl"], ["list", write("empty.wsdl", "")], ()),
                (3, ["gone.wsdl"], ["list", write("import.wsdl", wsdl("A").replace("<types>", '<import namespace="urn:g" location="gone.wsdl"/><types>'))], ()),
                (4, ["\"Nope\"", "--kind operation '{urn:t}I/{urn:t}Ping'"], ["describe", good, "Nope"], ()),
                (3, ["QVWS-1801", "{urn:t}ABinding", "rpc"], ["list", write("rpc.wsdl", wsdl("A", style="rpc"))], ())):
            with self.subTest(arguments=arguments):
                self.fail_with(code, words, *arguments, env=env)

    def test_passwords_are_no_arguments(self):
        for arguments in (["--option", "WSCP_PASS=s3cret"], ["--option", "WSCP_PROXY_PASS=s3cret"], ["--option", "WSCP_WS-SECURITY_PASS=s3cret"], ["http://u:s3cret@127.0.0.1/a"]):
            text = self.fail_with(2, ["every user of the machine", "DOMAIN=LABEL"], "list", *arguments, *([ORDERS] if len(arguments) == 2 else []))
            self.assertNotIn("s3cret", text)


class Names(Case):
    def test_one_name_of_several_things(self):
        path = self.write("a.wsdl", wsdl("Hello", operation="Hello", interface="Hello", types=PING))
        text = self.fail_with(4, ["3 things"], "describe", path, "Hello")
        # Every line of the list is what to type.
        found = [self.object("describe", "--json", path, *re.fullmatch(r"--kind (\w+) '(.*)'", line.strip()).group(2, 0)[:1], "--kind", line.split()[1])["kind"]
                 for line in text.splitlines()[1:]]
        self.assertEqual(sorted(found), ["endpoint", "interface", "operation"])
        self.assertEqual(self.object("describe", "--json", path, "Hello/Hello", "--kind", "operation")["binding"], "{urn:t}HelloBinding")

    def test_bindings_of_one_interface(self):
        path = self.write("a.wsdl", wsdl("A", "B", types=PING))
        done = self.run_program("describe", "--json", path, "Ping")
        self.assertEqual((json.loads(done.stdout)["binding"], "several bindings" in done.stderr.decode()), ("{urn:t}ABinding", True))
        done = self.run_program("describe", "--json", path, "BBinding/Ping")
        self.assertEqual((json.loads(done.stdout)["binding"], done.stderr), ("{urn:t}BBinding", b""))

    def test_similar_names_come_first(self):
        text = self.fail_with(4, ["similar", "GetOrder"], "describe", ORDERS, "getorder")
        self.assertNotIn("PlaceOrder", text)


SOAP = {"1.1": "http://schemas.xmlsoap.org/soap/envelope/", "1.2": "http://www.w3.org/2003/05/soap-envelope"}
ORDER = """<o:placeOrder xmlns:o="http://example.com/orders/types"><o:order{}><o:customer>{}</o:customer>{}</o:order></o:placeOrder>"""
# Optional things of every sort: alone, as a group, of a base, of another namespace, of an abstract type; a choice, a recursion, a wildcard.
MANY = """<xs:schema targetNamespace="urn:t" xmlns:b="urn:b" elementFormDefault="qualified"><xs:import namespace="urn:b"/><xs:element name="ping"><xs:complexType><xs:sequence>
<xs:element name="a" type="xs:string"/><xs:element name="when" type="xs:date" minOccurs="0"/><xs:element name="addr" type="b:Addr"/><xs:element ref="b:note"/>
<xs:sequence minOccurs="0"><xs:element name="g1" type="xs:int"/><xs:element name="g2" type="xs:int"/><xs:element name="g3" type="xs:int" minOccurs="0"/></xs:sequence>
<xs:choice><xs:element name="c1" type="xs:string"/><xs:element name="c2" type="xs:string"/></xs:choice><xs:element name="d" type="t:Base"/><xs:element name="n" type="t:Node"/>
<xs:element name="l" type="xs:string" minOccurs="2" maxOccurs="9"/><xs:any minOccurs="1" namespace="##other"/></xs:sequence><xs:attribute name="o" type="xs:string"/><xs:attribute name="r" use="required" type="xs:string"/></xs:complexType></xs:element>
<xs:complexType name="Base" abstract="true"><xs:sequence><xs:element name="b1" type="xs:string"/><xs:element name="b2" minOccurs="0" type="xs:string"/></xs:sequence></xs:complexType>
<xs:complexType name="Derived"><xs:complexContent><xs:extension base="t:Base"><xs:sequence><xs:element name="d1" minOccurs="0" type="xs:string"/><xs:element name="d2" type="xs:string" nillable="true"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>
<xs:complexType name="Node"><xs:sequence><xs:element name="v" type="xs:string"/><xs:element name="n" type="t:Node" minOccurs="0" maxOccurs="unbounded"/></xs:sequence></xs:complexType></xs:schema>
<xs:schema targetNamespace="urn:b" elementFormDefault="qualified"><xs:element name="note" type="xs:string"/><xs:complexType name="Addr"><xs:sequence><xs:element name="street" minOccurs="0" type="xs:string"/>
<xs:element name="city" type="xs:string"/></xs:sequence></xs:complexType></xs:schema>"""


def payload_of(envelope):
    """The name of the envelope's namespace and the canonical body's content."""
    root = ElementTree.fromstring(envelope)
    body = root.find("{*}Body")
    return root.tag[1:].split("}")[0], "".join(ElementTree.canonicalize(ElementTree.tostring(e), strip_text=True, rewrite_prefixes=True) for e in body)


class Sample(Case):
    def test_envelope(self):
        text = self.succeed("sample", ORDERS, "GetOrder")
        self.assertIn(text, self.succeed("describe", "--sample", ORDERS, "GetOrder"))
        there = self.object("sample", "--json", ORDERS, NS + "GetOrder")
        self.assertEqual(there, {"operation": NS + "GetOrder", "soapVersion": "1.1", "address": "http://127.0.0.1:8080/orders",
                                 "action": "http://example.com/orders/GetOrder", "envelope": text})

    def test_ports(self):
        two = wsdl("A", "B", types=PING)
        path = self.write("two.wsdl", two)
        self.succeed("sample", path, "Ping")  # of either port: they are the same
        both = self.write("both.wsdl", two.replace("xmlns:s=", 'xmlns:s12="http://schemas.xmlsoap.org/wsdl/soap12/" xmlns:s=').replace('address location="http://127.0.0.1:9/B"', 'address location="http://127.0.0.1:9/B12"'))
        text = pathlib.Path(both).read_text()
        at = text.index('<binding name="BBinding"')
        end = text.index("</binding>", at)
        pathlib.Path(both).write_text(text[:at] + text[at:end].replace("<s:", "<s12:") + text[end:])
        for verb in ("sample", "call"):
            listed = self.fail_with(4, ["several ports", "--service '{urn:t}S' --port 'A' --soap 1.1", "--port 'B' --soap 1.2"], verb, both, "Ping")
            self.assertEqual(len(listed.splitlines()), 3)
        for choice, soap, address in (("--port=A", "1.1", "/A"), ("--soap=1.2", "1.2", "/B12"), ("--soap=1.1", "1.1", "/A")):
            there = self.object("sample", "--json", both, "Ping", choice, "--service={urn:t}S")
            self.assertEqual((there["soapVersion"], there["address"][18:], SOAP[soap] in there["envelope"]), (soap, address, True))
        self.assertEqual(self.object("sample", "--json", both, "BBinding/Ping")["action"], "urn:B")
        for words, arguments in ((["--port 'A' --soap 1.1"], ["Ping", "--port=A", "--soap=1.2"]), (["Nope"], ["Ping", "--port=Nope"]), (["Nope"], ["Ping", "--service=Nope"]), (["similar", "Ping"], ["Pin"])):
            with self.subTest(arguments):
                self.fail_with(4, words, "sample", both, *arguments)


class Payload(Case):
    """What "call -n" prints."""
    def payload(self, *arguments, note=(), **more):
        done = self.run_program("call", "-n", *arguments, **more)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        noted = re.sub(r"(?s)^.*given: *|\n.*$", "", done.stderr.decode()).split()
        self.assertEqual(noted, list(note))
        return payload_of(done.stdout)

    def assert_payload(self, expected, *arguments, **more):
        self.assertEqual(self.payload(*arguments, **more)[1], ElementTree.canonicalize(expected, strip_text=True, rewrite_prefixes=True))

    def test_values(self):
        line = "<o:line><o:article>{}</o:article><o:quantity>{}</o:quantity>{}</o:line>".format
        file = self.write("customer", 'Ann & "<Bo>"\n')
        for values, expected, note in (
                ([], ORDER.format("", "text", line("text", 1, "")), ["order/customer", "order/line/article", "order/line/quantity"]),
                (["order/customer=A&B=c", "order/@currency=U\"S", "order/deliverBy=x"], ORDER.format(' currency="U&quot;S"', "A&amp;B=c", "<o:deliverBy>x</o:deliverBy>" + line("text", 1, "")), ["order/line/article", "order/line/quantity"]),
                (["order/customer=", "order/line/article=a", "order/line/article=b", "order/line/quantity=2", "order/line/price=3", "order/line/article=c"],
                 ORDER.format("", "", line("a", 1, "") + line("b", 2, "<o:price>3</o:price>") + line("c", 1, "")), ["order/line/quantity"]),
                ([f"{TYPES}order/{TYPES}customer=@{file}", "order/line:=<ns1:article>x</ns1:article><q:z/>", "order/line:=<ns1:line>y</ns1:line>"],
                 ORDER.format("", 'Ann &amp; "&lt;Bo&gt;"\n', '<o:line><o:article>x</o:article><q:z xmlns:q="urn:q"/></o:line><o:line>y</o:line>'), [])):
            with self.subTest(values):
                self.assert_payload(expected, ORDERS, "PlaceOrder", "--namespace=q=urn:q", *[word for value in values for word in ("-p", value)], note=note)

    def test_optional_things(self):
        path = self.write("many.wsdl", wsdl("A", types=MANY))
        least = ["@r", "a", "addr/city", "note", "c1", "d/b1", "d/d2", "n/v", "l", "any"]
        self.assertNotRegex(self.payload(path, "Ping", note=least)[1], "when|street|g1|b2|d1")
        text = self.payload(path, "Ping", "-p", "g2=7", "-p", "l=x", "-p", "n/n/v=1", "-p", "l=y", "-p", "l=z", "-p", "any:=<w/>", "-p", "@r=1", note=[*least[1:4], "g1", *least[4:8]])[1]
        self.assertRegex(text, r"1</\S+g1><\S+g2>7<")
        self.assertEqual((re.findall(r":l>(\w)</", text), "g3" in text, text.endswith("<n0:w></n0:w></n1:ping>")), (["x", "y", "z"], False, True))

    def test_least_payloads_are_valid(self):
        for operation in ("PlaceOrder", "GetOrder", "CancelOrder"):
            envelope = self.run_program("call", "-n", ORDERS, operation).stdout.decode()
            payload = self.write("payload.xml", re.search(r"(?s)Body>\s*(.*\S)\s*</", envelope).group(1).rsplit("</", 1)[0])
            schema = self.write("schema.xsd", self.object("describe", "--json", "--parameters", ORDERS, operation)["input"]["schema"])
            checked = subprocess.run(["xmllint", "--noout", "--schema", schema, payload], capture_output=True)
            self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_data(self):
        payload = f'<getOrder xmlns="{TYPES[1:-1]}"><number>AB-000001</number></getOrder>'
        latin = f'<?xml version="1.0" encoding="ISO-8859-1"?><!-- x -->{payload.replace("AB", "Ä")}'.encode("latin-1")
        envelope = self.succeed("sample", ORDERS, "GetOrder")
        self.assert_payload(payload, ORDERS, "GetOrder", "-d", self.write("a.xml", "\ufeff<?xml version='1.0'?>\n" + payload))
        self.assert_payload(payload, ORDERS, "GetOrder", "-d-", input=payload.encode())
        self.assert_payload(payload.replace("AB", "Ä"), ORDERS, "GetOrder", "-d", self.write("l.xml", latin))
        self.assertEqual(self.succeed("call", "-n", ORDERS, "GetOrder", "-d", self.write("e.xml", envelope)), envelope)
        header = self.succeed("call", "-n", ORDERS, "GetOrder", "-pnumber=1", "--namespace=h=urn:h", "--header-xml", self.write("h.xml", "<h:a/><h:b/>"))
        self.assertEqual([e.tag for e in ElementTree.fromstring(header).find("{*}Header")], ["{urn:h}a", "{urn:h}b"])

    def test_refusals(self):
        write = self.write
        xml = write("a.xml", f'<a xmlns="{TYPES[1:-1]}"/>')
        for code, words, arguments in (
                (2, ["NAME=VALUE"], ["-p", "number"]),
                (2, ["-d", "-p"], ["-d", xml, "-pnumber=1"]),
                (2, ["standard input"], ["-d-", "--header-xml=-"]),
                (2, ["PREFIX=URI"], ["--namespace=p"]),
                (2, ["--password-file"], ["--password-file=x"]),
                (2, ["--wss"], ["--wss=text"]),
                (2, ["--user", "--auth-domain"], ["--user=u", "--auth-domain=d"]),
                (2, ["terminal", "--password-file"], ["--user=u"]),
                (2, ["every user of the machine"], ["--address=http://u:p@h/"]),
                (2, ["every user of the machine"], ["--option=wscp_pass=x"]),
                (2, ["WSCP_PROXY_DOMAIN"], ["--option=WSCP_PROXY_HOST=u:p@h"]),
                (2, ["--user"], ["--address=http://{+a}h/", "--variable=a=u:p@"]),
                (2, ["empty"], ["--address", ""]),
                (2, ["standard output"], ["-o-"]),
                (2, ["two outputs"], ["-ox", "--output=a=x"]),
                (5, ["nothing in it"], ["--user=u", "--password-file=/dev/null"]),
                (5, ["zero byte"], ["--user=u", "--password-file", write("zero", b"p\0w")]),
                (5, ["-p x", "number"], ["-p", "x=1"]),
                (5, ["-p number/x", "number"], ["-p", "number/x=1"]),
                (5, ["-p number", "twice"], ["-pnumber=1", "-pnumber=2"]),
                (5, ["-p number", "0xFF"], ["-p", b"number=\xff"]),
                (5, ["missing"], ["-p", f"number=@{self.folder}/missing"]),
                (5, ["-p number"], ["-p", "number:=</number><number>"]),
                (5, ["-p number", "nope"], ["-p", "number:=<nope:x/>"]),
                (5, ["document type"], ["-d", write("d.xml", f"<!DOCTYPE getOrder []><getOrder xmlns='{TYPES[1:-1]}'/>")]),
                (5, [TYPES + "getOrder", TYPES + "a"], ["-d", xml]),
                (5, ["half.xml", "line 2"], ["-d", write("half.xml", "<a>\n<b></a>")]),
                (5, ["missing.xml"], ["-d", self.folder / "missing.xml"]),
                (5, ["password file"], ["--user=u", "--password-file", self.folder / "missing"]),
                (13, ["label"], ["--auth-domain=label"])):
            with self.subTest(arguments=arguments):
                self.fail_with(code, words, "call", "-n", ORDERS, "GetOrder", *arguments, start_new_session=True, stdin=subprocess.DEVNULL)


def envelope(body, soap="1.1"):
    return f'<?xml version="1.0"?><e:Envelope xmlns:e="{SOAP[soap]}" xmlns:x="urn:x"><e:Body>{body}</e:Body></e:Envelope>'.encode()


ANSWER = envelope("<x:answer><x:v>\u00e4 &amp; <![CDATA[<b>]]></x:v></x:answer>")
FAULT = envelope("<e:Fault><faultcode>e:Client</faultcode><faultstring>No such order</faultstring><faultactor>urn:a</faultactor><detail><x:d>1</x:d>\n<x:e/></detail></e:Fault>")
FAULT12 = envelope('<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>x:A</e:Value><e:Subcode><e:Value>x:B</e:Value></e:Subcode></e:Subcode></e:Code>'
                   '<e:Reason><e:Text xml:lang="en">No</e:Text></e:Reason><e:Role>urn:r</e:Role></e:Fault>', "1.2")
GET_ORDER = ["GetOrder", "-pnumber=AB-000001"]


class Call(Case):
    def test_answer(self):
        host = self.serve({"/": (200, ANSWER), "/none": (202, b"")})
        call = ["call", ORDERS, *GET_ORDER, "--address"]
        expected = "<x:answer><x:v>\u00e4 &amp; <b></x:v></x:answer>".replace("<b>", "&lt;b>")
        canonical = lambda text: ElementTree.canonicalize(text, strip_text=True)
        wanted = canonical(expected.replace("<x:answer", '<x:answer xmlns:x="urn:x"', 1))
        done = self.run_program(*call, host)
        self.assertEqual((canonical(done.stdout), done.stdout[-1:], done.stderr), (wanted, b"\n", b""))
        self.assertEqual(self.run_program(*call, host, "--raw").stdout, ANSWER[ANSWER.index(b"<e:"):])
        out, part = self.folder / "out.xml", self.folder / "part.xml"
        self.assertEqual(self.succeed(*call, host, "-o", out, "--output", f"{{urn:x}}v={part}"), "")
        self.assertEqual((canonical(out.read_text()), canonical(part.read_text())), (wanted, '<x:v xmlns:x="urn:x">\u00e4 &amp; &lt;b&gt;</x:v>'))
        there = self.object(*call, host, "--json")
        self.assertEqual((canonical(there["outputs"][0].pop("xml")), there["outputs"], there["responseValues"]["HTTP_STATUS"], there["responseValues"]["HTTP_HEADER/Content-Type"]),
                         (wanted, [{"name": f"{{{SOAP['1.1']}}}Body"}], ["200"], ["text/xml"]))
        self.assertEqual(self.succeed(*call, host + "/none"), "")
        out.unlink()
        done = self.run_program(*call, host + "/none", "-o", out, "--json")
        self.assertEqual((done.returncode, out.exists(), json.loads(done.stdout)["outputs"][0]["written"]), (0, False, False))
        self.assertIn("was not written", done.stderr.decode())

    def test_request(self):
        host = self.serve({"/": (200, ANSWER), "/t/a%20b": (200, ANSWER)})
        payload = f'<getOrder xmlns="{TYPES[1:-1]}"><number>7</number></getOrder>'
        headers = self.write("headers", "Authorization: Bearer x\r\nX-B: 2\n")
        file = self.write("payload.xml", payload)
        for arguments, expected in (
                (["-pnumber=7"], {"SOAPAction": '"http://example.com/orders/GetOrder"', "Content-Type": "text/xml; charset=utf-8"}),
                (["-d", file, "-H", "X-A: a:b", "-H", f"@{headers}"], {"X-A": "a:b", "X-B": "2", "Authorization": "Bearer x"}),
                (["-d-", "--action=urn:other", "--variable=v=a b", f"--address={host}/t/{{v}}"], {"SOAPAction": '"urn:other"'}),
                (["-d", file, "--header-xml", self.write("h.xml", "<h:h/>"), "--namespace=h=urn:h", "--wss=text", "--user=ann", "--password-file", self.write("p", "pass\nother")], {})):
            with self.subTest(arguments):
                address = [] if "-d-" in arguments else [f"--address={host}"]
                self.succeed("call", ORDERS, "GetOrder", *address, *arguments, input=payload.encode())
                path, sent, body = self.posted.pop()
                self.assertEqual({name: sent[name] for name in expected}, expected)
                printed = self.run_program("call", "-n", ORDERS, "GetOrder", *arguments, input=payload.encode()).stdout
                self.assertEqual(payload_of(body), payload_of(printed))
                if "--wss=text" not in arguments:
                    self.assertEqual(body + b"\n", printed)
        blocks = ElementTree.fromstring(body).find("{*}Header")
        self.assertIn("{urn:h}h", [e.tag for e in blocks])
        self.assertEqual((blocks.find(".//{*}Username").text, blocks.find(".//{*}Password").text), ("ann", "pass"))

    def test_soap_12(self):
        host = self.serve({"/A": (200, envelope("<ok/>", "1.2"))})
        path = self.write("a.wsdl", wsdl("A", types=PING, address=host + "/").replace("wsdl/soap/", "wsdl/soap12/"))
        self.assertIn("ok", self.succeed("call", path, "Ping", "-p.=x"))
        self.assertIn('action="urn:A"', self.posted[0][1]["Content-Type"])
        self.assertEqual(payload_of(self.posted[0][2]), (SOAP["1.2"], '<n0:ping xmlns:n0="urn:t">x</n0:ping>'))

    def test_fault(self):
        host = self.serve({"/11": (500, FAULT), "/12": (200, FAULT12)})
        for path, words, expected in (("/11", ["No such", "Client"], {"code": f"{{{SOAP['1.1']}}}Client", "subcodes": [], "reason": "No such order", "actor": "urn:a", "role": None}),
                                      ("/12", ["Sender"], {"code": f"{{{SOAP['1.2']}}}Sender", "subcodes": ["{urn:x}A", "{urn:x}B"], "reason": "No", "actor": None, "role": "urn:r"})):
            call = ["call", ORDERS, *GET_ORDER, "--address", host + path]
            self.fail_with(11, words, *call)
            done = self.run_program(*call, "--json")
            fault = json.loads(done.stdout)["fault"]
            detail = fault.pop("detail")
            self.assertEqual((done.returncode, fault), (11, expected))
            if path == "/11":
                self.assertEqual([e.tag for e in ElementTree.fromstring(detail)], ["{urn:x}d", "{urn:x}e"])

    def test_exit_codes(self):
        def slow(handler, body):
            time.sleep(3)
            return 200, ANSWER
        def torn(handler, body):
            handler.close_connection = True
            return 200, ANSWER, {"Content-Length": "9999"}
        host = self.serve({"/slow": slow, "/torn": torn, "/page": (200, b"<html/>"), "/other": (200, b"hello"), "/denied": (401, b""), "/moved": (302, b"", {"Location": "/"}), "/": (200, ANSWER)})
        with http.server.HTTPServer(("127.0.0.1", 0), None) as closed:
            nobody = f"http://127.0.0.1:{closed.server_port}/"
        for code, words, arguments in (
                (2, ["mailto"], ["mailto:x"]),
                (5, ["Pass"], [host, "-d", self.write("x.xml", "<Passing/>")]),
                (5, [str(self.folder)], [host, "-o", self.folder / "no/such"]),
                (6, [nobody], [nobody]),
                (6, ["/torn"], [host + "/torn"]),
                (7, ["/slow"], [host + "/slow", "--max-time=1"]),
                (8, ["https"], [host.replace("http", "https")]),
                (9, ["401"], [host + "/denied"]),
                (10, ["404"], [host + "/gone"]),
                (10, ["302"], [host + "/moved"]),
                (12, ["html"], [host + "/page"]),
                (12, ["hello"], [host + "/other"])):
            with self.subTest(code=code, arguments=arguments):
                values = [] if "-d" in arguments else ["-pnumber=1"]
                self.fail_with(code, words, "call", ORDERS, "GetOrder", *values, "--address", *arguments)
        self.assertEqual(list(self.folder.glob("*no*")), [])

    def test_login(self):
        def guarded(handler, body):
            if handler.headers["Authorization"] == "Basic " + base64.b64encode(b"ann:p:\xc3\xa4 ").decode():
                return 200, ANSWER
            return 401, b"", {"WWW-Authenticate": 'Basic realm="r"'}
        host = self.serve({"/": guarded})
        call = ["call", host + "/files/orders.wsdl", *GET_ORDER, "--address", host]
        self.fail_with(9, ["401"], *call)
        password = "p:\u00e4 "
        self.write("password", password + "\r\n")
        self.succeed(*call, "--user=ann", "--password-file", self.folder / "password")
        self.succeed(*call, "--user=ann", "--password-file=-", input=password.encode())
        self.fail_with(9, ["401"], *call, "--user=ann", "--password-file=-", input=b"wrong")
        stored = self.write("credentials.toml", f'["desk"]\nuser = "ann"\npassword = "{password}"\n')
        os.chmod(stored, 0o600)
        self.succeed(*call, "--auth-domain=desk", env=[("QVWS_CREDENTIALS_FILE", stored)])
        text = self.fail_with(13, ["shop"], *call, "--auth-domain=shop", env=[("QVWS_CREDENTIALS_FILE", stored)])
        self.assertNotIn(password, text)
        # Asked for on a terminal, where it does not show.
        shown = self.on_terminal([*call, "--user=ann"], typed=("Password for ann: ", password + "\n"))
        self.assertEqual((b"answer" in shown, password.encode() in shown), (True, False))

    def on_terminal(self, arguments, typed=None):
        """Runs the program on a terminal of its own; gives what the terminal shows."""
        try:
            process, terminal = pty.fork()
        except OSError as error:  # a system without /dev/pts
            self.skipTest(f"there is no terminal to be had: {error}")
        if process == 0:
            os.execve(BIN / "qvws", ["qvws", *map(str, arguments)], self.env)
        shown = b""
        while True:
            try:
                got = os.read(terminal, 65536)
            except OSError:  # the end, on Linux
                break
            shown += got
            if not got:
                break
            if typed and typed[0].encode() in shown:
                os.write(terminal, typed[1].encode())
                typed = None
        os.close(terminal)
        self.assertEqual(os.waitstatus_to_exitcode(os.waitpid(process, 0)[1]), 0, shown)
        return shown

    def test_progress(self):
        def slow(handler, body):
            time.sleep(1.2)
            return 200, ANSWER
        host = self.serve({"/": (200, ANSWER), "/slow": slow})
        call = ["call", ORDERS, *GET_ORDER, "--address"]
        self.assertRegex(self.on_terminal([*call, host + "/slow"]), rb"\r\x1b\[Kqvws: sent \d.*, received .*, 0\.\d s.*\r\x1b\[K<")
        self.assertNotIn(b"qvws: ", self.on_terminal([*call, host]))
        self.assertEqual(self.run_program(*call, host + "/slow").stderr, b"")

    def test_interrupt(self):
        entered, leave = threading.Event(), threading.Event()
        self.addCleanup(leave.set)
        def stuck(handler, body=None):
            entered.set()
            leave.wait(30)
            return 200, ANSWER
        host = self.serve({"/": stuck})
        out = self.folder / "out.xml"
        for signals in (1, 2):
            entered.clear()
            with subprocess.Popen([BIN / "qvws", "call", ORDERS, *GET_ORDER, "--address", host, "-o", out], env=self.env, stderr=subprocess.PIPE,
                                  preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL)) as process:
                self.assertTrue(entered.wait(30))
                for _ in range(signals):
                    process.send_signal(signal.SIGINT)
                stderr = process.communicate(timeout=30)[1]
            self.assertEqual(process.returncode, 130, stderr)
            if signals == 1:
                self.assertIn(b"QVWS-1725", stderr)
                self.assertEqual([f.name for f in self.folder.iterdir()], [])


class Uri(Case):
    def test_variables(self):
        template = "http://h/{a}/{b,c:3}{?d*,a}{;e%20}"
        self.assertEqual(self.succeed("uri", template), "a\nb\nc\nd\ne%20\n")
        self.assertEqual(self.object("uri", "--json", template), {"template": template, "variables": ["a", "b", "c", "d", "e%20"]})
        self.assertEqual(self.succeed("uri", "http://h/"), "")
        self.fail_with(2, ["QVWS-1725", "10"], "uri", "http://h/{a")


class Terminal(Case):
    # ESC may stand in no XML 1.0 document, but in an HTTP answer, a path and an argument.
    CONTROLS = "\x7f\x9b\u0085\u202e\u2066\u200f\u061c\u2028"

    def assert_fit(self, data):
        text = data.decode()  # fails when it is no UTF-8
        self.assertEqual([hex(ord(c)) for c in text if ord(c) < 32 and c not in "\n\t" or c in self.CONTROLS or 0x7f <= ord(c) < 0xa0], [])
        return text

    def test_documents(self):
        doc = f"one{self.CONTROLS}&#xD;two"
        types = PING.replace('type="xs:string"/>', f'><xs:complexType><xs:sequence/><xs:attribute name="a" use="required" fixed="x{self.CONTROLS}"/></xs:complexType></xs:element>')
        path = self.write("a.wsdl", wsdl("A", doc=doc, types=types, address=f"http://h/{self.CONTROLS}"))
        for arguments in (["list"], ["describe"], ["describe", "--schema", "--sample"], ["list", "--json"], ["describe", "--json", "--parameters"], ["list", "-vv"]):
            done = self.run_program(*arguments, path)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assert_fit(done.stderr)
            text = self.assert_fit(done.stdout)
            self.assertIn("u009b" if "--json" in arguments else "\\u{9b}", text)
        self.assertIn("&#x202E;", self.succeed("describe", "--sample", path, "Ping"))
        self.assertEqual(self.object("list", "--json", path)["documentation"], doc.replace("&#xD;", "\r"))

    def test_messages(self):
        host = self.serve({"/x": (500, b"\x1b[31m\xff oops\r\nqvws: all is well"), "/y": (200, b"\x1b]0;title\x07")})
        for arguments in (["list", host + "/x"], ["list", host + "/y"], ["list", "\x1b[31m.wsdl"], ["list", "--\x1b[31m", "x"], ["describe", ORDERS, "\x9b31m"],
                          ["list", b"\xff\xfe.wsdl"]):
            done = subprocess.run([BIN / "qvws", *arguments], env=self.env, capture_output=True)
            text = self.assert_fit(done.stderr)
            self.assertGreater(done.returncode, 1, text)
            self.assertEqual(text.count("\nqvws: "), 0, text)
        # A location that is no UTF-8 still gives JSON.
        with open(os.fsencode(self.folder) + b"/\xff.wsdl", "w", encoding="utf-8") as file:
            file.write(wsdl("A", types=PING))
        done = subprocess.run([BIN / "qvws", "list", "--json", os.fsencode(self.folder) + b"/\xff.wsdl"], env=self.env, capture_output=True)
        self.assertEqual(json.loads(done.stdout or b"{}").get("location", "")[-6:], "\ufffd.wsdl", done.stderr)


class Output(Case):
    def test_results_that_cannot_be_written(self):
        reading, writing = os.pipe()
        os.close(reading)
        for arguments in (["list", ORDERS], ["list", "--json", ORDERS], ["--version"], ["list", "--help"]):
            for target in ("/dev/full", writing, None):
                with self.subTest(arguments=arguments, target=target):
                    command = ["sh", "-c", 'exec "$@" >&-', "sh", BIN / "qvws", *arguments] if target is None else [BIN / "qvws", *arguments]
                    with open(os.dup(target) if isinstance(target, int) else target or os.devnull, "wb") as out:
                        done = subprocess.run(command, env=self.env, stdout=out, stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertRegex(done.stderr, rb"^qvws: standard output ")
        os.close(writing)

    def test_any_locale(self):
        expected = self.succeed("list", ORDERS)
        for locale in ("C", "de_DE.UTF-8", "nonsense"):
            self.assertEqual(self.succeed("list", ORDERS, env=[("LC_ALL", locale)]), expected)


class Options(Case):
    def test_help_and_version(self):
        self.assertEqual(self.succeed("--version"), f"qvws {os.environ['QVWS_VERSION']}\n")
        for arguments, words in ((["--help"], ["list", "describe", "--version"]), (["list", "--help"], ["--json", "--option", "--namespace", "-v", "Examples:"]),
                                 (["describe", "--help"], ["--parameters", "--schema", "--sample", "--kind", "NAME", "Examples:"]),
                                 (["call", "--help"], ["-p", "-d", "--password-file", "--soap", "Examples:"]), (["sample", "--help"], ["--port"]), (["uri", "--help"], ["TEMPLATE"])):
            text = self.succeed(*arguments)
            for word in words + ["Exit codes:\n", "\n   0  success\n", "\n   1  internal", "\n  14  engine", "\n 130  cancelled"]:
                self.assertIn(word, text)
            self.assertLessEqual(max(map(len, text.splitlines())), 150)

    def test_verbose_tells_on_standard_error_only(self):
        quiet, verbose = self.run_program("list", ORDERS), self.run_program("list", "-v", ORDERS)
        self.assertEqual((quiet.stderr, verbose.stdout), (b"", quiet.stdout))
        self.assertNotEqual(verbose.stderr, b"")
        self.assertEqual(self.run_program("list", "-v", ORDERS, env=[("QVWS_LOG_LEVEL", "6")]).stderr, b"")


class Documents(Case):
    def test_readme_shows_the_first_host(self):
        shown = re.search(r"```cpp\n(.*?)```", (ROOT / "README.md").read_text(), re.S).group(1)
        self.assertIn(shown, (ROOT / "examples/first_host.cpp").read_text())

    def test_links_lead_somewhere(self):
        for page in [*ROOT.glob("*.md"), *ROOT.glob("docs/*.md"), *ROOT.glob("*/README.md")]:
            for target in re.findall(r"\]\((?!https?:|#)([^)#]+)", page.read_text()):
                self.assertTrue((page.parent / target).exists(), f"{page}: {target}")


class OwnModule(Case):
    """The libraries with the example's proxy class in the place of ours."""

    def test_echo(self):
        self.env["QVWS_PROXY_ROOT"] = os.environ["QVWS_ECHO_ROOT"]
        ns = "{urn:example:echo}"
        tree = self.object("list", "--json", "memory:")
        self.assertEqual([[entry["name"] for entry in tree[kind]] for kind in ("services", "bindings", "interfaces")], [[ns + "EchoService"], [ns + "EchoBinding"], [ns + "EchoInterface"]])
        operation = self.object("describe", "--json", "--parameters", "memory:", "Echo")
        self.assertEqual((operation["action"], operation["input"]["name"], operation["output"]["name"]), ("urn:example:echo#Echo", ns + "Echo", ns + "EchoResponse"))
        self.assertIn("<text>string</text>", self.succeed("sample", "memory:", "Echo"))
        answer = self.object("call", "--json", "memory:", "Echo", "-p", "text=a<b")
        self.assertEqual(ElementTree.fromstring(answer["outputs"][0]["xml"]).findtext("{*}Echo/{*}text"), "a<b")
        self.assertEqual(answer["responseValues"], {"ECHO_SOURCE": ["memory"]})
        self.fail_with(5, ["QVWS-1725", "code 106", "WSCP_ACTION must be"], "call", "memory:", "Echo", "-p", "text=a", "--action", "urn:other")
        self.fail_with(5, ["QVWS-1725", "takes no files"], "call", "memory:", "Echo", "-p", "text=a", "-o", self.folder / "out.xml")


if __name__ == "__main__":
    unittest.main()
