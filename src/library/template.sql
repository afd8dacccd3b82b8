-- The database delivered beside the program and copied into the data folder
-- on first start: the bookmark table, empty. The history table is created by
-- the program itself.
CREATE TABLE IF NOT EXISTS "url" ("id"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"name"  TEXT,"url"  TEXT);
