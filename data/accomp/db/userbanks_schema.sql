-- The user's own patterns and banks (labels). Ids from 100000 up keep them apart from factory ones.
CREATE TABLE Patterns(PatternID INTEGER PRIMARY KEY CHECK (PatternID >= 100000), PName TEXT COLLATE NOCASE, Data BLOB);
CREATE TABLE Labels(LabelID INTEGER PRIMARY KEY, Label TEXT COLLATE NOCASE);
CREATE TABLE PatternLabel(PatternID INTEGER, LabelID INTEGER, PRIMARY KEY(PatternID, LabelID) ON CONFLICT IGNORE);
CREATE TABLE LastIDs(TableName TEXT PRIMARY KEY COLLATE NOCASE, LastID INTEGER);
CREATE INDEX PatternLabelByLabel ON PatternLabel(LabelID);
CREATE VIEW LabeledPatterns AS SELECT Patterns.PatternID AS PatternID, Patterns.PName AS PName FROM Patterns;
