INSERT INTO Meters(MeterID, Meter) VALUES (1, '4/4'), (2, '3/4'), (3, '6/8'), (4, '2/4'), (5, '5/4'), (6, '12/8');
INSERT INTO Feels(FeelID, Feel) VALUES (1, 'Straight'), (2, 'Swing'), (3, 'Shuffle');
INSERT INTO Textures(TextureID, Texture) VALUES (1, 'Strummed'), (2, 'Picked'), (3, 'Mixed');
INSERT INTO Volumes(VolumeID, Volume) VALUES (1, 'Soft'), (2, 'Medium'), (3, 'Loud');
INSERT INTO Collections(CollectionID, Collection) VALUES (1, 'Factory');
INSERT INTO Kinds(KindID, Kind) VALUES (1, 'Folk'), (2, 'Rock'), (3, 'Pop'), (4, 'Country'), (5, 'Latin'),
  (6, 'Jazz'), (7, 'Blues'), (8, 'Ballad');
INSERT INTO Patches(PatchID, Patch) VALUES (1, 'Acoustic Guitar (nylon)'), (2, 'Acoustic Guitar (steel)'),
  (3, 'Electric Guitar (clean)'), (4, 'Electric Guitar (jazz)');
INSERT INTO TempoGroups(TempoGroupID, TempoGroup, TempoFrom, TempoTo) VALUES (1, 'Slow', 0, 89),
  (2, 'Medium', 90, 129), (3, 'Fast', 130, 999);
INSERT INTO LastIDs(TableName, LastID) VALUES ('[Styles]', 1), ('[Patterns]', 1), ('[Songs]', 1),
  ('[Meters]', 7), ('[Feels]', 4), ('[Textures]', 4), ('[Volumes]', 4), ('[Collections]', 2), ('[Kinds]', 9),
  ('[Patches]', 5), ('[TempoGroups]', 4);
