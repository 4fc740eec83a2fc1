"""The documentation of kelda: the generated messages page, the staged site and its checks.

    kelda_docs.py messages OUT.md          write the catalogue of messages from the sources
    kelda_docs.py stage DIR                copy docs/ into DIR/docs with the messages page and
                                           write DIR/mkdocs.yml for building the site there
    kelda_docs.py snippets DIR             write the checked C++ blocks of the pages into
                                           DIR/snippets.cpp and the files they read into DIR/files
    kelda_docs.py check DIR [--program P] [--pythonpath D]
                                           stage into DIR, check every relative link and anchor,
                                           the excerpts and the XML, run the C++ blocks compiled
                                           into P and compare the outputs the pages show, run the
                                           Python blocks with the package found in D (else only
                                           compile them), and build the site with mkdocs --strict
                                           when mkdocs is installed

A block is checked when the line before its fence is one of these comments:

    <!-- check: program NAME -->      a whole C++ program; its main runs as NAME
    <!-- check: statements NAME -->   C++ statements, compiled and run as the body of NAME
    <!-- check: declarations -->      C++ declarations, compiled only
    <!-- check: file NAME PATH -->    a file that the program NAME reads, written as PATH
    <!-- check: output NAME PATH -->  the first lines of PATH after the program NAME ran
    <!-- check: python -->            Python source that must compile, and run when the
                                      package is given
    <!-- check: excerpt PATH -->      lines that stand, in this order, in the file PATH
    <!-- check: xml -->               an XML document or fragment that must be well-formed

Exits with 1 and a line per fault when a check fails.
"""

import os
import re
import shutil
import subprocess
import sys
import unicodedata
import xml.dom.minidom

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCS = os.path.join(ROOT, "docs")
# The README of the repository's root, which links into docs/ and whose blocks are checked as the
# pages' are.
README = os.path.join(ROOT, "README.md")
# Pages that another change writes: a link to one of them may stand before the page exists.
PENDING_PAGES = {"expressions.md"}

# ---------------------------------------------------------------------------------------------
# The messages page.

# The files of the catalogue, with the heading of their part of the page.
CATALOGUES = [
    ("src/util/Messages.h", "The library's catalogue"),
    ("python/src/BindingMessages.h", "The Python module"),
]
# The folders whose units keep a few messages of their own, beside the code that throws them.
UNIT_FOLDERS = ["src", "mpi/src", "mpi/include", "tools/kelda-check", "python/src"]

CONSTANT = re.compile(
    r"^\s*(?:static\s+)?(?:constexpr\s+)?(?:const\s+)?(char\s*\*|char\s*\*\s*const|int|double|"
    r"unsigned\s+int|long\s+long)\s*(?:const\s+)?(k[A-Za-z0-9_]+)\s*=\s*(.*)$")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def escape_prose(text):
    """Escapes the characters that Markdown would read as markup in a comment's text."""
    out = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return re.sub(r"([\\`*_\[\]|])", r"\\\1", out)


def read_constants(path):
    """Yields ("heading", text), ("comment", text) and ("constant", name, kind, value) items of
    one header or source file, in file order."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    comment, after_rule = [], False
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if line.startswith("// ----"):
            after_rule, comment = True, []
            continue
        if line.startswith("//"):
            comment.append(line[2:].strip())
            continue
        match = CONSTANT.match(lines[i - 1])
        if match:
            kind, name, rest = match.group(1), match.group(2), match.group(3)
            while not rest.rstrip().endswith(";") and i < len(lines):
                rest += " " + lines[i].strip()
                i += 1
            if "char" in kind:
                pieces = STRING.findall(rest)
                if pieces:
                    if comment:
                        yield ("comment", " ".join(comment))
                    yield ("constant", name, "text", "".join(pieces))
            else:
                if comment:
                    yield ("comment", " ".join(comment))
                yield ("constant", name, "limit", rest.rstrip(";").strip())
            comment, after_rule = [], False
            continue
        if comment and line == "":
            # A comment that stands alone names the part of the file below it; the first one
            # says what the file is for.
            yield ("heading" if after_rule else "comment", " ".join(comment))
        comment, after_rule = [], False


def render_items(items, out, level):
    for item in items:
        if item[0] == "heading":
            out.append("")
            out.append("#" * level + " " + escape_prose(item[1].rstrip(".")))
            out.append("")
        elif item[0] == "comment":
            out.append("")
            out.append(escape_prose(item[1]))
            out.append("")
        elif item[2] == "text":
            out.append("- `%s`: `\"%s\"`" % (item[1], item[3].replace("`", "'")))
        else:
            out.append("- `%s` = `%s`" % (item[1], item[3]))


def unit_files():
    catalogue = {os.path.normpath(path) for path, _ in CATALOGUES}
    for folder in UNIT_FOLDERS:
        base = os.path.join(ROOT, folder)
        for here, _, names in sorted(os.walk(base)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(here, name), ROOT)
                if os.path.normpath(path) not in catalogue:
                    yield path


def messages_page():
    """The text of docs/messages.md, made from the sources as they are now."""
    out = [
        "# Messages",
        "",
        "<!-- Generated by tools/docs/kelda_docs.py from the sources; do not edit. -->",
        "",
        "Every fixed text that kelda throws, warns or prints and that the code names as a",
        "constant, as the code holds it, with the comment that stands above it. A text in pieces is",
        "one part of a message that the code puts together with values; the comment above",
        "the pieces shows the whole message, with the values in angle brackets. `\\n` is a",
        "line end. What each refusal means and what to do about it is told in",
        "[What the refusals mean](refusals.md).",
    ]
    for path, heading in CATALOGUES:
        out += ["", "## " + heading, "", "From `%s`." % path]
        render_items(list(read_constants(os.path.join(ROOT, path))), out, 3)
    out += ["", "## Messages kept beside their unit", "",
            "A few units keep the texts that only they throw."]
    for path in unit_files():
        items = [item for item in read_constants(os.path.join(ROOT, path))
                 if item[0] != "constant" or item[2] == "text"]
        items = [item for n, item in enumerate(items)
                 if item[0] == "constant" or (n + 1 < len(items) and items[n + 1][0] == "constant")]
        if not any(item[0] == "constant" for item in items):
            continue
        out += ["", "### " + escape_prose(path), ""]
        render_items([item for item in items if item[0] != "heading"], out, 4)
    text = "\n".join(out) + "\n"
    return re.sub(r"\n{3,}", "\n\n", text)


def message_texts():
    """Every whole text constant of the catalogues, to check that the page shows each."""
    for path, _ in CATALOGUES:
        for item in read_constants(os.path.join(ROOT, path)):
            if item[0] == "constant" and item[2] == "text":
                yield item[1], item[3]


# ---------------------------------------------------------------------------------------------
# The staged site.

def stage(directory):
    """Copies the pages into directory/docs, writes the messages page beside them and a mkdocs
    configuration whose docs_dir is that copy; returns the folder of the copy."""
    pages = os.path.join(directory, "docs")
    if os.path.isdir(pages):
        shutil.rmtree(pages)
    shutil.copytree(DOCS, pages, ignore=shutil.ignore_patterns("CMakeLists.txt"))
    with open(os.path.join(pages, "messages.md"), "w", encoding="utf-8") as f:
        f.write(messages_page())
    with open(os.path.join(ROOT, "mkdocs.yml"), encoding="utf-8") as f:
        config = f.read()
    config = re.sub(r"(?m)^docs_dir:.*$", "docs_dir: " + pages, config)
    config = re.sub(r"(?m)^site_dir:.*$", "site_dir: " + os.path.join(directory, "site"), config)
    with open(os.path.join(directory, "mkdocs.yml"), "w", encoding="utf-8") as f:
        f.write(config)
    return pages


# ---------------------------------------------------------------------------------------------
# Pages, headings and blocks.

MARK = re.compile(r"^<!-- check: (\w+)((?: \S+)*) -->$")
FENCE = re.compile(r"^(\s*)(```+)(\w*)\s*$")


def blocks(path):
    """Yields (line, mark, arguments, language, text) for every fenced block of a page; mark is
    None for a block without a check comment."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        start, indent = i, len(fence.group(1))
        mark = MARK.match(lines[i - 1].strip()) if i > 0 else None
        i += 1
        body = []
        while i < len(lines) and not lines[i].strip().startswith(fence.group(2)):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        i += 1
        yield (start + 1, mark.group(1) if mark else None,
               mark.group(2).split() if mark else [], fence.group(3), "\n".join(body) + "\n")


def slug(heading):
    """The anchor that mkdocs gives a heading (Python-Markdown's toc)."""
    text = re.sub(r"`|\*\*|\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode("ascii")
    text = re.sub(r"[^\w\s-]", "", text).strip().lower()
    return re.sub(r"[-\s]+", "-", text)


def anchors(path):
    found, in_fence = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                in_fence = not in_fence
            elif not in_fence and re.match(r"^#{1,6} ", line):
                base = slug(line.lstrip("#").strip())
                name, n = base, 1
                while name in found:
                    name = "%s_%d" % (base, n)
                    n += 1
                found.add(name)
    return found


LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")


def links(path):
    """Yields (line, target) for every Markdown link outside code."""
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            # Fenced and indented code holds no links.
            if in_fence or line.startswith(("    ", "\t")):
                continue
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                yield number, target


def check_links(pages, faults, readme=None):
    """Checks every relative link and anchor of the staged pages and of the README (by default
    the repository's), whose links into docs/ are checked against the staged pages."""
    readme = readme or README
    sources = [os.path.join(pages, name) for name in sorted(os.listdir(pages))
               if name.endswith(".md")]
    sources.append(readme)
    for source in sources:
        shown = os.path.relpath(source, pages) if source != readme else "README.md"
        for number, target in links(source):
            if re.match(r"^[a-z]+:", target):
                continue
            page, _, anchor = target.partition("#")
            if source == readme and page.startswith("docs/"):
                resolved = os.path.join(pages, page[len("docs/"):])
            elif source == readme:
                resolved = os.path.join(os.path.dirname(readme), page) if page else source
            elif page:
                resolved = os.path.normpath(os.path.join(os.path.dirname(source), page))
            else:
                resolved = source
            if source != readme and os.path.dirname(os.path.abspath(resolved)) != pages:
                faults.append("%s:%d: %s leaves the pages of the site" % (shown, number, target))
                continue
            if not os.path.exists(resolved):
                if os.path.basename(resolved) not in PENDING_PAGES:
                    faults.append("%s:%d: %s does not exist" % (shown, number, target))
                continue
            if anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                faults.append("%s:%d: %s has no heading #%s" % (shown, number, page or shown,
                                                                anchor))


# ---------------------------------------------------------------------------------------------
# The C++ blocks.

def page_blocks():
    """Yields (page, block) for every block of the pages and of the README."""
    for name in sorted(os.listdir(DOCS)):
        if name.endswith(".md"):
            for block in blocks(os.path.join(DOCS, name)):
                yield name, block
    for block in blocks(README):
        yield "README.md", block


def snippets(directory):
    """Writes the checked C++ blocks into directory/snippets.cpp, and the files the programs read
    into directory/files/NAME/PATH."""
    includes, bodies, programs = set(), [], []
    for page, (line, mark, args, _, text) in page_blocks():
        where = "// %s, line %d\n" % (page, line)
        if mark in ("program", "declarations", "statements"):
            kept = []
            for source in text.split("\n"):
                if source.startswith("#include"):
                    includes.add(source)
                else:
                    kept.append(source)
            code = "\n".join(kept)
        if mark == "program":
            name = args[0]
            code = re.sub(r"\bint main\(\)", "int main_()", code)
            bodies.append("%snamespace %s {\n%s\n}  // namespace %s\n" % (where, name, code, name))
            programs.append(name)
        elif mark == "declarations":
            bodies.append("%snamespace {\n%s\n}  // namespace\n" % (where, code))
        elif mark == "statements":
            name = args[0]
            bodies.append("%snamespace %s {\nint main_() {\n%s\nreturn 0;\n}\n}  // namespace %s\n"
                          % (where, name, code, name))
            programs.append(name)
        elif mark == "file":
            target = os.path.join(directory, "files", args[0], args[1])
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)
    table = "".join('    {"%s", %s::main_},\n' % (name, name) for name in programs)
    source = (
        "// The checked C++ blocks of docs/, written by tools/docs/kelda_docs.py; do not edit.\n"
        + "".join(sorted(includes | {"#include <cstring>", "#include <kelda.h>"}))
        .replace("#include", "\n#include").lstrip("\n") + "\n\n"
        + "\n".join(bodies)
        + "\n// Runs the program named by the first argument.\n"
        "int main(int argc, char** argv) {\n"
        "  struct Program { const char* name; int (*run)(); };\n"
        "  const Program programs[] = {\n" + table + "    {nullptr, nullptr}};\n"
        "  for (const Program* p = programs; argc == 2 && p->name != nullptr; ++p) {\n"
        "    if (std::strcmp(p->name, argv[1]) == 0) return p->run();\n"
        "  }\n"
        "  return 2;\n"
        "}\n")
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, "snippets.cpp")
    old = open(target, encoding="utf-8").read() if os.path.exists(target) else None
    if old != source:
        with open(target, "w", encoding="utf-8") as f:
            f.write(source)
    return programs


def check_blocks(directory, program, pythonpath, faults):
    """Runs the programs of the pages, compares the outputs they show and checks the Python
    blocks, the excerpts and the XML."""
    programs = snippets(directory) if program else []
    ran = set()
    for name in programs:
        work = os.path.join(directory, "files", name)
        os.makedirs(work, exist_ok=True)
        result = subprocess.run([program, name], cwd=work, capture_output=True, text=True)
        if result.returncode != 0:
            faults.append("the program %s of the pages failed (%d): %s"
                          % (name, result.returncode, result.stderr.strip()))
        else:
            ran.add(name)
    for page, (line, mark, args, _, text) in page_blocks():
        where = "%s:%d" % (page, line)
        if mark == "output" and program:
            if args[0] not in ran:
                continue
            path = os.path.join(directory, "files", args[0], args[1])
            with open(path, encoding="utf-8") as f:
                written = f.read()
            if not written.startswith(text):
                faults.append("%s: %s does not begin with the lines shown" % (where, args[1]))
        elif mark == "python":
            try:
                compile(text, where, "exec")
            except SyntaxError as error:
                faults.append("%s: %s" % (where, error))
                continue
            if pythonpath:
                work = os.path.join(directory, "files", "python-%s-%d" % (page[:-3], line))
                os.makedirs(work, exist_ok=True)
                environment = dict(os.environ, PYTHONPATH=pythonpath)
                result = subprocess.run([sys.executable, "-c", text], cwd=work, env=environment,
                                        capture_output=True, text=True)
                if result.returncode != 0:
                    faults.append("%s: the Python block failed: %s" % (where,
                                                                     result.stderr.strip()))
        elif mark == "excerpt":
            with open(os.path.join(ROOT, args[0]), encoding="utf-8") as f:
                held = [line.strip() for line in f]
            position = 0
            for wanted in (line.strip() for line in text.split("\n") if line.strip()):
                try:
                    position = held.index(wanted, position) + 1
                except ValueError:
                    faults.append("%s: %s holds no line %r here" % (where, args[0], wanted))
                    break
        elif mark == "xml":
            try:
                xml.dom.minidom.parseString("<fragment>%s</fragment>" % re.sub(
                    r"<\?xml[^>]*\?>", "", text))
            except Exception as error:  # noqa: BLE001 - any parse fault is the finding
                faults.append("%s: not well-formed XML: %s" % (where, error))


def check_messages(pages, faults):
    with open(os.path.join(pages, "messages.md"), encoding="utf-8") as f:
        page = f.read()
    for name, _ in message_texts():
        if "`%s`" % name not in page:
            faults.append("messages.md: %s is missing" % name)


def build_site(directory, faults):
    mkdocs = shutil.which("mkdocs")
    if mkdocs is None:
        print("mkdocs is not installed: the site is not built")
        return
    result = subprocess.run([mkdocs, "build", "--strict", "-f",
                             os.path.join(directory, "mkdocs.yml")],
                            capture_output=True, text=True)
    if result.returncode != 0:
        faults.append("mkdocs build --strict failed:\n" + result.stdout + result.stderr)


def main(argv):
    if len(argv) >= 3 and argv[1] == "messages":
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(messages_page())
        return 0
    if len(argv) == 3 and argv[1] == "stage":
        stage(os.path.abspath(argv[2]))
        return 0
    if len(argv) == 3 and argv[1] == "snippets":
        snippets(os.path.abspath(argv[2]))
        return 0
    if len(argv) >= 3 and argv[1] == "check":
        directory = os.path.abspath(argv[2])
        options = dict(zip(argv[3::2], argv[4::2]))
        program = options.get("--program") or None
        program = os.path.abspath(program) if program else None
        pythonpath = options.get("--pythonpath") or None
        pythonpath = os.path.abspath(pythonpath) if pythonpath else None
        faults = []
        pages = stage(directory)
        check_links(pages, faults)
        check_messages(pages, faults)
        check_blocks(directory, program, pythonpath, faults)
        build_site(directory, faults)
        for fault in faults:
            print(fault)
        print("%d fault(s)" % len(faults))
        return 1 if faults else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
