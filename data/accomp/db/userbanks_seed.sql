INSERT INTO LastIDs(TableName, LastID) VALUES ('[Patterns]', 100000), ('[Labels]', 1);
