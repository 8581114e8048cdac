#!/usr/bin/env python3
"""Writes a manual page (man(7) with tbl tables) from one of our Markdown
documents, so that the installed page and docs/ say the same:

  md2man.py DOC.md OUT --name NAME --section N --source "PACKAGE VERSION"
            --manual "TITLE" --date YYYY-MM-DD [--see-also "PAGE(N)"]...

It knows the Markdown our documents use, and stops with the line of
anything else rather than print it wrong: a first-level title (the page's
NAME), "##" sections and "###" subsections, paragraphs, fenced code
blocks, "- " lists whose items may hold indented paragraphs, tables and
code, pipe tables, and inline code, **bold**, *emphasis* and [links](...).
"""

import argparse
import re
import sys


class MarkupError(Exception):
    def __init__(self, line_number, message):
        super().__init__(f"line {line_number}: {message}")


def escape(text):
    """Text as roff prints it: backslashes and hyphens as such (a hyphen
    stays the ASCII one, so that an option can be searched and copied)."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def guard_line_start(line):
    """A line that starts with a dot or an apostrophe is not a request."""
    return "\\&" + line if line[:1] in (".", "'") else line


def font(bold, italic):
    if bold and italic:
        return "\\f(BI"
    if bold:
        return "\\fB"
    if italic:
        return "\\fI"
    return "\\fR"


LINK = re.compile(r"\[([^\]]+)\]\(([^)\s]+)\)")


def inline(text, line_number=0):
    """Inline markup to roff: code and **bold** in bold, *emphasis* in
    italics, a link as its text (and an address of its own as <address>)."""
    out = []
    bold = italic = False
    i = 0
    while i < len(text):
        c = text[i]
        if c == "`":
            end = text.find("`", i + 1)
            if end < 0:
                raise MarkupError(line_number, "a ` that is not closed")
            out.append(font(True, italic) + escape(text[i + 1:end]) + font(bold, italic))
            i = end + 1
        elif text.startswith("**", i):
            bold = not bold
            out.append(font(bold, italic))
            i += 2
        elif c == "*" and (italic or (i + 1 < len(text) and not text[i + 1].isspace())):
            italic = not italic
            out.append(font(bold, italic))
            i += 1
        elif c == "[" and LINK.match(text, i):
            link = LINK.match(text, i)
            out.append(inline(link.group(1), line_number))
            address = link.group(2)
            if re.match(r"[a-z]+://", address):
                out.append(" <" + escape(address) + ">")
            i = link.end()
        else:
            out.append(escape(c))
            i += 1
    if bold or italic:
        raise MarkupError(line_number, "bold or emphasis that is not closed")
    return "".join(out)


def plain(text):
    """Heading text: the markup's characters dropped, as a quoted argument."""
    text = LINK.sub(r"\1", text).replace("`", "").replace("**", "")
    return '"' + escape(text).replace('"', '\\(dq') + '"'


def roff_lines(text, line_number):
    return [guard_line_start(line) for line in inline(text, line_number).split("\n")]


TABLE_ROW = re.compile(r"^\|.*\|$")
TABLE_RULE = re.compile(r"^\|(\s*:?-+:?\s*\|)+$")
FENCE = re.compile(r"^```[\w-]*$")
ITEM = re.compile(r"^- (.*)$")


def cells(row):
    return [cell.strip() for cell in row.strip()[1:-1].split("|")]


def table(rows, line_number):
    """A pipe table as tbl: the header in bold, every cell a text block so
    that long cells wrap, the last column taking what width is left."""
    header = cells(rows[0])
    body = [cells(row) for row in rows[2:]]
    for k, row in enumerate(body):
        if len(row) != len(header):
            raise MarkupError(line_number + 2 + k,
                              f"a table row of {len(row)} cells under {len(header)} columns")
    columns = len(header)
    out = [".TS", "allbox;",
           " ".join(["lb"] * columns),
           " ".join(["l"] * (columns - 1) + ["lx"]) + "."]

    def row_lines(row, first_line):
        parts = []
        for cell in row:
            parts.append("T{\n" + "\n".join(roff_lines(cell, first_line)) + "\nT}")
        return "\t".join(parts)

    out.append(row_lines(header, line_number))
    for k, row in enumerate(body):
        out.append(row_lines(row, line_number + 2 + k))
    out += [".TE", ".sp"]
    return out


def code_block(lines):
    return [".RS 4", ".nf"] + [guard_line_start(escape(line)) for line in lines] + [".fi", ".RE"]


def blocks(lines, first_number):
    """Roff for a run of block-level lines (numbered from first_number)."""
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        number = first_number + i
        if not line.strip():
            i += 1
        elif line.startswith("#"):
            raise MarkupError(number, "a heading inside a list item")
        elif FENCE.match(line):
            end = i + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            if end == len(lines):
                raise MarkupError(number, "a code block that is not closed")
            out += [".PP"] + code_block(lines[i + 1:end])
            i = end + 1
        elif TABLE_ROW.match(line):
            end = i
            while end < len(lines) and TABLE_ROW.match(lines[end]):
                end += 1
            if end - i < 2 or not TABLE_RULE.match(lines[i + 1]):
                raise MarkupError(number, "a table without its |---| line")
            out += [".PP"] + table(lines[i:end], number)
            i = end
        elif ITEM.match(line):
            end = i
            while end < len(lines) and ITEM.match(lines[end]):
                item, end = list_item(lines, end)
                out += render_item(item, first_number + end - len(item))
                # A blank line between items keeps the list going.
                while end < len(lines) and not lines[end].strip():
                    if end + 1 < len(lines) and ITEM.match(lines[end + 1]):
                        end += 1
                    else:
                        break
            i = end
        elif line.startswith(" "):
            raise MarkupError(number, "an indented line outside a list item")
        else:
            end = i
            while end < len(lines) and lines[end].strip() and not starts_block(lines[end]):
                end += 1
            out += [".PP"] + roff_lines("\n".join(lines[i:end]), number)
            i = end
    return out


def starts_block(line):
    return bool(line.startswith("#") or FENCE.match(line) or TABLE_ROW.match(line)
                or ITEM.match(line))


def list_item(lines, start):
    """One "- " item: its lines without the marker and the two blanks of
    indentation, and the index after it."""
    item = [ITEM.match(lines[start]).group(1)]
    end = start + 1
    while end < len(lines):
        line = lines[end]
        if line.startswith("  "):
            item.append(line[2:])
        elif not line.strip():
            # A blank line belongs to the item when indented text follows.
            if end + 1 < len(lines) and lines[end + 1].startswith("  "):
                item.append("")
            else:
                break
        elif item[-1] and not starts_block(line):
            item.append(line)  # a lazy continuation of the paragraph
        else:
            break
        end += 1
    return item, end


def render_item(item, number):
    first_end = 0
    while first_end < len(item) and item[first_end].strip() and (
            first_end == 0 or not starts_block(item[first_end])):
        first_end += 1
    out = [".IP \\(bu 2"] + roff_lines("\n".join(item[:first_end]), number)
    rest = blocks(item[first_end:], number + first_end)
    if rest:
        out += [".RS 2"] + rest + [".RE"]
    return out


def page(markdown, args):
    lines = markdown.split("\n")
    if not lines or not lines[0].startswith("# "):
        raise MarkupError(1, "the document does not start with its title (# ...)")
    title = lines[0][2:].strip()
    summary = LINK.sub(r"\1", title).replace("`", "")
    summary = summary[:1].lower() + summary[1:]
    out = [
        "'\\\" t",
        f'.TH {args.name.upper()} {args.section} "{args.date}" "{args.source}" "{args.manual}"',
        ".nh",  # no hyphens breaking options and addresses
        ".ad l",
        ".SH NAME",
        f"{escape(args.name)} \\- {escape(summary)}",
        ".SH DESCRIPTION",
    ]
    start = 1
    for i in range(1, len(lines) + 1):
        at_end = i == len(lines)
        if at_end or lines[i].startswith("## ") or lines[i].startswith("### "):
            out += blocks(lines[start:i], start + 1)
            if at_end:
                break
            heading = lines[i]
            if heading.startswith("## "):
                out.append(".SH " + plain(heading[3:].strip()).upper())
            else:
                out.append(".SS " + plain(heading[4:].strip()))
            start = i + 1
        elif lines[i].startswith("#"):
            raise MarkupError(i + 1, "a heading other than ## or ###")
    if args.see_also:
        out.append(".SH \"SEE ALSO\"")
        references = []
        for reference in args.see_also:
            match = re.match(r"^([\w.-]+)\((\w+)\)$", reference)
            if match:
                references.append(f".BR {escape(match.group(1))} ({match.group(2)})")
            else:
                references.append(escape(reference))
        out += [ref + ("," if k + 1 < len(references) else "")
                for k, ref in enumerate(references)]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("document")
    parser.add_argument("output")
    parser.add_argument("--name", required=True)
    parser.add_argument("--section", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--see-also", action="append", default=[])
    args = parser.parse_args()
    with open(args.document, encoding="utf-8") as f:
        markdown = f.read()
    try:
        text = page(markdown.rstrip("\n"), args)
    except MarkupError as error:
        print(f"{args.document}: {error}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
