#!/usr/bin/env python3
"""gen-manpage: help texts become man pages that groff prints without a warning and that keep every
word of the help, including the program's own --help; help texts of another shape are refused.

Usage: test_gen_manpage.py GEN_MANPAGE TEMPLATE [FOLVANE_BINARY]
"""
import re
import subprocess
import sys
import tempfile
import types
import unittest

GEN_MANPAGE, TEMPLATE = sys.argv[1], sys.argv[2]
PROGRAM = sys.argv[3] if len(sys.argv) > 3 else None
del sys.argv[1:]

# gen-manpage has no .py suffix: its code is run into a module of its own.
gen_manpage = types.ModuleType("gen_manpage")
with open(GEN_MANPAGE, encoding="utf-8") as f:
    exec(compile(f.read(), GEN_MANPAGE, "exec"), gen_manpage.__dict__)

with open(TEMPLATE, encoding="utf-8") as f:
    TEMPLATE_TEXT = f.read()

HELP_HEAD = "Usage: folvane [COMMAND] [OPTIONS]\n\n"


def shown(page):
    """The page as man shows it, with groff's warnings: (text with spaces evened out, warnings)."""
    result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rHY=0", "-rLL=250n"],
                            input=page, capture_output=True, text=True, check=True)
    text = re.sub(r".\x08", "", result.stdout)  # overstriking for bold and underline
    text = text.replace("\u2212", "-").replace("\u2010", "-").replace("\u2019", "'").replace("\u2018", "`")
    return " ".join(text.split()), result.stderr


def words(text):
    return " ".join(text.split())


class TestGenManpage(unittest.TestCase):
    # help text, and what must show in the page: every item's form and text, each as a whole
    CASES = [
        ("an item whose form takes its own line",
         HELP_HEAD + "Commands:\n  region          capture a region\n"
         "  capture [--region X,Y,W,H] -o FILE\n                  write FILE; --region cuts\n",
         ["folvane capture [--region X,Y,W,H] -o FILE", "capture [--region X,Y,W,H] -o FILE write FILE; --region cuts",
          "region capture a region"]),
        ("a text line that starts with a dot or a quote",
         HELP_HEAD + "Options:\n  --format F      one of;\n                  .png;\n                  'jpeg' too\n",
         ["--format F one of; .png; 'jpeg' too"]),
        ("a line at the margin after a section",
         HELP_HEAD + "Options:\n  --version       show the version\n\n.hidden requests stay text\n",
         [".hidden requests stay text"]),
        ("backslashes", HELP_HEAD + "Options:\n  --path P        like C:\\dir\\n or \\fB\n",
         ["like C:\\dir\\n or \\fB"]),
        ("exit status", HELP_HEAD + "Exit status: 0 on success, 1 on failure.\n",
         ["EXIT STATUS 0 on success, 1 on failure."]),
        ("a section of a new name", HELP_HEAD + "Environment:\n  FOLVANE_X      does things\n",
         ["ENVIRONMENT", "FOLVANE_X does things"]),
    ]

    def check_page(self, help_text, expected):
        page = gen_manpage.render(TEMPLATE_TEXT, help_text, "Folvane 9.9", "2030-01-02")
        text, warnings = shown(page)
        self.assertEqual(warnings, "")
        self.assertNotIn("\n\n", page)  # an empty line is a blank line in the output
        self.assertIsNone(re.search(r"@[A-Z_]+@", page))  # every field filled in
        self.assertIn("Folvane 9.9", text)
        self.assertIn("2030-01-02", text)
        for piece in expected:
            self.assertIn(words(piece).lower(), text.lower())

    def test_help_texts(self):
        for name, help_text, expected in self.CASES:
            with self.subTest(name):
                self.check_page(help_text, expected)

    @unittest.skipUnless(PROGRAM, "no program given")
    def test_the_programs_own_help(self):
        help_text = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, check=True).stdout
        _, _, sections = gen_manpage.parse_help(help_text)
        self.assertIn("COMMANDS", [title for title, _ in sections])
        self.assertIn("OPTIONS", [title for title, _ in sections])
        # Every line of the help shows in the page (items with their text beside them, section
        # titles as headings, a paragraph's label as its heading).
        expected = []
        for line in help_text.splitlines()[1:]:
            line = re.sub(r"^(%s): " % "|".join(gen_manpage.LABELLED_SECTIONS), "", line.strip())
            if line and not re.fullmatch(r"[A-Z][a-z ]*:", line):
                expected.append(line)
        self.check_page(help_text, expected)

    # help text, and how it is read: (usage, description paragraphs, sections)
    PARSED = [
        ("items, a long form on its own line, a continuation",
         HELP_HEAD + "Start it.\n\nCommands:\n  region          capture a region\n"
         "  capture [--region X,Y,W,H] -o FILE\n                  write FILE;\n                  or not\n",
         ("folvane [COMMAND] [OPTIONS]", ["Start it."],
          [("COMMANDS", [("region", "capture a region"), ("capture [--region X,Y,W,H] -o FILE", "write FILE; or not")])])),
        ("a paragraph over two lines, a labelled paragraph",
         HELP_HEAD + "Without a command,\nstarts.\n\nExit status: 0 on success.\n",
         ("folvane [COMMAND] [OPTIONS]", ["Without a command, starts."], [("EXIT STATUS", "0 on success.")])),
        # A single space that happens to fall just before the text column does not split a form.
        ("a long form with a space at the column", HELP_HEAD + "Commands:\n  region          capture\n"
         "  uploads FILE... [--copy]\n                  send them\n", ("folvane [COMMAND] [OPTIONS]", [],
                                                                       [("COMMANDS", [("region", "capture"), ("uploads FILE... [--copy]", "send them")])])),
    ]

    def test_parsed(self):
        for name, help_text, expected in self.PARSED:
            with self.subTest(name):
                self.assertEqual(gen_manpage.parse_help(help_text), expected)

    # Help texts the generator cannot place; each must stop it instead of losing lines.
    REFUSED = [
        ("no usage line", "folvane [COMMAND]\n\nOptions:\n  --help    show this help\n"),
        ("indented lines without a title", HELP_HEAD + "  --help    show this help\n"),
        ("an item without text", HELP_HEAD + "Options:\n  --help    show this help\n  --version\n"),
        ("no text column", HELP_HEAD + "Options:\n  --help\n  --version\n"),
        ("a paragraph with indented lines", HELP_HEAD + "Notes here\n  and there\n"),
    ]

    def test_refused(self):
        for name, help_text in self.REFUSED:
            with self.subTest(name):
                with self.assertRaises(gen_manpage.HelpFormatError):
                    gen_manpage.render(TEMPLATE_TEXT, help_text, "Folvane 9.9", "2030-01-02")

    def test_release_date_comes_from_the_matching_release(self):
        with tempfile.NamedTemporaryFile("w", suffix=".xml") as f:
            f.write('<component><releases><release version="1.5.0" date="2027-03-01"/>'
                    '<release version="1.4.0" date="2026-12-15"/></releases></component>')
            f.flush()
            self.assertEqual(gen_manpage.release_date(f.name, "1.4.0"), "2026-12-15")
            with self.assertRaises(gen_manpage.HelpFormatError):
                gen_manpage.release_date(f.name, "1.4.1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
