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
CREATE INDEX StyleKindByStyle ON StyleKind(StyleID);
CREATE INDEX StylePatchByStyle ON StylePatch(StyleID);
CREATE INDEX StyleLabelByStyle ON StyleLabel(StyleID);
-- Every style with the tempo groups its tempo falls in (TempoFrom <= Tempo <= TempoTo).
CREATE VIEW StylesTempoGroups AS
  SELECT Styles.*, TempoGroups.TempoGroupID AS TempoGroupID, TempoGroups.TempoGroup AS TempoGroup
  FROM Styles LEFT JOIN TempoGroups ON TempoGroups.TempoFrom <= Styles.Tempo AND Styles.Tempo <= TempoGroups.TempoTo;
