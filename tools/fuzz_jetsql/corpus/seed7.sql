TRANSFORM Sum(c) SELECT a, Count(*) AS n FROM t GROUP BY a PIVOT b IN ('x', "y", 3)
