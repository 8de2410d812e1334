#!/usr/bin/python3
"""docx_page_furniture.py IN.docx OUT.txt: the distinct texts of a Word document's section headers and footers
as python-docx sees them (each section's first-page, even-page and default header and footer that the section
defines itself; a section linked to the previous one adds nothing), one paragraph a line, page number fields'
results left out: they change from page to page. The reference for bench_docx_pages.sh."""
import sys

import docx
from docx.oxml.ns import qn

PAGE_FIELDS = {"PAGE", "NUMPAGES", "SECTIONPAGES", "PAGEREF"}


def is_page_field(instruction):
    words = instruction.split()
    return bool(words) and words[0].upper() in PAGE_FIELDS


def paragraph_text(paragraph):
    """python-docx's paragraph text, without the results of page number fields."""
    fields = []  # per open field: [instruction, in result]
    text = []
    for run in paragraph.runs:
        r = run._r
        for char in r.iter(qn("w:fldChar")):
            kind = char.get(qn("w:fldCharType"))
            if kind == "begin":
                fields.append(["", False])
            elif kind == "separate" and fields:
                fields[-1][1] = True
            elif kind == "end" and fields:
                fields.pop()
        for instruction in r.iter(qn("w:instrText")):
            if fields and not fields[-1][1]:
                fields[-1][0] += instruction.text or ""
        if any(result and is_page_field(code) for code, result in fields):
            continue
        # python-docx drops positional tabs (w:ptab), which part a header's columns: they count as tabs.
        text.append(run.text + "\t" * len(r.findall(qn("w:ptab"))))
    return "".join(text)


def main(source, target):
    document = docx.Document(source)
    texts = []
    for footers in (False, True):
        for section in document.sections:
            parts = ((section.first_page_footer, section.even_page_footer, section.footer) if footers else
                     (section.first_page_header, section.even_page_header, section.header))
            for part in parts:
                if part.is_linked_to_previous:
                    continue
                text = "\n".join(paragraph_text(p) for p in part.paragraphs).strip("\n")
                if text.strip() and text not in texts:
                    texts.append(text)
    with open(target, "w", encoding="utf-8") as out:
        out.write("\n".join(texts))


if __name__ == "__main__":
    main(*sys.argv[1:3])
