-- The styles library file. Text columns compare and sort without case.
CREATE TABLE Meters(MeterID INTEGER PRIMARY KEY, Meter TEXT COLLATE NOCASE);
CREATE TABLE Feels(FeelID INTEGER PRIMARY KEY, Feel TEXT COLLATE NOCASE);
CREATE TABLE Textures(TextureID INTEGER PRIMARY KEY, Texture TEXT COLLATE NOCASE);
CREATE TABLE Volumes(VolumeID INTEGER PRIMARY KEY, Volume TEXT COLLATE NOCASE);
CREATE TABLE Collections(CollectionID INTEGER PRIMARY KEY, Collection TEXT COLLATE NOCASE);
CREATE TABLE Kinds(KindID INTEGER PRIMARY KEY, Kind TEXT COLLATE NOCASE);
CREATE TABLE Patches(PatchID INTEGER PRIMARY KEY, Patch TEXT COLLATE NOCASE);
CREATE TABLE TempoGroups(TempoGroupID INTEGER PRIMARY KEY, TempoGroup TEXT COLLATE NOCASE,
                         TempoFrom INTEGER, TempoTo INTEGER);
CREATE TABLE Songs(SongID INTEGER PRIMARY KEY, SongName TEXT COLLATE NOCASE, SongPath TEXT COLLATE NOCASE,
                   SongData BLOB, SongData_mfxp BLOB);
-- A NULL id means the attribute is not set.
CREATE TABLE Styles(StyleID INTEGER PRIMARY KEY, Name TEXT NOT NULL COLLATE NOCASE, TextureID INTEGER,
                    MeterID INTEGER, FeelID INTEGER, VolumeID INTEGER, CollectionID INTEGER,
                    Tempo1 INTEGER, Tempo INTEGER, Tempo2 INTEGER, SongID INTEGER, Comment TEXT COLLATE NOCASE);
CREATE TABLE Patterns(PatternID INTEGER PRIMARY KEY CHECK (PatternID BETWEEN 1 AND 99999),
                      StyleID INTEGER NOT NULL, PName TEXT COLLATE NOCASE, Data BLOB, Number INTEGER,
                      Attribute INTEGER DEFAULT 0);
-- Link tables: a repeated membership is ignored.
CREATE TABLE StyleKind(StyleID INTEGER, KindID INTEGER, PRIMARY KEY(StyleID, KindID) ON CONFLICT IGNORE);
CREATE TABLE StylePatch(StyleID INTEGER, PatchID INTEGER, PRIMARY KEY(StyleID, PatchID) ON CONFLICT IGNORE);
CREATE TABLE StyleLabel(StyleID INTEGER, LabelID INTEGER, PRIMARY KEY(StyleID, LabelID) ON CONFLICT IGNORE);
CREATE TABLE LastIDs(TableName TEXT PRIMARY KEY COLLATE NOCASE, LastID INTEGER);
CREATE INDEX PatternsByStyle ON Patterns(StyleID, Number);
-- Styles in the order of a first tree level or of the ungrouped lists, so that pattern lists sort
-- only the rows of one group at a time, and those arrive already in name order.
CREATE INDEX StylesByMeter ON Styles(MeterID, Name, TextureID);
CREATE INDEX StylesByFeel ON Styles(FeelID, Name, MeterID, TextureID);
CREATE INDEX StylesByTexture ON Styles(TextureID, Name, MeterID);
CREATE INDEX StylesByVolume ON Styles(VolumeID, Name, MeterID, TextureID);
CREATE INDEX StylesByName ON Styles(Name, MeterID, TextureID);
CREATE INDEX StyleKindByStyle ON StyleKind(StyleID);
CREATE INDEX StylePatchByStyle ON StylePatch(StyleID);
CREATE INDEX StyleLabelByStyle ON StyleLabel(StyleID);
-- Every style with the tempo groups its tempo falls in (TempoFrom <= Tempo <= TempoTo).
CREATE VIEW StylesTempoGroups AS
  SELECT Styles.*, TempoGroups.TempoGroupID AS TempoGroupID, TempoGroups.TempoGroup AS TempoGroup
  FROM Styles LEFT JOIN TempoGroups ON TempoGroups.TempoFrom <= Styles.Tempo AND Styles.Tempo <= TempoGroups.TempoTo;
-- Planner statistics of a large library (1,000 styles, 20,000 patterns) in place of measured ones:
-- the factory file is small, and the plans should suit the library it grows into.
ANALYZE;
DELETE FROM sqlite_stat1;
INSERT INTO sqlite_stat1(tbl, idx, stat) VALUES
  ('Styles', 'StylesByMeter', '1000 167 1 1'), ('Styles', 'StylesByFeel', '1000 200 1 1 1'),
  ('Styles', 'StylesByTexture', '1000 200 1 1'), ('Styles', 'StylesByVolume', '1000 334 1 1 1'),
  ('Styles', 'StylesByName', '1000 1 1 1'), ('Patterns', 'PatternsByStyle', '20000 20 1'),
  ('StyleKind', 'sqlite_autoindex_StyleKind_1', '1500 2 1'), ('StyleKind', 'StyleKindByStyle', '1500 2'),
  ('StylePatch', 'sqlite_autoindex_StylePatch_1', '1500 2 1'), ('StylePatch', 'StylePatchByStyle', '1500 2'),
  ('StyleLabel', 'sqlite_autoindex_StyleLabel_1', '500 1 1'), ('StyleLabel', 'StyleLabelByStyle', '500 1'),
  ('LastIDs', 'sqlite_autoindex_LastIDs_1', '12 1'), ('Meters', NULL, '6'), ('Feels', NULL, '5'),
  ('Textures', NULL, '5'), ('Volumes', NULL, '3'), ('Collections', NULL, '2'), ('Kinds', NULL, '20'),
  ('Patches', NULL, '10'), ('TempoGroups', NULL, '4'), ('Songs', NULL, '100');
