#!/usr/bin/env python3
"""Reads an .xlsx workbook as a spreadsheet program meets it, with nothing but the zip and XML readers,
and prints what tests look at as one JSON object: the first sheet's cells (type, value, whether a
formula, font and fill colours, bold), its hyperlinks, its frozen pane, its autofilter and its columns.
Exits non-zero when a part is not well-formed XML."""
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"


def text_of(element):
    return "".join(t.text or "" for t in element.iter(MAIN + "t"))


def main(path):
    book = zipfile.ZipFile(path)
    names = book.namelist()
    for name in names:
        if name.endswith(".xml") or name.endswith(".rels"):
            ET.fromstring(book.read(name))
    sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
    shared = []
    if "xl/sharedStrings.xml" in names:
        shared = [text_of(si) for si in ET.fromstring(book.read("xl/sharedStrings.xml")).findall(MAIN + "si")]
    styles = ET.fromstring(book.read("xl/styles.xml"))
    fonts = list(styles.find(MAIN + "fonts"))
    fills = list(styles.find(MAIN + "fills"))
    formats = list(styles.find(MAIN + "cellXfs"))

    def style(index):
        xf = formats[int(index)]
        font = fonts[int(xf.get("fontId", "0"))]
        colour = font.find(MAIN + "color")
        ground = fills[int(xf.get("fillId", "0"))].find(MAIN + "patternFill/" + MAIN + "fgColor")
        return {
            "font": colour.get("rgb") if colour is not None else None,
            "fill": ground.get("rgb") if ground is not None else None,
            "bold": font.find(MAIN + "b") is not None,
        }

    cells = {}
    for cell in sheet.iter(MAIN + "c"):
        kind = cell.get("t", "n")
        v = cell.find(MAIN + "v")
        if kind == "s":
            value = shared[int(v.text)]
        elif kind == "inlineStr":
            value = text_of(cell)
        else:
            value = v.text if v is not None else None
        entry = {"type": kind, "value": value, "formula": cell.find(MAIN + "f") is not None}
        entry.update(style(cell.get("s", "0")))
        cells[cell.get("r")] = entry

    targets = {}
    rels = "xl/worksheets/_rels/sheet1.xml.rels"
    if rels in names:
        targets = {rel.get("Id"): rel.get("Target") for rel in ET.fromstring(book.read(rels))}
    links = {link.get("ref"): targets.get(link.get(REL + "id")) for link in sheet.iter(MAIN + "hyperlink")}
    pane = sheet.find(MAIN + "sheetViews/" + MAIN + "sheetView/" + MAIN + "pane")
    autofilter = sheet.find(MAIN + "autoFilter")
    columns = [
        {"min": int(c.get("min")), "max": int(c.get("max")), "width": float(c.get("width"))}
        for c in sheet.iter(MAIN + "col")
    ]
    json.dump(
        {
            "cells": cells,
            "links": links,
            "pane": dict(pane.attrib) if pane is not None else None,
            "autofilter": autofilter.get("ref") if autofilter is not None else None,
            "columns": columns,
        },
        sys.stdout,
        ensure_ascii=False,
    )


if __name__ == "__main__":
    main(sys.argv[1])
