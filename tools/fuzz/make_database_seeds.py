#!/usr/bin/env python3
"""Writes the seed corpora of accomp_styles_db_fuzz and accomp_user_banks_db_fuzz: a small good
file of each kind and damaged forms of it (empty, truncated, random bytes, a missing table,
columns holding the wrong types, a newer user_version, another application id, a damaged page).

Usage: make_database_seeds.py <corpus folder>   (writes accomp_styles_db/ and accomp_user_banks_db/)
"""
import os
import random
import sqlite3
import sys
import tempfile

APPLICATION_ID = 0x5A4B4C42
# One 4/4 pattern: header, tempo map track, one note.
SMF = bytes.fromhex(
    "4d546864000000060001000200f0"
    "4d54726b0000001300ff580404021808"
    "00ff510307a12000ff2f00"
    "4d54726b0000000d00903c64817000803c0000ff2f00"
)

STYLES_SCHEMA = {
    "Meters": "MeterID INTEGER PRIMARY KEY, Meter TEXT COLLATE NOCASE",
    "Feels": "FeelID INTEGER PRIMARY KEY, Feel TEXT COLLATE NOCASE",
    "Textures": "TextureID INTEGER PRIMARY KEY, Texture TEXT COLLATE NOCASE",
    "Volumes": "VolumeID INTEGER PRIMARY KEY, Volume TEXT COLLATE NOCASE",
    "Collections": "CollectionID INTEGER PRIMARY KEY, Collection TEXT COLLATE NOCASE",
    "Kinds": "KindID INTEGER PRIMARY KEY, Kind TEXT COLLATE NOCASE",
    "Patches": "PatchID INTEGER PRIMARY KEY, Patch TEXT COLLATE NOCASE",
    "TempoGroups": "TempoGroupID INTEGER PRIMARY KEY, TempoGroup TEXT COLLATE NOCASE, TempoFrom INTEGER, TempoTo INTEGER",
    "Songs": "SongID INTEGER PRIMARY KEY, SongName TEXT, SongPath TEXT, SongData BLOB, SongData_mfxp BLOB",
    "Styles": "StyleID INTEGER PRIMARY KEY, Name TEXT NOT NULL COLLATE NOCASE, TextureID INTEGER, MeterID INTEGER, "
              "FeelID INTEGER, VolumeID INTEGER, CollectionID INTEGER, Tempo1 INTEGER, Tempo INTEGER, Tempo2 INTEGER, "
              "SongID INTEGER, Comment TEXT",
    "Patterns": "PatternID INTEGER PRIMARY KEY, StyleID INTEGER NOT NULL, PName TEXT COLLATE NOCASE, Data BLOB, "
                "Number INTEGER, Attribute INTEGER DEFAULT 0",
    "StyleKind": "StyleID INTEGER, KindID INTEGER, PRIMARY KEY(StyleID, KindID)",
    "StylePatch": "StyleID INTEGER, PatchID INTEGER, PRIMARY KEY(StyleID, PatchID)",
    "StyleLabel": "StyleID INTEGER, LabelID INTEGER, PRIMARY KEY(StyleID, LabelID)",
    "LastIDs": "TableName TEXT PRIMARY KEY COLLATE NOCASE, LastID INTEGER",
}
STYLES_ROWS = [
    "INSERT INTO Meters VALUES (1, '4/4'), (2, '3/4')",
    "INSERT INTO Feels VALUES (1, 'Straight')",
    "INSERT INTO Textures VALUES (1, 'Strum')",
    "INSERT INTO Volumes VALUES (1, 'Soft')",
    "INSERT INTO Collections VALUES (1, 'Basic')",
    "INSERT INTO TempoGroups VALUES (1, 'Slow', 40, 89), (2, 'Medium', 90, 129)",
    "INSERT INTO Styles VALUES (1, 'Folk', 1, 1, 1, 1, 1, 90, 110, 130, NULL, NULL)",
    "INSERT INTO Patterns VALUES (1, 1, 'Main', ?, 1, 0)",
    "INSERT INTO LastIDs VALUES ('[Patterns]', 2), ('[Styles]', 2)",
]
# The same tables with no declared types, filled with values of the wrong kinds.
STYLES_WRONG_TYPES = [
    "INSERT INTO Meters VALUES ('four', x'0404'), (2.5, 44)",
    "INSERT INTO TempoGroups VALUES ('one', x'00', 'slow', 'fast'), (2, 3, 2.5e300, NULL)",
    "INSERT INTO Styles VALUES (x'01', 7, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', x'ff', 3)",
    "INSERT INTO Patterns VALUES ('x', 'y', x'00ff', 42, 'n', 'z'), (2, 1, 7, 'MThd', 1.5, NULL), (3, 1, 'B', NULL, NULL, NULL)",
    "INSERT INTO LastIDs VALUES (1, 'many')",
]

USER_SCHEMA = {
    "Patterns": "PatternID INTEGER PRIMARY KEY, PName TEXT COLLATE NOCASE, Data BLOB",
    "Labels": "LabelID INTEGER PRIMARY KEY, Label TEXT COLLATE NOCASE",
    "PatternLabel": "PatternID INTEGER, LabelID INTEGER, PRIMARY KEY(PatternID, LabelID)",
    "LastIDs": "TableName TEXT PRIMARY KEY COLLATE NOCASE, LastID INTEGER",
}
USER_ROWS = [
    "INSERT INTO Patterns VALUES (100000, 'Mine', ?)",
    "INSERT INTO Labels VALUES (1, 'Favourites')",
    "INSERT INTO PatternLabel VALUES (100000, 1)",
    "INSERT INTO LastIDs VALUES ('[Patterns]', 100001), ('[Labels]', 2)",
]
USER_WRONG_TYPES = [
    "INSERT INTO Patterns VALUES ('mine', x'00ff', 42), (100001, 7, 'MThd'), (100002, NULL, x'4d546864')",
    "INSERT INTO Labels VALUES (x'01', 2.5)",
    "INSERT INTO PatternLabel VALUES ('a', 'b')",
    "INSERT INTO LastIDs VALUES (1, 'many')",
]


def top_level(columns):
    """The comma-separated items of a column list, commas inside parentheses kept."""
    items, depth, start = [], 0, 0
    for i, ch in enumerate(columns):
        depth += {"(": 1, ")": -1}.get(ch, 0)
        if ch == "," and depth == 0:
            items.append(columns[start:i].strip())
            start = i + 1
    items.append(columns[start:].strip())
    return items


def build(schema, rows, *, typed=True, skip=(), user_version=1, application_id=APPLICATION_ID):
    fd, path = tempfile.mkstemp(suffix=".db")
    os.close(fd)
    os.remove(path)
    con = sqlite3.connect(path)
    con.execute("PRAGMA page_size=512")
    con.execute(f"PRAGMA application_id={application_id}")
    con.execute(f"PRAGMA user_version={user_version}")
    for table, columns in schema.items():
        if table in skip:
            continue
        if not typed:
            columns = ", ".join(c.split()[0] for c in top_level(columns) if not c.startswith("PRIMARY"))
        con.execute(f"CREATE TABLE {table}({columns})")
    for sql in rows:
        if any(f" {t} " in sql for t in skip):
            continue
        con.execute(sql, (SMF,) if "?" in sql else ())
    con.commit()
    con.execute("VACUUM")
    con.close()
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def damaged_page(data):
    b = bytearray(data)
    for i in range(1024 + 8, min(len(b), 1536)):  # the third page's cells
        b[i] = 0xA5
    return bytes(b)


def seeds(schema, rows, wrong, missing):
    good = build(schema, rows)
    rnd = random.Random(51)
    return {
        "empty": b"",
        "good": good,
        "truncated": good[: len(good) // 2],
        "header_only": good[:100],
        "random": bytes(rnd.getrandbits(8) for _ in range(1536)),
        "random_with_header": b"SQLite format 3\0" + bytes(rnd.getrandbits(8) for _ in range(1520)),
        "missing_table": build(schema, rows, skip=(missing,)),
        "wrong_types": build(schema, wrong, typed=False),
        "future_user_version": build(schema, rows, user_version=2),
        "other_application": build(schema, rows, application_id=0),
        "damaged_page": damaged_page(good),
    }


def main():
    out = sys.argv[1]
    for name, (schema, rows, wrong, missing) in {
        "accomp_styles_db": (STYLES_SCHEMA, STYLES_ROWS, STYLES_WRONG_TYPES, "Feels"),
        "accomp_user_banks_db": (USER_SCHEMA, USER_ROWS, USER_WRONG_TYPES, "PatternLabel"),
    }.items():
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        for seed, data in seeds(schema, rows, wrong, missing).items():
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
