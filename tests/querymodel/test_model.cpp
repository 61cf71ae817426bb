/*
 * Tests the TatMetaSQL object model apart from JSON. They cover how fields resolve their table
 * alias and expression, when a field counts as available, and identifier quoting per dialect. They
 * also cover case-insensitive look-ups by alias, name and display label, unique alias numbering,
 * and alias renames that follow into conditions, group and order fields and joins. Further tests
 * cover freeing tables, syncing group fields, applying display labels to a dataset, and CopyFrom.
 * Three tests drive tables or fields through long sequences of random changes from a fixed-seed
 * linear congruential generator and check indexed look-ups against a plain scan, so a failure
 * repeats at the step it reports.
 */
#include "QueryModelTestUtil.h"

#include <gtest/gtest.h>

using namespace qmtest;

// With exactly one table, a field with an empty table alias takes that table's alias. A second
// table makes the choice ambiguous, so the alias, the "o." qualifier and GetTable are all cleared.
TEST(Model, FieldTableAliasFollowsTheOnlyTable) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlField* f = addField(q, {}, QStringLiteral("ID"));
    EXPECT_EQ(f->TableAlias(), QStringLiteral("o"));
    EXPECT_EQ(f->FieldExpression(), QStringLiteral("o.ID"));
    EXPECT_EQ(f->GetTable(), q.SQLTables()[0]);
    addTable(q, QStringLiteral("Customers"));
    EXPECT_EQ(f->TableAlias(), QString());
    EXPECT_EQ(f->FieldExpression(), QStringLiteral("ID"));
    EXPECT_EQ(f->GetTable(), nullptr);
}

// A table alias that matches no table makes the field unavailable and its expression empty, but
// "*" stays available. A custom expression of only blanks is unavailable too.
TEST(Model, AvailabilityOfFields) {
    TatMetaSQL q;
    TatSqlTable* orders = addTable(q, QStringLiteral("Orders"));
    addTable(q, QStringLiteral("Customers"));
    TatSqlField* inTable = addField(q, QStringLiteral("Orders"), QStringLiteral("ID"));
    TatSqlField* missing = addField(q, QStringLiteral("Nowhere"), QStringLiteral("ID"));
    TatSqlField* star = addField(q, QStringLiteral("Nowhere"), QStringLiteral("*"));
    TatSqlField* custom = addField(q, {}, QStringLiteral("x"));
    custom->SetExpressionType(etCustomExpr);
    custom->SetFieldExpression(QStringLiteral("   "));
    EXPECT_TRUE(inTable->Available());
    EXPECT_FALSE(missing->Available());
    EXPECT_EQ(missing->FieldExpression(), QString());
    EXPECT_TRUE(star->Available());
    EXPECT_FALSE(custom->Available());
    // Deactivating a table makes its fields unavailable and drops them from the SQL.
    orders->SetActive(false);
    EXPECT_FALSE(inTable->Available());
    EXPECT_FALSE(q.SQL().contains(QStringLiteral("ID")));
    // A field that belongs to no query is never available.
    TatSqlField loose;
    loose.SetFieldName(QStringLiteral("x"));
    EXPECT_FALSE(loose.Available());
}

TEST(Model, ExpressionsAndGroupFunctions) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    addTable(q, QStringLiteral("Order Details"), QStringLiteral("od"));
    TatSqlField* f = addField(q, {}, QStringLiteral("Unit Price"));
    // expected[g] is indexed by the enum value, which assumes agfNone to agfAvg run 0 to 5 in this
    // order. Access delimits the name with brackets because of its space.
    const char* expected[] = {"od.[Unit Price]",      "COUNT(od.[Unit Price])", "SUM(od.[Unit Price])",
                              "MAX(od.[Unit Price])", "MIN(od.[Unit Price])",   "AVG(od.[Unit Price])"};
    for (int g = agfNone; g <= agfAvg; ++g) {
        f->SetGroupFunction(static_cast<TatSQLGroupFunction>(g));
        EXPECT_EQ(f->FieldExpression(), QString::fromLatin1(expected[g]));
    }
    // Switching to a custom expression starts from the standard one, without the hook.
    q.OnGetFieldExpression = [](TatMetaSQL*, TatSqlField*, QString& e) { e = QStringLiteral("hooked"); };
    f->SetExpressionType(etCustomExpr);
    EXPECT_EQ(f->CustomExpression(), QStringLiteral("AVG(od.[Unit Price])"));
    EXPECT_EQ(f->FieldExpression(), QStringLiteral("hooked"));
    q.OnGetFieldExpression = nullptr;
    f->SetFieldExpression(QStringLiteral("1+1"));
    EXPECT_EQ(f->FieldExpression(), QStringLiteral("1+1"));
    // Back on etStandard, SetFieldExpression is ignored and the stored custom text "1+1" is kept.
    f->SetExpressionType(etStandard);
    f->SetFieldExpression(QStringLiteral("ignored"));
    EXPECT_EQ(f->CustomExpression(), QStringLiteral("1+1"));
    // Restating the type it has changes nothing.
    f->SetExpressionType(etStandard);
    EXPECT_EQ(f->CustomExpression(), QStringLiteral("1+1"));
}

TEST(Model, IdentifierQuoting) {
    TatMetaSQL q;
    // MSSQL delimits with brackets. Dotted names are quoted part by part, the alias takes only the
    // last part, and a "]" inside a name is doubled.
    q.SetSQLSyntax(ssMSSQL);
    const struct {
        const char* text;
        const char* name;
        const char* alias;
    } cases[] = {
        {"Orders", "Orders", "Orders"},
        {"*", "*", "*"},
        {"Order Details", "[Order Details]", "[Order Details]"},
        {"dbo.Orders", "dbo.Orders", "Orders"},
        {"dbo.Order Details", "dbo.[Order Details]", "[Order Details]"},
        {"my db.Orders", "[my db].Orders", "Orders"},
        // Anything but a plain identifier is delimited, so the statement runs.
        {"1st", "[1st]", "[1st]"},
        {"Umsätze", "[Umsätze]", "[Umsätze]"},
        {"Order#", "[Order#]", "[Order#]"},
        {"Unit-Price", "[Unit-Price]", "[Unit-Price]"},
        {"a]b", "[a]]b]", "[a]]b]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(q.QuoteName(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(q.QuoteAlias(QString::fromUtf8(c.text)), QString::fromUtf8(c.alias)) << c.text;
    }
    // Under MySQL as configured here, double quotes delimit "a b".
    q.SetSQLSyntax(ssMySQL);
    EXPECT_EQ(q.QuoteIdentifier(QStringLiteral("a b")), QStringLiteral("\"a b\""));
}

// The alias index is kept up to date by parts; after every kind of change it must answer as a plain
// search through the tables does.
TEST(Model, TableLookupsFollowEveryChange) {
    TatMetaSQL q;
    TatSQLTables& tables = q.SQLTables();
    const QStringList names{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b"),
                            QStringLiteral("c"), QString()};
    // Fixed seed, so every run makes the same changes. The shift drops the low bits, which cycle
    // quickly in this kind of generator, before the modulo takes a value in 0..bound-1.
    unsigned seed = 7;
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(bound));
    };
    for (int step = 0; step < 2000; ++step) {
        const int count = tables.Count();
        // An empty list can only take an insert, because the other cases index existing tables.
        // Inserts (0 and 1) are twice as likely as each other change.
        switch (count == 0 ? 0 : next(6)) {
        case 0:
        case 1: {
            TatSqlTable* t = tables.Insert(next(count + 1));
            // Table names use only the first four entries. Aliases may also take the empty fifth,
            // and "B"/"b" differ only by case to test case-insensitive matching.
            t->SetTableName(names[next(4)]);
            if (next(2))
                t->SetTableAlias(names[next(5)]);
            break;
        }
        case 2:
            tables[next(count)]->SetTableAlias(names[next(5)]);
            break;
        case 3:
            tables[next(count)]->SetTableName(names[next(4)]);
            break;
        case 4:
            tables.Move(next(count), next(count));
            break;
        default:
            tables.Delete(next(count));
            break;
        }
        if (next(3) == 0)
            continue; // let several changes pile up before the next look-up
        for (const QString& alias : names) {
            // The reference contract: FindByAlias gives the last table with that alias and
            // FindFirstByAlias the first, ignoring case.
            TatSqlTable *first = nullptr, *last = nullptr;
            for (int i = 0; i < tables.Count(); ++i)
                if (tables[i]->TableAlias().compare(alias, Qt::CaseInsensitive) == 0) {
                    if (!first)
                        first = tables[i];
                    last = tables[i];
                }
            ASSERT_EQ(tables.FindByAlias(alias), last) << step;
            ASSERT_EQ(tables.FindFirstByAlias(alias), first) << step;
        }
    }
}

// Numbered aliases are searched from where the last search ended while nothing can have freed a
// number; whatever happens in between, the alias given is the first free one.
TEST(Model, UniqueAliasIsTheFirstFreeNumber) {
    TatMetaSQL q;
    TatSQLFields& fields = q.SQLFields();
    // "ID1" and "id2" look like numbered forms of "id". For example, with "id" and "ID1" already
    // taken, base "id" must give "id2".
    const QStringList names{QStringLiteral("id"), QStringLiteral("ID1"), QStringLiteral("ref"),
                            QStringLiteral("id2"), QStringLiteral("x")};
    unsigned seed = 99;
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(bound));
    };
    for (int step = 0; step < 3000; ++step) {
        const int count = fields.Count();
        const int what = count == 0 ? 0 : next(10);
        if (what <= 4) { // a new field named after a column, as building a query does
            TatSqlField* f = fields.Add();
            f->SetFieldName(names[next(names.size())]);
            // An aggregate field stops blocking candidates by its name, since FindByAlias falls
            // back to names only for plain fields.
            if (next(4) == 0)
                f->SetGroupFunction(agfSum);
            const QString base = next(2) ? f->FieldName() : names[next(names.size())];
            QString expected = base;
            // Reference: try base, base1, base2, and so on until no field answers to the candidate
            // or only f itself does. Because this uses FindByAlias, names of plain fields block
            // candidates too.
            for (int n = 1;; ++n) {
                const TatSqlField* found = fields.FindByAlias(expected);
                if (!found || found == f)
                    break;
                expected = base + QString::number(n);
            }
            f->SetUniqueAlias(base);
            ASSERT_EQ(f->FieldAlias(), expected) << step;
            continue;
        }
        TatSqlField* f = fields[next(count)];
        switch (what) {
        case 5:
            f->SetFieldAlias(names[next(names.size())]);
            break;
        case 6:
            f->SetFieldName(names[next(names.size())]);
            break;
        case 7:
            f->SetGroupFunction(next(2) ? agfNone : agfMax);
            break;
        case 8:
            fields.Delete(next(count));
            break;
        default: {
            const QString base = names[next(names.size())];
            QString expected = base;
            for (int n = 1;; ++n) {
                const TatSqlField* found = fields.FindByAlias(expected);
                if (!found || found == f)
                    break;
                expected = base + QString::number(n);
            }
            // If the base already equals f's alias ignoring case, the alias is expected to stay
            // exactly as it is, keeping its original case.
            if (base.compare(f->FieldAlias(), Qt::CaseInsensitive) == 0)
                expected = f->FieldAlias();
            f->SetUniqueAlias(base);
            ASSERT_EQ(f->FieldAlias(), expected) << step;
            break;
        }
        }
    }
}

TEST(Model, LookupsIgnoreCase) {
    TatMetaSQL q;
    TatSqlTable* a1 = addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlTable* a2 = addTable(q, QStringLiteral("Other"), QStringLiteral("O"));
    // Table FindByAlias returns the last match, while FindTable returns the first. An empty name
    // finds nothing.
    EXPECT_EQ(q.SQLTables().FindByAlias(QStringLiteral("o")), a2); // the last one
    EXPECT_EQ(q.FindTable(QStringLiteral("O")), a1);               // the first one
    EXPECT_EQ(q.FindTable(QString()), nullptr);
    a2->SetTableAlias(QStringLiteral("x"));
    EXPECT_EQ(q.SQLTables().FindByAlias(QStringLiteral("o")), a1);

    TatSqlField* count = addField(q, QStringLiteral("o"), QStringLiteral("ID"), QStringLiteral("N"));
    count->SetGroupFunction(agfCount);
    TatSqlField* plain = addField(q, QStringLiteral("o"), QStringLiteral("ID"), QStringLiteral("Ident"));
    EXPECT_EQ(q.SQLFields().FindByAlias(QStringLiteral("n")), count);
    // Field look-up tries aliases first, then names, but only of fields without a group function,
    // so agfMax hides "ID".
    EXPECT_EQ(q.SQLFields().FindByAlias(QStringLiteral("id")), plain); // by name, plain fields only
    plain->SetGroupFunction(agfMax);
    EXPECT_EQ(q.SQLFields().FindByAlias(QStringLiteral("id")), nullptr);

    TatSQLOrderField* o = q.OrderFields().Add();
    o->SetFieldAlias(QStringLiteral("Ident"));
    // "ID" finds the order field only while "Ident" is a plain field named ID, so order-field
    // look-up also goes through field names.
    EXPECT_EQ(q.OrderFields().FindByAlias(QStringLiteral("IDENT")), o);
    EXPECT_EQ(q.OrderFields().FindByAlias(QStringLiteral("ID")), nullptr);
    plain->SetGroupFunction(agfNone);
    EXPECT_EQ(q.OrderFields().FindByAlias(QStringLiteral("ID")), o);

    count->SetDisplayLabel(QStringLiteral("Number"));
    plain->SetDisplayLabel(QStringLiteral("number"));
    // Both labels match ignoring case, and the second-added field is expected.
    EXPECT_EQ(q.SQLFields().FindByDisplayLabel(QStringLiteral("NUMBER")), plain);
    // Moving items keeps look-ups right.
    plain->SetIndex(0);
    plain->SetFieldAlias(QStringLiteral("N"));
    EXPECT_EQ(q.SQLFields().FindByAlias(QStringLiteral("N")), plain);
}

// Look-ups are indexed as fields are added; every kind of change must still find what a plain
// scan finds: the first field of that alias, else the first plain field of that name.
TEST(Model, FieldLookupsMatchAScanThroughEveryChange) {
    TatMetaSQL q;
    TatSQLFields& fields = q.SQLFields();
    const QStringList keys = {"a", "B", "c", "A", "b"};
    // The contract under test: the first field whose alias matches ignoring case, else the first
    // plain field whose name matches.
    auto scan = [&](const QString& name) -> TatSqlField* {
        for (int i = 0; i < fields.Count(); ++i)
            if (fields[i]->FieldAlias().compare(name, Qt::CaseInsensitive) == 0)
                return fields[i];
        for (int i = 0; i < fields.Count(); ++i)
            if (fields[i]->GroupFunction() == agfNone &&
                fields[i]->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                return fields[i];
        return nullptr;
    };
    std::uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int step = 0; step < 2000; ++step) {
        const int count = fields.Count();
        // next(7) gives 0..6. Case 1 inserts a field with an alias and no name. The default case
        // moves a field with SetIndex.
        switch (count == 0 ? 0 : next(7)) {
        case 0: { // append, then name it
            TatSqlField* f = fields.Add();
            f->SetFieldName(keys[next(5)]);
            f->SetFieldAlias(keys[next(5)]);
            break;
        }
        case 1: { // insert in front of others
            TatSqlField* f = fields.Insert(next(count + 1));
            f->SetFieldAlias(keys[next(5)]);
            break;
        }
        case 2:
            fields[next(count)]->SetFieldAlias(keys[next(5)]);
            break;
        case 3:
            fields[next(count)]->SetFieldName(keys[next(5)]);
            break;
        case 4:
            fields[next(count)]->SetGroupFunction(next(2) ? agfNone : agfSum);
            break;
        case 5: // few fields, so one change often changes which field a key finds
            while (fields.Count() > 4)
                fields.Delete(next(fields.Count()));
            break;
        default:
            fields[next(count)]->SetIndex(next(count));
            break;
        }
        // Several changes may come between look-ups.
        if (next(3) != 0)
            continue;
        for (const QString& k : keys)
            ASSERT_EQ(fields.FindByAlias(k), scan(k)) << "step " << step << " key " << k.toStdString();
    }
}

TEST(Model, DisplayLabelsAndNames) {
    TatMetaSQL q;
    TatSqlField* f = addField(q, {}, QStringLiteral("ID"), QStringLiteral("Key"));
    // DisplayLabel defaults to the alias. Setting a label equal to the alias stores nothing, but
    // the comparison is case-sensitive.
    EXPECT_EQ(f->DisplayLabel(), QStringLiteral("Key"));
    f->SetDisplayLabel(QStringLiteral("Number"));
    EXPECT_EQ(f->StoredDisplayLabel(), QStringLiteral("Number"));
    f->SetDisplayLabel(QStringLiteral("Key"));
    EXPECT_EQ(f->StoredDisplayLabel(), QString());
    f->SetDisplayLabel(QStringLiteral("key")); // case counts
    EXPECT_EQ(f->StoredDisplayLabel(), QStringLiteral("key"));
    EXPECT_EQ(f->DisplayName(), QStringLiteral("Key"));
    // DisplayName uses the alias, else the field name. A table's alias defaults to its name.
    f->SetFieldAlias(QString());
    EXPECT_EQ(f->DisplayName(), QStringLiteral("ID"));
    TatSqlTable* t = addTable(q, QStringLiteral("Orders"));
    EXPECT_EQ(t->DisplayName(), QStringLiteral("Orders"));
    EXPECT_EQ(t->TableAlias(), QStringLiteral("Orders"));
    TatSQLJoin* j = q.TableJoins().Add();
    j->SetPrimaryTableAlias(QStringLiteral("a"));
    // A join's DisplayName is its class name until both aliases are set, then "primary - foreign".
    EXPECT_EQ(j->DisplayName(), QStringLiteral("TatSQLJoin"));
    j->SetForeignTableAlias(QStringLiteral("b"));
    EXPECT_EQ(j->DisplayName(), QStringLiteral("a - b"));
}

TEST(Model, UniqueFieldAliases) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    TatSqlField* a = addField(q, QStringLiteral("o"), QStringLiteral("Amount"));
    TatSqlField* b = addField(q, QStringLiteral("c"), QStringLiteral("Amount"));
    TatSqlField* c = addField(q, QStringLiteral("c"), QStringLiteral("Amount"));
    a->SetUniqueAlias(QStringLiteral("Amount"));
    b->SetUniqueAlias(QStringLiteral("Amount"));
    // c keeps the case it asked for. "amount" and "Amount1" are taken ignoring case, so it gets
    // "amount2".
    c->SetUniqueAlias(QStringLiteral("amount"));
    EXPECT_EQ(a->FieldAlias(), QStringLiteral("Amount"));
    EXPECT_EQ(b->FieldAlias(), QStringLiteral("Amount1"));
    EXPECT_EQ(c->FieldAlias(), QStringLiteral("amount2"));
    c->SetUniqueAlias(QStringLiteral("AMOUNT2")); // same alias ignoring case: nothing happens
    EXPECT_EQ(c->FieldAlias(), QStringLiteral("amount2"));
}

TEST(Model, QualifiedAliasesRenameBothFieldsAndFollowers) {
    TatMetaSQL q;
    q.SetQualifiedFieldAliases(true);
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    TatSqlField* a = addField(q, QStringLiteral("o"), QStringLiteral("Amount"));
    a->SetUniqueAlias(QStringLiteral("Amount"));
    TatSqlField* other = addField(q, QStringLiteral("o"), QStringLiteral("ID"), QStringLiteral("OID"));
    addValueCondition(q.Conditions(), QStringLiteral("Amount"), QStringLiteral(">"), 5);
    TatSQLCondition* group = q.Conditions().Add();
    group->SetConditionType(ctSubConditions);
    TatSQLCondition* fc = addValueCondition(group->SubConditions(), QStringLiteral("OID"),
                                            QStringLiteral("="), QStringLiteral("amount"));
    fc->SetConditionType(ctFieldCompare);
    q.GroupFields().Add()->SetFieldAlias(QStringLiteral("amount"));
    q.OrderFields().Add()->SetFieldAlias(QStringLiteral("Amount"));
    TatSQLJoin* j =
        addJoin(q, QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("Amount"), QStringLiteral("x"));

    TatSqlField* b = addField(q, QStringLiteral("c"), QStringLiteral("Amount"));
    // With qualified aliases, claiming an alias another field holds prefixes both fields with
    // their table alias. Every reference to a's old alias then follows it: the top condition, the
    // compare value inside the group (matched ignoring case), and the group, order and
    // join-condition fields. fc's own alias and unrelated fields are left alone.
    b->RenameAlias(QStringLiteral("Amount"));
    EXPECT_EQ(a->FieldAlias(), QStringLiteral("o_Amount"));
    EXPECT_EQ(b->FieldAlias(), QStringLiteral("c_Amount"));
    EXPECT_EQ(q.Conditions()[0]->FieldAlias(), QStringLiteral("o_Amount"));
    EXPECT_EQ(fc->Value().toString(), QStringLiteral("o_Amount"));
    EXPECT_EQ(fc->FieldAlias(), QStringLiteral("OID"));
    EXPECT_EQ(q.GroupFields()[0]->FieldAlias(), QStringLiteral("o_Amount"));
    EXPECT_EQ(q.OrderFields()[0]->FieldAlias(), QStringLiteral("o_Amount"));
    EXPECT_EQ(j->JoinConditions()[0]->FieldAlias(), QStringLiteral("o_Amount"));
    EXPECT_EQ(other->FieldAlias(), QStringLiteral("OID"));
}

TEST(Model, TableRenames) {
    const struct {
        const char* requested;
        const char* alias;
    } cases[] = {{"orders.db", "orders"}, {"main.dbo.orders", "main"}, {"x.y.z", "z"},
                 {"sales", "sales1"},     {"x.Sales", "Sales1"},       {"cust", "cust"}};
    for (const auto& c : cases) {
        TatMetaSQL q;
        addTable(q, QStringLiteral("Orders"), QStringLiteral("Sales"));
        TatSqlTable* t = addTable(q, QStringLiteral("Customers"));
        t->RenameAlias(QString::fromLatin1(c.requested));
        EXPECT_EQ(t->TableAlias(), QString::fromLatin1(c.alias)) << c.requested;
    }
}

TEST(Model, TableRenameUpdatesJoinsAndFields) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlTable* c = addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    TatSqlField* fc = addField(q, QStringLiteral("C"), QStringLiteral("ID"));
    TatSqlField* fo = addField(q, QStringLiteral("o"), QStringLiteral("ID"));
    TatSqlField* custom = addField(q, QStringLiteral("c"), QStringLiteral("ID"));
    custom->SetExpressionType(etCustomExpr);
    TatSQLJoin* j1 = addJoin(q, QStringLiteral("o"), QStringLiteral("c"), {}, {});
    TatSQLJoin* j2 = addJoin(q, QStringLiteral("c"), QStringLiteral("o"), {}, {});
    // Join sides and fields that refer to "c" ignoring case (fc uses "C") follow the rename. The
    // custom-expression field keeps "c".
    c->RenameAlias(QStringLiteral("cust"));
    EXPECT_EQ(j1->ForeignTableAlias(), QStringLiteral("cust"));
    EXPECT_EQ(j2->PrimaryTableAlias(), QStringLiteral("cust"));
    EXPECT_EQ(j2->ForeignTableAlias(), QStringLiteral("o"));
    EXPECT_EQ(fc->TableAlias(), QStringLiteral("cust"));
    EXPECT_EQ(fo->TableAlias(), QStringLiteral("o"));
    EXPECT_EQ(custom->TableAlias(), QStringLiteral("c"));
}

TEST(Model, FreeingATableFreesJoinsThatBringItIn) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("A"));
    TatSqlTable* b = addTable(q, QStringLiteral("B"));
    addTable(q, QStringLiteral("C"));
    addJoin(q, QStringLiteral("A"), QStringLiteral("b"), {}, {});
    TatSQLJoin* keep = addJoin(q, QStringLiteral("B"), QStringLiteral("C"), {}, {});
    addJoin(q, QStringLiteral("C"), QString(), {}, {});
    // Only the join with B as primary is expected to remain. The join with foreign alias "b"
    // (matched ignoring case) goes, and so does the join with an empty foreign alias.
    b->Free();
    ASSERT_EQ(q.TableJoins().Count(), 1);
    EXPECT_EQ(q.TableJoins()[0], keep);
}

TEST(Model, SyncGroupFields) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("T"));
    addField(q, {}, QStringLiteral("a"), QStringLiteral("A"));
    addField(q, {}, QStringLiteral("n"), QStringLiteral("N"))->SetGroupFunction(agfCount);
    addField(q, {}, QStringLiteral("b"), QStringLiteral("B"));
    addField(q, {}, QStringLiteral("c"), QStringLiteral("C"))->SetActive(false);
    EXPECT_TRUE(q.HasAggregates());
    // Returns true when it changed the group list. The aggregate N and the inactive C are left
    // out, giving A and B.
    EXPECT_TRUE(q.SyncGroupFields());
    ASSERT_EQ(q.GroupFields().Count(), 2);
    EXPECT_EQ(q.GroupFields()[0]->FieldAlias(), QStringLiteral("A"));
    EXPECT_EQ(q.GroupFields()[1]->FieldAlias(), QStringLiteral("B"));
    EXPECT_FALSE(q.SyncGroupFields());
    q.SQLFields()[1]->SetGroupFunction(agfNone);
    EXPECT_FALSE(q.HasAggregates());
    // With no aggregate left, syncing empties the group fields. A second call reports no change.
    EXPECT_TRUE(q.SyncGroupFields());
    EXPECT_EQ(q.GroupFields().Count(), 0);
    EXPECT_FALSE(q.SyncGroupFields());
}

namespace {
// Gives only FieldCount, Fields, FieldName and SetDisplayLabel. ApplyDisplayLabels accepts it, so
// that is all it uses from a dataset here.
struct FakeField {
    QString name, label;
    const QString& FieldName() const { return name; }
    void SetDisplayLabel(const QString& l) { label = l; }
};
struct FakeDataSet {
    std::vector<FakeField> fields;
    int FieldCount() const { return static_cast<int>(fields.size()); }
    FakeField* Fields(int i) { return &fields[static_cast<size_t>(i)]; }
};
} // namespace

TEST(Model, ApplyDisplayLabelsByFieldAlias) {
    TatMetaSQL q;
    addField(q, {}, QStringLiteral("x"), QStringLiteral("Total"))
        ->SetDisplayLabel(QStringLiteral("Grand total"));
    addField(q, {}, QStringLiteral("y"), QStringLiteral("Plain"));
    FakeDataSet ds{
        {{QStringLiteral("total"), {}}, {QStringLiteral("Plain"), {}}, {QStringLiteral("Other"), {}}}};
    // Dataset fields are matched to query aliases ignoring case ("total" finds Total). Plain gets
    // its alias as its label, and unmatched Other is untouched.
    q.ApplyDisplayLabels(ds);
    EXPECT_EQ(ds.fields[0].label, QStringLiteral("Grand total"));
    EXPECT_EQ(ds.fields[1].label, QStringLiteral("Plain"));
    EXPECT_EQ(ds.fields[2].label, QString());
}

TEST(Model, CopyFromReproducesTheQuery) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(q, QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("oc"), ftString);
    addField(q, QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("cc"), ftString);
    addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("N"))
        ->SetGroupFunction(agfCount);
    addJoin(q, QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("oc"), QStringLiteral("cc"),
            altLeftJoin);
    TatSQLCondition* custom = q.Conditions().Add();
    custom->SetConditionType(ctCustomExpr);
    custom->SetExpression(QStringLiteral("o.Freight > :minimum"));
    q.Params()[0]->SetAsInteger(10);
    q.Params()[0]->SetCaption(QStringLiteral("Minimum"));
    q.SyncGroupFields();
    q.OrderFields().Add()->SetFieldAlias(QStringLiteral("N"));
    q.SetCustomFilter(QStringLiteral("1=1"));
    q.SetDistinct(true);
    q.SetConditionsLogicalOper(lgOr);
    // The hook leaves the expression as it is, so the SQL is unaffected. The test only checks that
    // CopyFrom copies it.
    q.OnGetFieldExpression = [](TatMetaSQL*, TatSqlField*, QString&) {};

    TatMetaSQL copy;
    copy.SyntaxConf().SetMaskChar(QStringLiteral("?"));
    // CopyFrom replaces the target's syntax settings, so its "?" mask reverts to "*". It also
    // copies parameter values and captions, the hook and the conditions' logical operator.
    copy.CopyFrom(q);
    EXPECT_EQ(copy.SQL(), q.SQL());
    EXPECT_EQ(copy.SyntaxConf().MaskChar(), QStringLiteral("*"));
    EXPECT_EQ(copy.Params().Count(), 1);
    EXPECT_EQ(copy.Params()[0]->AsInteger(), 10);
    EXPECT_EQ(copy.Params()[0]->Caption(), QStringLiteral("Minimum"));
    EXPECT_TRUE(static_cast<bool>(copy.OnGetFieldExpression));
    EXPECT_EQ(copy.Conditions().LogicalOper(), lgOr);
    // The parameter value 10 appears in the SQL in place of ":minimum".
    EXPECT_TRUE(copy.SQL().contains(QStringLiteral("o.Freight > 10")));
}
