#!/usr/bin/python3
"""Writes small seed inputs for the fuzz targets: make_seeds.py OUTDIR -> OUTDIR/fuzz_docx, fuzz_doc,
fuzz_pdf, fuzz_rtf, fuzz_odt, fuzz_pptx, fuzz_epub, fuzz_naturalorder. Every seed is made here from text, so
the repository holds no third-party documents; the seeds of the formats the shared corpus holds add, at run
time, its files (PLAINSMITH_SHARED, default ../shared) when it is there: a binary format has no text to make
seeds from, and real files reach further into a reader than made ones.
Most DOCX seeds are stored uncompressed, so the fuzzer's mutations land in the XML rather than in
deflate data."""
import io
import os
import shutil
import struct
import sys
import zipfile
import zlib

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
WPS = 'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"'
V = 'xmlns:v="urn:schemas-microsoft-com:vml"'
M = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml"


def p(text):
    return f"<w:p><w:r><w:t xml:space=\"preserve\">{text}</w:t></w:r></w:p>"


def document(body, ns=W):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f"<w:document {ns} {R} {MC} {WPS} {V} {M}><w:body>{body}</w:body></w:document>")


def content_types(extra=()):
    overrides = "".join(f'<Override PartName="/word/{name}.xml" ContentType="{MAIN}.{name}+xml"/>' for name in extra)
    return ('<?xml version="1.0" encoding="UTF-8"?><Types '
            'xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/word/document.xml" ContentType="{MAIN}.document.main+xml"/>{overrides}</Types>')


def rels(items):
    body = "".join(f'<Relationship Id="rId{i}" Type="{kind if "/" in kind else REL + "/" + kind}" Target="{target}"/>'
                   for i, (kind, target) in enumerate(items, 1))
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships '
            f'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{body}</Relationships>')


def docx(path, body, parts=None, compression=zipfile.ZIP_STORED, main="word/document.xml", ns=W):
    """Writes the package to `path`, a file name or a binary stream."""
    parts = dict(parts or {})
    with zipfile.ZipFile(path, "w", compression) as z:
        z.writestr("[Content_Types].xml", content_types([n[5:-4] for n in parts if n.endswith(".xml")]))
        z.writestr("_rels/.rels", rels([("officeDocument", main)]))
        z.writestr(main, document(body, ns))
        for name, data in parts.items():
            z.writestr(name, data)


def docx_seeds(out):
    docx(f"{out}/paragraphs.docx", p("Hello") + p("world, two paragraphs"))
    docx(f"{out}/deflated.docx", p("Deflated text") * 3, compression=zipfile.ZIP_DEFLATED)
    cell = lambda inner: f"<w:tc>{inner}</w:tc>"
    nested = f"<w:tbl><w:tr>{cell(p('inner'))}</w:tr></w:tbl>"
    docx(f"{out}/tables.docx",
         f"<w:tbl><w:tr>{cell(p('a1'))}{cell(p('b1') + nested + p('after'))}</w:tr>"
         f"<w:tr>{cell(p('a2'))}{cell(p('b2'))}</w:tr></w:tbl>")
    docx(f"{out}/containers.docx",
         "<w:sdt><w:sdtPr/><w:sdtContent>" + p("block control") + "</w:sdtContent></w:sdt>"
         '<w:p><w:hyperlink r:id="rId9"><w:r><w:t>link</w:t></w:r></w:hyperlink>'
         "<w:smartTag><w:r><w:t>tag</w:t></w:r></w:smartTag>"
         "<w:customXml><w:r><w:t>custom</w:t></w:r></w:customXml>"
         '<w:fldSimple w:instr="PAGE"><w:r><w:t>7</w:t></w:r></w:fldSimple>'
         "<w:ins><w:r><w:t>inserted</w:t></w:r></w:ins><w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>"
         "<w:moveFrom><w:r><w:t>gone</w:t></w:r></w:moveFrom><w:moveTo><w:r><w:t>moved</w:t></w:r></w:moveTo>"
         '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>DATE</w:instrText></w:r>'
         '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>today</w:t></w:r>'
         '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>')
    docx(f"{out}/inline.docx",
         '<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:noBreakHyphen/>'
         '<w:softHyphen/><w:sym w:font="Symbol" w:char="F061"/></w:r>'
         "<w:r><w:ruby><w:rt><w:r><w:t>kan</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>\u6f22</w:t></w:r>"
         "</w:rubyBase></w:ruby></w:r></w:p>")
    docx(f"{out}/textbox.docx",
         "<w:p><w:r><w:t>anchor</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
         "<w:drawing><wps:txbx><w:txbxContent>" + p("box") + "</w:txbxContent></wps:txbx></w:drawing>"
         "</mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>" + p("box") +
         "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>")
    notes = lambda kind: (f'<?xml version="1.0"?><w:{kind}s {W}><w:{kind} w:id="1">' + p(f"{kind} text") +
                          f"</w:{kind}></w:{kind}s>")
    docx(f"{out}/notes.docx",
         '<w:p><w:r><w:t>body</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r>'
         '<w:r><w:endnoteReference w:id="1"/></w:r></w:p>',
         {"word/footnotes.xml": notes("footnote"), "word/endnotes.xml": notes("endnote"),
          "word/_rels/document.xml.rels": rels([("footnotes", "footnotes.xml"), ("endnotes", "endnotes.xml"),
                                                 ("numbering", "numbering.xml")]),
          "word/numbering.xml": f'<?xml version="1.0"?><w:numbering {W}><w:abstractNum w:abstractNumId="0">'
                                '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
                                '<w:lvlText w:val="%1."/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="lowerRoman"/>'
                                '<w:lvlText w:val="%1.%2)"/></w:lvl></w:abstractNum>'
                                '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>'})
    docx(f"{out}/list.docx",
         '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
         "<w:r><w:t>first</w:t></w:r></w:p>"
         '<w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr></w:pPr>'
         "<w:r><w:t>nested</w:t></w:r></w:p>",
         {"word/_rels/document.xml.rels": rels([("numbering", "numbering.xml")]),
          "word/numbering.xml": f'<?xml version="1.0"?><w:numbering {W}><w:abstractNum w:abstractNumId="0">'
                                '<w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="upperLetter"/>'
                                '<w:lvlText w:val="%1)"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/>'
                                '<w:lvlText w:val="\u2022"/></w:lvl></w:abstractNum><w:num w:numId="1">'
                                '<w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/>'
                                "</w:lvlOverride></w:num></w:numbering>"})
    docx(f"{out}/strict.docx", p("strict"), ns='xmlns:w="http://purl.oclc.org/ooxml/wordprocessingml/main"')
    docx(f"{out}/alternates.docx",
         '<w:p><w:r><mc:AlternateContent xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex">'
         '<mc:Choice Requires="w16se"><w16se:symEx w16se:font="Segoe UI Emoji" w16se:char="1F60F"/></mc:Choice>'
         "<mc:Fallback><w:t>\u263a</w:t></mc:Fallback></mc:AlternateContent>"
         '<mc:AlternateContent xmlns:zz="urn:unknown"><mc:Choice Requires="zz"><w:t>no</w:t></mc:Choice>'
         "<mc:Fallback><w:t>fallback</w:t></mc:Fallback></mc:AlternateContent></w:r>"
         '<mc:AlternateContent><mc:Choice Requires="wps"><w:r><w:t>choice only</w:t></w:r></mc:Choice>'
         "</mc:AlternateContent></w:p>")
    field = lambda data, code: ('<w:r><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val="F"/>'
                                f'{data}</w:ffData></w:fldChar></w:r><w:r><w:instrText>{code}</w:instrText></w:r>'
                                '<w:r><w:fldChar w:fldCharType="end"/></w:r>')
    docx(f"{out}/forms.docx",
         "<w:p>" + field('<w:checkBox><w:default w:val="0"/><w:checked/></w:checkBox>', "FORMCHECKBOX") +
         field('<w:ddList><w:result w:val="1"/><w:listEntry w:val="a"/><w:listEntry w:val="b"/></w:ddList>',
               "FORMDROPDOWN") + "<w:r><w:softHyphen/></w:r></w:p>")
    mr = lambda text: f"<m:r><m:t>{text}</m:t></m:r>"
    docx(f"{out}/math.docx",
         "<w:p><m:oMath><m:f><m:num>" + mr("a") + "</m:num><m:den>" + mr("b") + "</m:den></m:f>"
         "<m:sSubSup><m:e>" + mr("x") + "</m:e><m:sub>" + mr("i") + "</m:sub><m:sup>" + mr("2") + "</m:sup>"
         "</m:sSubSup><m:rad><m:deg>" + mr("3") + "</m:deg><m:e>" + mr("y") + "</m:e></m:rad>"
         '<m:d><m:dPr><m:begChr m:val="{"/><m:sepChr m:val=","/></m:dPr><m:e>' + mr("1") + "</m:e><m:e>" +
         mr("2") + "</m:e></m:d><m:func><m:fName>" + mr("sin") + "</m:fName><m:e>" + mr("t") + "</m:e></m:func>"
         "<m:m><m:mr><m:e>" + mr("1") + "</m:e><m:e>" + mr("0") + "</m:e></m:mr></m:m></m:oMath></w:p>"
         '<w:p><m:oMathPara><m:oMath><m:nary><m:naryPr><m:chr m:val="\u2211"/></m:naryPr><m:sub>' + mr("k") +
         "</m:sub><m:sup/><m:e>" + mr("k") + "</m:e></m:nary><m:limLow><m:e>" + mr("lim") + "</m:e><m:lim>" +
         mr("n") + "</m:lim></m:limLow><m:acc><m:e>" + mr("v") + "</m:e></m:acc></m:oMath></m:oMathPara></w:p>")
    inner = io.BytesIO()
    docx(inner, p("embedded document"))
    chunk = lambda target: f'<w:altChunk r:id="{target}"/>'
    docx(f"{out}/chunks.docx", p("before") + chunk("rId1") + chunk("rId2") + chunk("rId3") + p("after"),
         {"word/_rels/document.xml.rels": rels([("aFChunk", "chunk.html"), ("aFChunk", "chunk.txt"),
                                                 ("aFChunk", "inner.docx")]),
          "word/chunk.html": "<!DOCTYPE html><html><head><title>t</title><style>p{}</style></head><body>"
                             "<p>Fish &amp; chips&#233;</p><ul><li>one<br>two</li></ul><pre>a  b</pre></body></html>",
          "word/chunk.txt": b"caf\xe9\r\nline\n",
          "word/inner.docx": inner.getvalue()})
    C = 'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"'
    A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    DGM = 'xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram"'
    graphic = lambda uri, inner: (f'<w:r><w:drawing><a:graphic {A}><a:graphicData uri="{uri}">{inner}'
                                  "</a:graphicData></a:graphic></w:drawing></w:r>")
    docx(f"{out}/drawings.docx",
         "<w:p><w:r><w:t>chart</w:t></w:r>" +
         graphic("http://schemas.openxmlformats.org/drawingml/2006/chart", f'<c:chart {C} r:id="rId1"/>') +
         graphic("http://schemas.openxmlformats.org/drawingml/2006/diagram", f'<dgm:relIds {DGM} r:dm="rId2"/>') +
         "</w:p>",
         {"word/_rels/document.xml.rels": rels([("chart", "charts/chart1.xml"), ("diagramData", "diagrams/data1.xml")]),
          "word/charts/chart1.xml": f"<c:chartSpace {C} {A}><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Title"
                                    "</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:ser>"
                                    "<c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>Series</c:v></c:pt>"
                                    "</c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:strCache><c:pt idx=\"0\">"
                                    "<c:v>Q1</c:v></c:pt></c:strCache></c:strRef></c:cat></c:ser></c:barChart>"
                                    "</c:plotArea></c:chart></c:chartSpace>",
          "word/diagrams/data1.xml": f"<dgm:dataModel {DGM} {A}><dgm:ptLst><dgm:pt modelId=\"1\"><dgm:t><a:p><a:r>"
                                     "<a:t>node</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>"})
    docx(f"{out}/hostile-list.docx",
         '<w:p><w:pPr><w:numPr><w:ilvl w:val="2"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>',
         {"word/_rels/document.xml.rels": rels([("numbering", "numbering.xml")]),
          "word/numbering.xml": f'<?xml version="1.0"?><w:numbering {W}><w:abstractNum w:abstractNumId="0">'
                                '<w:lvl w:ilvl="0"><w:start w:val="2147483647"/><w:numFmt w:val="lowerLetter"/>'
                                '<w:lvlText w:val="%1%1%1%1"/></w:lvl><w:lvl w:ilvl="2"><w:numFmt w:val="decimal"/>'
                                '<w:lvlText w:val="%1.%2.%3"/></w:lvl></w:abstractNum><w:num w:numId="1">'
                                '<w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="2"><w:lvl w:ilvl="2">'
                                '<w:numFmt w:val="custom" w:format="001, 002"/><w:lvlText w:val="%3"/></w:lvl>'
                                "</w:lvlOverride></w:num></w:numbering>"})
    docx(f"{out}/renamed.docx", p("renamed main part"), main="word/document2.xml")
    field = lambda code, result: ('<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>' + code +
                                  '</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>' +
                                  result + '</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>')
    part = lambda root, body: f"<w:{root} {W} {R} {MC} {WPS} {V}>{body}</w:{root}>"
    docx(f"{out}/pages.docx",
         '<w:p><w:pPr><w:sectPr><w:headerReference w:type="first" r:id="rId1"/>'
         '<w:footerReference w:type="default" r:id="rId2"/></w:sectPr></w:pPr><w:r><w:t>one</w:t></w:r></w:p>' +
         p("two") + '<w:sectPr><w:headerReference w:type="default" r:id="rId1"/>'
         '<w:headerReference w:type="even" r:id="rId3"/></w:sectPr>',
         {"word/_rels/document.xml.rels": rels([("header", "header1.xml"), ("footer", "footer1.xml"),
                                                 ("header", "header2.xml")]),
          "word/header1.xml": part("hdr", p("Title") + '<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>' +
                                   p("boxed") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>"),
          "word/footer1.xml": part("ftr", "<w:p><w:r><w:t>Page </w:t></w:r>" + field(" PAGE ", "1") +
                                   '<w:fldSimple w:instr=" NUMPAGES "><w:r><w:t>2</w:t></w:r></w:fldSimple></w:p>'),
          "word/header2.xml": part("hdr", "<w:tbl><w:tr><w:tc>" + p("cell") + "</w:tc></w:tr></w:tbl>")})
    W14 = 'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"'
    W15 = 'xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"'
    docx(f"{out}/comments.docx",
         '<w:p><w:commentRangeStart w:id="0"/><w:r><w:t>text</w:t></w:r><w:commentRangeEnd w:id="0"/>'
         '<w:r><w:commentReference w:id="0"/></w:r><w:r><w:commentReference w:id="1"/></w:r></w:p>',
         {"word/_rels/document.xml.rels": rels([("comments", "comments.xml"),
                                                 ("http://schemas.microsoft.com/office/2011/relationships/"
                                                  "commentsExtended", "commentsExtended.xml")]),
          "word/comments.xml": f'<w:comments {W} {W14}><w:comment w:id="0" w:author="Ann"><w:p w14:paraId="A">'
                               '<w:r><w:t>note</w:t></w:r></w:p></w:comment><w:comment w:id="1" w:author="Bob">'
                               '<w:p w14:paraId="B"><w:r><w:t>reply</w:t></w:r></w:p></w:comment></w:comments>',
          "word/commentsExtended.xml": f'<w15:commentsEx {W15}><w15:commentEx w15:paraId="A"/>'
                                      '<w15:commentEx w15:paraId="B" w15:paraIdParent="A"/></w15:commentsEx>'})
    docx(f"{out}/mht.docx", p("before") + chunk("rId1"),
         {"word/_rels/document.xml.rels": rels([("aFChunk", "afchunk.mht")]),
          "word/afchunk.mht": b"MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
                              b"Content-Type: text/html; charset=\"windows-1252\"\r\n"
                              b"Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>Caf=E9 =\r\nau lait</p>\r\n"
                              b"--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                              b"iVBORw0KGgo=\r\n--b--\r\n"})


def pdf(objects):
    out = b"%PDF-1.4\n"
    offsets = []
    for i, obj in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + obj + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def stream(data, compress=False):
    if compress:
        data = zlib.compress(data)
        return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def page(contents, parent=2):
    return (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (parent, contents, 99))


def text_pdf(pages, compress=False):
    # Objects: 1 catalog, 2 page tree, then (page, contents) pairs, then the font.
    n = len(pages)
    font = 3 + 2 * n
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(n)) +
               b"] /Count %d >>" % n]
    for i, lines in enumerate(pages):
        content = b"BT /F1 12 Tf 72 720 Td 14 TL " + b" ".join(b"(%s) '" % l for l in lines) + b" ET"
        objects.append(page(4 + 2 * i).replace(b"/F1 99 0 R", b"/F1 %d 0 R" % font))
        objects.append(stream(content, compress))
    objects.append(FONT)
    return pdf(objects)


def pdf_seeds(out):
    seeds = {
        "one-page.pdf": text_pdf([[b"Hello, world"]]),
        "two-pages.pdf": text_pdf([[b"first page", b"second line"], [b"second page"]]),
        "flate.pdf": text_pdf([[b"compressed content", b"hyphen-", b"ated word"]], compress=True),
        "blank.pdf": text_pdf([[]]),
    }
    good = seeds["one-page.pdf"]
    seeds["no-xref.pdf"] = good[:good.index(b"xref")]
    seeds["loop.pdf"] = good.replace(b"/Kids [3 0 R]", b"/Kids [2 0 R 3 0 R]")
    for name, data in seeds.items():
        with open(f"{out}/{name}", "wb") as f:
            f.write(data)


def rtf_seeds(out):
    seeds = {
        "paragraphs.rtf": rb"{\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;}"
                          rb"{\info{\title t}}\pard One\par Two\line three\tab four\emdash\~\_\-\par}",
        "codepages.rtf": rb"{\rtf1\ansi\ansicpg1251{\fonttbl{\f0 Arial;}{\f1\fcharset128 Gothic;}"
                         rb"{\f2\fcharset2 Symbol;}{\f3\fcharset134 SimSun;}}\'cf\'f0 {\f1 \'82\'a0\'83e}"
                         rb"{\f2 \'61\'b7}{\f3 \'c4\'e3}}",
        "unicode.rtf": rb"{\rtf1\ansi A\u945?B{\uc2\u228\'e4aC}\uc0\u8364 E\uc1\u-10179?\u-8704?F}",
        "destinations.rtf": rb"{\rtf1{\*\unknown x}{\pict\bin4 }{\}a}{\object{\*\objdata 01}{\result r}}"
                            rb"{\upr{a}{\*\ud{u}}}{\*\bkmkstart b}}",
        "fields.rtf": rb'{\rtf1 {\field{\*\fldinst { HYPERLINK "x" }}{\fldrslt {site}}}'
                      rb"{\header{\field{\*\fldinst PAGE}{\fldrslt 1}}}{\footer f}}",
        "table.rtf": rb"{\rtf1\trowd\cellx1000\cellx2000\pard\intbl A\cell B\nestcell\cell\row\pard after}",
        "notes.rtf": rb"{\rtf1 Body\chftn{\footnote\pard{\chftn} Note.}{\listtext 1.\tab}\ilvl2 item"
                     rb"{\shp{\*\shpinst{\sp{\sn a}{\sv b}}{\shptxt box\par}}{\shprslt x}}\v hidden\v0\par}",
        "nested.rtf": b"{\\rtf1 " + b"{" * 200 + b"x" + b"}" * 200 + b"}",
        "info.rtf": rb"{\rtf1\ansi\ansicpg1251{\*\generator Writer 1.0;}{\info{\title \'cf\'f0 T\u945?}"
                    rb"{\author A}{\operator O}{\subject S}{\keywords k}{\creatim\yr2024\mo1\dy31\hr9\min5}"
                    rb"{\revtim\yr2024\mo13\dy1}{\printim\yr1}{\doccomm c}}Body\par}",
    }
    for name, data in seeds.items():
        with open(f"{out}/{name}", "wb") as f:
            f.write(data)
    copy_corpus_seeds("rtf", out)


def package(path, parts):
    """A ZIP of (name, text) parts, stored so that mutations land in the XML."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in parts:
            z.writestr(name, data)


ODF = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
       'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
       'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
       'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
       'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
       'xmlns:dc="http://purl.org/dc/elements/1.1/"')


def odt_seeds(out):
    styles = (f'<office:document-styles {ODF}><office:styles><text:list-style style:name="L1">'
              '<text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"/>'
              '<text:list-level-style-number text:level="2" style:num-format="a" text:display-levels="2"/>'
              '</text:list-style><text:outline-style><text:outline-level-style text:level="1" style:num-format="1"/>'
              '</text:outline-style></office:styles><office:master-styles><style:master-page style:name="S">'
              '<style:header><text:p>Head</text:p></style:header><style:footer><text:p>Page '
              '<text:page-number>1</text:page-number></text:p></style:footer></style:master-page>'
              '</office:master-styles></office:document-styles>')
    body = ('<text:tracked-changes><text:changed-region text:id="c"><text:deletion><text:p>gone</text:p>'
            '</text:deletion></text:changed-region></text:tracked-changes>'
            '<text:h text:outline-level="1">Title</text:h><text:p>a<text:s text:c="2"/>b<text:tab/>c'
            '<text:line-break/>d<text:note><text:note-citation>1</text:note-citation><text:note-body>'
            '<text:p>note</text:p></text:note-body></text:note><draw:frame><draw:text-box><text:p>box</text:p>'
            '</draw:text-box></draw:frame></text:p><text:list text:style-name="L1" xml:id="x"><text:list-item>'
            '<text:p>one</text:p><text:list><text:list-item><text:p>deep</text:p></text:list-item></text:list>'
            '</text:list-item></text:list><text:list text:continue-list="x"><text:list-item text:start-value="5">'
            '<text:p>five</text:p></text:list-item></text:list><table:table><table:table-row><table:table-cell>'
            '<text:p>cell</text:p></table:table-cell></table:table-row></table:table>')
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {ODF}><office:body>'
               f'<office:text>{body}</office:text></office:body></office:document-content>')
    package(f"{out}/document.odt", [("mimetype", "application/vnd.oasis.opendocument.text"),
                                    ("content.xml", content), ("styles.xml", styles)])
    package(f"{out}/content-only.odt", [("content.xml", content)])
    copy_corpus_seeds("odt", out)


PML = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
       'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')


def pptx_seeds(out):
    def shapes(inner):
        return f"<p:sld {PML}><p:cSld><p:spTree>{inner}</p:spTree></p:cSld></p:sld>"

    def text(words, ph=""):
        return (f'<p:sp><p:nvSpPr><p:nvPr>{ph}</p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>{words}</a:t></a:r>'
                '<a:br/><a:fld type="slidenum"><a:t>1</a:t></a:fld></a:p></p:txBody></p:sp>')

    group = f"<p:grpSp>{text('grouped')}{text('again')}</p:grpSp>"
    table = ("<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>cell</a:t>"
             "</a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>")
    number = text("9", '<p:ph type="sldNum"/>')
    notes = f"<p:notes {PML}><p:cSld><p:spTree>{text('notes')}{number}</p:spTree></p:cSld></p:notes>"
    package(f"{out}/presentation.pptx", [
        ("_rels/.rels", rels([("officeDocument", "ppt/presentation.xml")])),
        ("ppt/presentation.xml", f'<p:presentation {PML}><p:sldIdLst><p:sldId id="257" r:id="rId2"/>'
                                 '<p:sldId id="256" r:id="rId1"/></p:sldIdLst></p:presentation>'),
        ("ppt/_rels/presentation.xml.rels", rels([("slide", "slides/slide1.xml"), ("slide", "slides/slide2.xml")])),
        ("ppt/slides/slide1.xml", shapes(text("first") + group + table)),
        ("ppt/slides/_rels/slide1.xml.rels", rels([("notesSlide", "../notesSlides/notesSlide1.xml")])),
        ("ppt/notesSlides/notesSlide1.xml", notes),
        ("ppt/slides/slide2.xml", shapes(text("second")).replace("<p:sld ", '<p:sld show="0" ')),
    ])
    copy_corpus_seeds("pptx", out)


def epub_seeds(out):
    container = ('<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                 '<rootfile full-path="OEBPS/content.opf"/></rootfiles></container>')
    opf = ('<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>'
           '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
           '<item id="c1" href="Chapter%201.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="c2" href="c2.xhtml" media-type="application/xhtml+xml"/></manifest>'
           '<spine><itemref idref="nav"/><itemref idref="c2"/><itemref idref="c1"/></spine></package>')
    chapter = ('<?xml version="1.0"?><!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t'
               '</title><style>p{}</style></head><body><h1>Title</h1><p>Caf&eacute;&nbsp;&#233;<br/>line</p>'
               '<pre>  kept  </pre><ul><li>item</li></ul></body></html>')
    package(f"{out}/book.epub", [
        ("mimetype", "application/epub+zip"),
        ("META-INF/container.xml", container),
        ("META-INF/encryption.xml", '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
                                    'xmlns:enc="http://www.w3.org/2001/04/xmlenc#"><enc:EncryptedData>'
                                    '<enc:CipherData><enc:CipherReference URI="OEBPS/font.ttf"/></enc:CipherData>'
                                    '</enc:EncryptedData></encryption>'),
        ("OEBPS/content.opf", opf),
        ("OEBPS/nav.xhtml", '<html><body><nav><ol><li>Contents</li></ol></nav></body></html>'),
        ("OEBPS/Chapter 1.xhtml", chapter),
        ("OEBPS/c2.xhtml", "<html><body><p>Second chapter<p>unclosed</body></html>"),
    ])
    copy_corpus_seeds("epub", out)


def naturalorder_seeds(out):
    # FuzzedDataProvider: strings from the front ("\\" followed by another byte ends one), the choices and
    # numbers from the back.
    seeds = {
        "files.bin": b"file10.txt\\ file9.txt\\ File010.TXT\\ \x05\x03\x07\x01\x01\x01",
        "unicode.bin": "\u00c4rger 007\\ \u00e4rger 7\\ \u0130stanbul \u03a3\\ ".encode() + b"\x09\x02\x01\x00\x01",
        "digits.bin": b"a" + b"9" * 300 + b"\\ a" + b"0" * 20 + b"1\\ 12\\ \xff\x10\x01\x01\x00",
        "utf16.bin": "x\ud7ff1".encode("utf-16-le", "surrogatepass") + b"\x00\xd8\x00\xdc\\ \\ \\ \x00\x00\x00",
    }
    for name, data in seeds.items():
        with open(f"{out}/{name}", "wb") as f:
            f.write(data)


def copy_corpus_seeds(kind, out):
    """The shared corpus's files of one format up to the fuzzer's input length; none when it is absent."""
    project = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    shared = os.environ.get("PLAINSMITH_SHARED") or next(
        (d for d in (os.path.join(project, "..", "shared"), os.path.join(project, "..", "..", "shared"))
         if os.path.isdir(d)), "")
    folder = os.path.join(shared, "corpus", "formats", kind)
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.lower().endswith("." + kind) and os.path.getsize(path) <= 65536:
            shutil.copyfile(path, os.path.join(out, "corpus-" + name))


def compound_file(streams):
    """A version 3 compound file holding `streams` (name, bytes) in its root, each in regular sectors: padded
    with zeros to the mini stream's cutoff at least, so no mini stream is needed."""
    end, free, fat_sector, none = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    padded = [(name, data + b"\0" * (max(4096, -(-len(data) // 512) * 512) - len(data))) for name, data in streams]
    fat = [fat_sector, end]  # sector 0: the FAT, sector 1: the directory
    starts = []
    for _, data in padded:
        starts.append(len(fat))
        count = len(data) // 512
        fat += [len(fat) + i + 1 for i in range(count - 1)] + [end]
    assert len(fat) <= 128
    fat += [free] * (128 - len(fat))

    def entry(name, kind, left=none, right=none, child=none, start=end, size=0):
        encoded = name.encode("utf-16-le") + b"\0\0"
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB3I", len(encoded), kind, 1, left, right, child)
                + b"\0" * 36 + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, child=1)
    for i, ((name, data), start) in enumerate(zip(padded, starts)):
        directory += entry(name, 2, right=i + 2 if i + 1 < len(padded) else none, start=start, size=len(data))
    directory = directory.ljust(512, b"\0")
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, end, 0, end, 0)
              + struct.pack("<I", 0) + struct.pack("<I", free) * 108)
    return header + struct.pack("<128I", *fat) + directory + b"".join(data for _, data in padded)


def summary_information(properties):
    """A summary information property set of (id, type, value bytes after the type)."""
    header_size = 8 + 8 * len(properties)
    index, values = b"", b""
    for pid, kind, value in properties:
        index += struct.pack("<II", pid, header_size + len(values))
        values += struct.pack("<HH", kind, 0) + value
        values += b"\0" * (-len(values) % 4)
    fmtid = bytes.fromhex("E0859FF2F94F6810AB9108002B27B3D9")
    return (struct.pack("<HHI", 0xFFFE, 0, 0x00020006) + b"\0" * 16 + struct.pack("<I", 1) + fmtid
            + struct.pack("<I", 48) + struct.pack("<II", header_size + len(values), len(properties)) + index + values)


def doc_seeds(out):
    def text(data):
        return struct.pack("<I", len(data) + 1) + data + b"\0"

    summary = summary_information([
        (1, 0x02, struct.pack("<H", 1251)), (2, 0x1E, text(b"\xcf\xf0")), (3, 0x1E, text(b"Subject")),
        (4, 0x1E, text(b"Author")), (5, 0x1E, text(b"k")), (18, 0x1E, text(b"Writer")),
        (12, 0x40, struct.pack("<Q", 133510000000000000)), (13, 0x40, struct.pack("<Q", 0)),
        (6, 0x1F, struct.pack("<I", 2) + "c".encode("utf-16-le") + b"\0\0")])
    # A WordDocument stream that is no Word document: the summary is read before the text fails.
    with open(f"{out}/summary.doc", "wb") as f:
        f.write(compound_file([("WordDocument", b"\xec\xa5" + b"\0" * 1022),
                               ("\x05SummaryInformation", summary)]))
    copy_corpus_seeds("doc", out)


def main():
    root = sys.argv[1]
    for target, make in (("fuzz_docx", docx_seeds), ("fuzz_doc", doc_seeds), ("fuzz_pdf", pdf_seeds),
                         ("fuzz_rtf", rtf_seeds), ("fuzz_odt", odt_seeds), ("fuzz_pptx", pptx_seeds),
                         ("fuzz_epub", epub_seeds),
                         ("fuzz_naturalorder", naturalorder_seeds)):
        os.makedirs(os.path.join(root, target), exist_ok=True)
        make(os.path.join(root, target))


if __name__ == "__main__":
    main()
