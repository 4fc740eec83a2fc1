"""Tests for tools/docs/kelda_docs.py: the anchors of headings, the reading of the message
catalogues, the marks of the checked blocks and the faults the link check reports."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parents[2] / "tools" / "docs" / "kelda_docs.py"
sys.path.insert(0, str(TOOL.parent))
import kelda_docs  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class SlugTest(unittest.TestCase):
    def test_headings_get_the_anchors_of_mkdocs(self):
        for heading, anchor in [
            ("Value interpolation: accuracy and cost", "value-interpolation-accuracy-and-cost"),
            ("The `kelda-check` command", "the-kelda-check-command"),
            ("LinearSpace and constraints", "linearspace-and-constraints"),
            ("A first program in C++", "a-first-program-in-c"),
            ("Solving, tracing and saving in one call", "solving-tracing-and-saving-in-one-call"),
        ]:
            self.assertEqual(kelda_docs.slug(heading), anchor, heading)

    def test_a_repeated_heading_is_numbered(self):
        with tempfile.TemporaryDirectory() as work:
            page = os.path.join(work, "a.md")
            write(page, "# Page\n## Part\n```\n## not a heading\n```\n## Part\n")
            self.assertEqual(kelda_docs.anchors(page), {"page", "part", "part_1"})


class CatalogueTest(unittest.TestCase):
    def test_constants_comments_and_headings_are_read_in_order(self):
        with tempfile.TemporaryDirectory() as work:
            header = os.path.join(work, "Messages.h")
            write(header,
                  "// What the file is for.\n"
                  "#ifndef X\n"
                  "\n"
                  "// ------\n"
                  "// Limits.\n"
                  "\n"
                  "// The largest count.\n"
                  "constexpr unsigned int kMax = 7u;\n"
                  "// \"Cannot <do> it\"\n"
                  "constexpr const char* kCannot =\n"
                  "    \"Cannot \"\n"
                  "    \"do it.\";\n"
                  "// A helper, not a message.\n"
                  "constexpr bool helper() { return true; }\n"
                  "const char* const kLocal = \"local\";\n")
            self.assertEqual(list(kelda_docs.read_constants(header)), [
                ("heading", "Limits."),
                ("comment", "The largest count."),
                ("constant", "kMax", "limit", "7u"),
                ("comment", "\"Cannot <do> it\""),
                ("constant", "kCannot", "text", "Cannot do it."),
                ("constant", "kLocal", "text", "local"),
            ])

    def test_prose_is_escaped_for_markdown(self):
        self.assertEqual(kelda_docs.escape_prose("a <b> & c_d *e*"),
                         "a &lt;b&gt; &amp; c\\_d \\*e\\*")

    def test_the_page_shows_every_message_of_the_catalogues(self):
        page = kelda_docs.messages_page()
        names = [name for name, _ in kelda_docs.message_texts()]
        self.assertIn("kTooDeep", names)
        self.assertIn("kCompactNoNext", names)
        for name in names:
            self.assertIn("`%s`" % name, page)
        self.assertIn("`\"The model document nests elements more than 256 levels deep.\"`", page)


class BlockTest(unittest.TestCase):
    def test_marks_name_the_check_of_the_next_block(self):
        with tempfile.TemporaryDirectory() as work:
            page = os.path.join(work, "a.md")
            write(page, "text\n\n<!-- check: output first solution.tsv -->\n```\nrow\n```\n\n"
                        "```cpp\nint x;\n```\n")
            self.assertEqual(list(kelda_docs.blocks(page)), [
                (4, "output", ["first", "solution.tsv"], "", "row\n"),
                (8, None, [], "cpp", "int x;\n"),
            ])


class LinkTest(unittest.TestCase):
    def test_broken_links_and_anchors_are_reported(self):
        with tempfile.TemporaryDirectory() as work:
            docs = os.path.join(work, "docs")
            write(os.path.join(docs, "a.md"),
                  "# A\n[ok](b.md#b) [anchor](b.md#c) [missing](c.md) [pending](expressions.md)\n"
                  "[out](../README.md) [here](#a) [web](https://example.org) `[code](d.md)`\n"
                  "    [indented](e.md)\n")
            write(os.path.join(docs, "b.md"), "# B\n")
            readme = os.path.join(work, "README.md")
            write(readme, "[page](docs/a.md#a) [lost](docs/z.md) [gone](docs/b.md#x)\n"
                          "[root](README.md#top) [file](docs/b.md) [web](https://example.org)\n")
            faults = []
            kelda_docs.check_links(docs, faults, readme)
            self.assertEqual(faults, [
                "a.md:2: b.md has no heading #c",
                "a.md:2: c.md does not exist",
                "a.md:3: ../README.md leaves the pages of the site",
                "README.md:1: docs/z.md does not exist",
                "README.md:1: docs/b.md has no heading #x",
                "README.md:2: README.md has no heading #top",
            ])


if __name__ == "__main__":
    unittest.main()
