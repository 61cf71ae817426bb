SELECT DLookup("b", "t", "a = " & a), DCount('*', '[u]'), Partition(c, 0, 100, 10), b ALike 'x%' FROM [SELECT * FROM t]. AS q; UNION ALL SELECT 1, 2, 3, 4 FROM u
