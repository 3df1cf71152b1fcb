#!/usr/bin/env python3
"""Checks the Debian packaging files without building a package.

    packaging/test_packaging.py build/korvel

- xboard's plugin files (packaging/debian/*.eng): the three lines that xboard
  reads when it starts (it skips a file without the last line's newline), a
  command that starts the installed program, entries that xboard does not
  take for one another, variant groups that the program announces, and the
  engine each command selects, asked of the program itself over the xboard
  protocol;
- the logo: a PNG named after the program, of a logo's size;
- the control file: the source and binary paragraphs with the fields a
  package needs, the libraries left to dpkg-shlibdeps, a description that
  Debian's tools accept;
- the changelog template: an entry dpkg-parsechangelog reads, signed by the
  control file's maintainer;
- the copyright file: machine-readable, with a copyright notice.

Exit status 0 when all hold; each fault is printed.
"""

import os
import re
import struct
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "debian")

# The plugin files' variant groups, and the xboard variant each stands for.
GROUPS = {"chess": "normal", "chess960": "fischerandom"}

# Each plugin file, and the engine its command must select: the value of
# the "Strong search" check option that the program announces.
PLUGINS = {"korvel.eng": "0", "korvel-strong.eng": "1"}

# The installed program, by name (on the users' PATH) or by its path.
PROGRAM = ("korvel", "/usr/games/korvel")



# The first line xboard requires of a plugin file: its format and version 0.0.
XBOARD_PLUGIN_HEADER = re.compile(r"plugin [a-z]+ 0\.0")

def xboard_entry(command):
    """The engine-list entry xboard makes of a plugin's command."""
    return f'"{command}"' if " " in command else command

faults = []


def fault(text):
    faults.append(text)


def features(program, words):
    """The program's feature lines after `xboard` and `protover 2`."""
    run = subprocess.run([program] + words, input="xboard\nprotover 2\nquit\n",
                         capture_output=True, text=True, timeout=30)
    return [line for line in run.stdout.splitlines() if line.startswith("feature ")]


def check_plugins(program):
    found = sorted(name for name in os.listdir(HERE) if name.endswith(".eng"))
    if found != sorted(PLUGINS):
        fault(f"plugin files {found}, expected {sorted(PLUGINS)}")
    commands = []
    for name in found:
        with open(os.path.join(HERE, name), "rb") as f:
            data = f.read()
        text = data.decode("ascii", "replace")
        lines = text.split("\n")
        if not text.endswith("\n") or len(lines) != 4:
            fault(f"{name}: needs exactly three lines, each ended by a newline")
            continue
        magic, command, groups = lines[:3]
        if not XBOARD_PLUGIN_HEADER.fullmatch(magic):
            fault(f"{name}: first line {magic!r}, not xboard's plugin header")
        words = command.split()
        if not words or words[0] not in PROGRAM or command != " ".join(words):
            fault(f"{name}: command {command!r} must start the installed korvel, single-spaced")
            continue
        if any(c in command for c in "\"';"):
            fault(f"{name}: command {command!r} holds a quote or ';', which xboard reads itself")
        commands.append(command)
        listed = groups.split(",")
        if not groups or any(g not in GROUPS for g in listed) or len(set(listed)) != len(listed):
            fault(f"{name}: variant groups {groups!r}, expected some of {sorted(GROUPS)}")
            continue
        lines = features(program, words[1:])
        variants = next((re.search(r'variants="([^"]*)"', l).group(1) for l in lines
                         if l.startswith("feature variants=")), "")
        for g in listed:
            if GROUPS[g] not in variants.split(","):
                fault(f"{name}: lists {g}, but `{command}` announces variants={variants!r}")
        strong = next((re.search(r"-check (\d)", l).group(1) for l in lines
                       if '"Strong search -check' in l), None)
        if name in PLUGINS and strong != PLUGINS[name]:
            fault(f"{name}: `{command}` announces Strong search {strong}, expected {PLUGINS[name]}")
    return commands


def check_entries(commands):
    """xboard skips a plugin whose entry is found anywhere in its engine list
    already (a plain substring search), and reads the folder in no fixed
    order: `korvel` beside `"korvel strong"` would be lost whenever the
    strong one came first. No entry may lie inside another."""
    entries = [xboard_entry(c) for c in commands]
    for i, a in enumerate(entries):
        for j, b in enumerate(entries):
            if i != j and a in b:
                fault(f"xboard takes {a} for a duplicate of {b}: one of the two engines would be missing")


def check_logo():
    path = os.path.join(HERE, "korvel.png")
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        fault("korvel.png is no PNG")
        return
    width, height = struct.unpack(">II", head[16:24])
    if not (32 <= width <= 200 and 16 <= height <= 100):
        fault(f"korvel.png is {width}x{height}: xboard shows logos of about 100x50")


def paragraphs(text):
    """deb822 paragraphs as lists of (field, value lines)."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields = []
        for line in block.split("\n"):
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t"):
                if not fields:
                    fault(f"control: continuation line {line!r} before any field")
                    continue
                fields[-1][1].append(line)
            else:
                m = re.match(r"([A-Za-z0-9][A-Za-z0-9-]*):(.*)$", line)
                if not m:
                    fault(f"control: line {line!r} is neither a field nor a continuation")
                    continue
                fields.append((m.group(1), [m.group(2).strip()]))
        result.append(fields)
    return result


def check_control():
    with open(os.path.join(HERE, "control")) as f:
        text = f.read()
    paras = paragraphs(text)
    if len(paras) != 2:
        fault(f"control: {len(paras)} paragraphs, expected the source's and the binary's")
        return None
    before = len(faults)
    source, binary = (dict((k, v) for k, v in p) for p in paras)
    for p in paras:
        names = [k.lower() for k, _ in p]
        if len(set(names)) != len(names):
            fault(f"control: a field is given twice in {names}")
    for field in ("Source", "Section", "Priority", "Maintainer", "Standards-Version"):
        if field not in source:
            fault(f"control: the source paragraph lacks {field}")
    for field in ("Package", "Architecture", "Depends", "Description"):
        if field not in binary:
            fault(f"control: the binary paragraph lacks {field}")
    if len(faults) > before:
        return None
    if source["Source"][0] != "korvel" or binary["Package"][0] != "korvel":
        fault("control: the source and the package are named korvel")
    if source["Section"][0] != "games":
        fault(f"control: Section {source['Section'][0]}, expected games")
    if binary["Architecture"][0] != "any":
        fault("control: Architecture must be any (the program is compiled)")
    if "${shlibs:Depends}" not in binary["Depends"][0]:
        fault("control: Depends must take the libraries from ${shlibs:Depends}")
    if not re.fullmatch(r"[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>", source["Maintainer"][0]):
        fault(f"control: Maintainer {source['Maintainer'][0]!r} is not 'Name <address>'")
    synopsis, *body = binary["Description"]
    if not synopsis or len(synopsis) > 80 or synopsis.endswith(".") or \
            synopsis.lower().startswith("korvel"):
        fault(f"control: the synopsis {synopsis!r} needs at most 80 characters, "
              "no final full stop and not the package's name first")
    if not body:
        fault("control: the description has no long text")
    for line in body:
        if not line.startswith(" ") or line.strip() == "" or len(line) > 80:
            fault(f"control: description line {line!r}: one leading space, at most 80 "
                  "columns, ' .' for an empty line")
    return source["Maintainer"][0]


def check_changelog(maintainer):
    with open(os.path.join(HERE, "changelog.in")) as f:
        lines = f.read().split("\n")
    if not re.fullmatch(r"korvel \(@VERSION@\) [a-z-]+; urgency=(low|medium|high|emergency|critical)",
                        lines[0]):
        fault(f"changelog.in: first line {lines[0]!r}")
    trailer = [l for l in lines if l.startswith(" -- ")]
    if len(trailer) != 1 or maintainer and trailer[0] != f" -- {maintainer}  @DATE@":
        fault(f"changelog.in: the entry must end ' -- {maintainer}  @DATE@'")
    if not any(l.startswith("  * ") for l in lines):
        fault("changelog.in: the entry has no change ('  * ...')")


def check_copyright():
    with open(os.path.join(HERE, "copyright")) as f:
        text = f.read()
    if not text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"):
        fault("copyright: not in the machine-readable format")
    if not re.search(r"^(Files: \*)$", text, re.M) or \
            not re.search(r"^Copyright: \d{4}(-\d{4})? \S", text, re.M) or \
            not re.search(r"^License: \S", text, re.M):
        fault("copyright: needs a 'Files: *' paragraph with a dated Copyright and a License")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    check_entries(check_plugins(sys.argv[1]))
    check_logo()
    maintainer = check_control()
    check_changelog(maintainer)
    check_copyright()
    for text in faults:
        print(text)
    print(f"packaging: {len(faults)} fault(s)")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
