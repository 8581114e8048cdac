#!/usr/bin/env python3
"""The manual pages as a reader meets them, rendered by groff:

  manual_pages_test.py SOURCE_DIR PAGES_DIR QX740CTL

- md2man.py turns our Markdown into roff that prints what the document
  says, and refuses markup it does not know, naming the line;
- qx740-profile(5), made from docs/apply-profile.md, holds every section,
  table and example of the document;
- qx740ctl(1) has EXIT STATUS (the codes of the program's own help),
  ENVIRONMENT and FILES;
- no document or page shows a secret given on a command line, where the
  shell would keep it in its history.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE, PAGES, QX740CTL = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
MD2MAN = os.path.join(SOURCE, "packaging", "md2man.py")
SECRET_ON_COMMAND_LINE = re.compile(r"\b(QX740_WIFI_PASSWORD|QX740_APP_KEY|PGPASSWORD)=[^\s)`]")


def render(roff, width=78):
    """The page as man prints it on an 80-column terminal, and groff's
    warnings (but the ones about spacing a justified line)."""
    result = subprocess.run(
        ["groff", "-t", "-man", "-Tutf8", "-ww", f"-rLL={width}n", "-P-cbou"],
        input=roff, capture_output=True, text=True, check=True)
    warnings = [line for line in result.stderr.splitlines()
                if "cannot adjust line" not in line and "can't break line" not in line]
    return result.stdout, warnings


def page(name):
    with gzip.open(os.path.join(PAGES, name), "rt", encoding="utf-8") as f:
        return f.read()


def convert(markdown):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "doc.md")
        out = os.path.join(folder, "doc.5")
        with open(source, "w", encoding="utf-8") as f:
            f.write(markdown)
        result = subprocess.run(
            [sys.executable, MD2MAN, source, out, "--name", "demo", "--section", "5",
             "--source", "demo 1.0", "--manual", "File Formats", "--date", "2026-01-01",
             "--see-also", "qx740ctl(1)"],
            capture_output=True, text=True)
        if result.returncode != 0:
            return result.returncode, "", result.stderr
        with open(out, encoding="utf-8") as f:
            return 0, f.read(), result.stderr


def words(text):
    """Text with its runs of blanks (justification, line ends) as one."""
    return " ".join(text.split())


def sections(rendered):
    return [line for line in rendered.splitlines() if re.match(r"^[A-Z][A-Z -]+$", line)]


class ConverterTest(unittest.TestCase):
    def rendered(self, markdown):
        code, roff, errors = convert(markdown)
        self.assertEqual(code, 0, errors)
        text, warnings = render(roff)
        self.assertEqual(warnings, [])
        return text

    def test_prints_what_the_document_says(self):
        cases = [
            # (what, markdown body, texts the page must show)
            ("a line that starts like a request",
             "The value\n.hidden stays, and\n'quoted' too.\n",
             ["The value .hidden stays, and 'quoted' too."]),
            ("backslashes and hyphens as typed",
             "Write `\\n` where a line breaks; `--values FILE`.\n",
             ["Write \\n where a line breaks; --values FILE."]),
            ("a code block, its dots and backslashes kept",
             "```ini\n.start = 1\nurl = a\\nb\n```\n",
             [".start = 1", "url = a\\nb"]),
            ("bold, emphasis and a link's text",
             "**what is left out** is *left alone*; see [Several stations](#several-stations).\n",
             ["what is left out is left alone; see Several stations."]),
            ("a list item holding a table and a paragraph",
             "- Columns:\n\n  | column | replaces |\n  |---|---|\n  | `wifi_ip` | that `[wifi]` "
             "address |\n\n  An unknown column is a problem.\n- Second item.\n",
             ["• Columns:", "wifi_ip", "that [wifi] address", "An unknown column is a problem.",
              "• Second item."]),
        ]
        for what, body, expected in cases:
            with self.subTest(what):
                text = self.rendered("# Demo of `things`\n\n" + body)
                for shown in expected:
                    self.assertIn(shown, words(text))

    def test_an_item_s_paragraphs_stand_under_its_text(self):
        text = self.rendered("# T\n\nBefore.\n\n- First line of the item.\n\n  Its second paragraph.\n"
                             "\nAfter the list.\n")
        indent = {line.strip(): len(line) - len(line.lstrip()) for line in text.splitlines()}
        self.assertEqual(indent["After the list."], indent["Before."])
        self.assertEqual(indent["Its second paragraph."], indent["Before."] + 2)
        self.assertEqual(indent["• First line of the item."], indent["Before."])

    def test_title_sections_and_see_also(self):
        text = self.rendered("# Batch profiles for `qx740ctl apply`\n\nIntro.\n\n## The profile\n\n"
                             "Text.\n\n### `[wired]`: the wired network\n\nMore.\n")
        self.assertIn("demo - batch profiles for qx740ctl apply", words(text))
        self.assertEqual(sections(text), ["NAME", "DESCRIPTION", "THE PROFILE", "SEE ALSO"])
        self.assertIn("[wired]: the wired network", text)
        self.assertIn("qx740ctl(1)", text)

    def test_refuses_markup_it_does_not_know(self):
        cases = [
            ("no title", "Text.\n", "line 1"),
            ("a fourth-level heading", "# T\n\n#### Deep\n", "line 3"),
            ("a code block not closed", "# T\n\n```\ncode\n", "line 3"),
            ("a table row of too many cells", "# T\n\n| a | b |\n|---|---|\n| 1 | 2 | 3 |\n",
             "line 5"),
            ("a table without its rule", "# T\n\n| a | b |\n| 1 | 2 |\n", "line 3"),
            ("code not closed", "# T\n\nSee `this.\n", "line 3"),
            ("bold not closed", "# T\n\nOne.\n\nSee **this.\n", "line 5"),
            ("an indented line outside a list", "# T\n\n    indented\n", "line 3"),
        ]
        for what, markdown, where in cases:
            with self.subTest(what):
                code, _, errors = convert(markdown)
                self.assertEqual(code, 1)
                self.assertIn(where, errors)


def document():
    with open(os.path.join(SOURCE, "docs", "apply-profile.md"), encoding="utf-8") as f:
        return f.read()


class ProfilePageTest(unittest.TestCase):
    def setUp(self):
        self.text, self.warnings = render(page("qx740-profile.5.gz"))

    def test_renders_cleanly(self):
        self.assertEqual(self.warnings, [])
        self.assertIn("qx740-profile - batch profiles for qx740ctl apply", words(self.text))

    def test_holds_every_heading_table_and_example(self):
        doc = document()
        # Wide enough that no table cell wraps.
        shown = words(render(page("qx740-profile.5.gz"), width=400)[0])
        for heading in re.findall(r"^(##+) (.*)$", doc, re.M):
            title = heading[1].replace("`", "")
            with self.subTest(heading=title):
                wanted = title.upper() if heading[0] == "##" else title
                self.assertTrue(wanted in self.text, wanted)
        for row in re.findall(r"^ *\| ([^|]+) \|", doc, re.M):
            cell = re.sub(r"[`*]", "", row).strip()
            if set(cell) <= set("-"):
                continue  # the rule under the header
            with self.subTest(row=cell):
                self.assertTrue(cell in shown, cell)
        for block in re.findall(r"^```[\w]*\n(.*?)^```", doc, re.M | re.S):
            for line in block.splitlines():
                if line.strip():
                    with self.subTest(line=line):
                        self.assertTrue(words(line) in shown, line)

    def test_points_to_the_command(self):
        self.assertIn("SEE ALSO", sections(self.text))
        self.assertIn("qx740ctl(1)", self.text)


class CommandPageTest(unittest.TestCase):
    def setUp(self):
        self.text, _ = render(page("qx740ctl.1.gz"))

    def section(self, name):
        # Up to the next heading or the page's foot, the next line at column 0.
        match = re.search(r"^" + name + r"\n(.*?)(?=^\S)", self.text, re.M | re.S)
        self.assertIsNotNone(match, f"no section {name}")
        return match.group(1)

    def test_exit_status_lists_the_help_s_codes(self):
        help_text = subprocess.run([QX740CTL, "--help"], capture_output=True, text=True).stdout
        block = help_text[help_text.index("Exit codes:"):].split("\n\n")[0]
        codes = re.findall(r"^\s+(\d+)\s", block, re.M)
        self.assertGreater(len(codes), 3)
        shown = re.findall(r"^       (\d+)\s", self.section("EXIT STATUS"), re.M)
        self.assertEqual(shown, codes)
        self.assertNotIn("Exit codes:", self.section("OPTIONS"))

    def test_environment_and_files(self):
        environment = self.section("ENVIRONMENT")
        for variable in ("QX740_WIFI_PASSWORD", "QX740_APP_KEY", "XDG_RUNTIME_DIR"):
            self.assertRegex(environment, r"(?m)^       " + variable)
        self.assertIn("read -rs", words(environment))
        files = self.section("FILES")
        for path in ("/usr/lib/udev/rules.d/60-qx740.rules",
                     "/usr/share/doc/qx740-config/apply-profile.md.gz"):
            self.assertIn(path, files)
        self.assertIn("qx740-profile(5)", self.section("SEE ALSO"))


class NoSecretOnCommandLineTest(unittest.TestCase):
    def test_documents_code_blocks(self):
        for name in ["README.md"] + [os.path.join("docs", f)
                                     for f in sorted(os.listdir(os.path.join(SOURCE, "docs")))
                                     if f.endswith(".md")]:
            with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
                text = f.read()
            for block in re.findall(r"^ *```[\w]*\n(.*?)^ *```", text, re.M | re.S):
                for line in block.splitlines():
                    with self.subTest(file=name, line=line):
                        self.assertIsNone(SECRET_ON_COMMAND_LINE.search(line))

    def test_manual_pages(self):
        for name in sorted(os.listdir(PAGES)):
            if name.endswith((".1.gz", ".5.gz")):
                text, _ = render(page(name))
                with self.subTest(page=name):
                    self.assertIsNone(SECRET_ON_COMMAND_LINE.search(text))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
