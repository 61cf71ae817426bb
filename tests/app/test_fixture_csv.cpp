// The whole CSV of every table of every fixture, as `quillwort --sql "SELECT * FROM [table]"` writes
// it, is the same as the program wrote before dates, singles and currency moved to their stored forms
// and arithmetic formatting. The digests were taken from that earlier program's output.
#include "Fixtures.h"
#include "app/TCommandLine.h"

#include <QCryptographicHash>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// One expected result: the fixture file name, the table to select from, and the SHA-256 digest of
// the whole CSV text that TCommandLine::Run writes for a SELECT * of that table.
struct TableDigest {
    // A bare file name, not a path; it is resolved with qwtest::fixturePath before it is checked
    // or opened.
    const char* fixture;
    // Read as UTF-8 and put inside square brackets in the query, so names with spaces or non-ASCII
    // letters, such as "Order Details" or "Umsätze", need no other quoting.
    const char* table;
    // Lowercase hex, the form toHex produces, because the comparison is a plain byte comparison.
    // When rows share a digest, as the three queryTestV2000 tables do, their CSV output is the
    // same byte for byte.
    const char* sha256;
};

// Each row is checked on its own, in list order. A new table gets covered only by adding a row
// here with the digest of its current output.
const TableDigest kDigests[] = {
    {"ASampleDatabase.accdb", "Asset Items",
     "5b171102de9c0114fc3833c85c57cb11c3abb1d55b02043e32f8cf408477b7d8"},
    {"DateTestDatabase.mdb", "DateTest", "f4e8642323c1bcc19fabca28df364e644e46fd2082a1ea909fb1b91149c9b6b4"},
    {"claims2018.mdb", "calles", "06b7a87f5b773db113de3196939a02dffa7637b236ff73bdffec223ae171f31a"},
    {"claims2018.mdb", "categorias", "d0522c5df0d364e9d163ee0bf2c3e4dd8aba72fe1ba67e86116bce8433be677e"},
    {"claims2018.mdb", "motivos", "19a3a9cea2d40dfc92988174cd1aab5135f11493546e52413a2db086071fcf5f"},
    {"claims2018.mdb", "personas", "72ad245ac33ba1b0fcec0d72bfdb0bee0539c726f4cfde95375f19e3b1059bd5"},
    {"claims2018.mdb", "segmentos", "5b101904ab03f0d5cf2c31392392775708dee100631bdd3ebf2c579107b01b9b"},
    {"claims2018.mdb", "solicitantes", "7aa7047f1fdf5d4033dc95462264f9cf9319767574f84abaadff918121a325cf"},
    {"claims2018.mdb", "solicitudes", "eb8a386f93d2b3fc859114660452d9bf55fef5115a07d894876c0526fe389b06"},
    {"daoExamples2007.accdb", "ContractEmployees",
     "189538094fc605336392e35fdd5fe6627b1a934e07b87d2bfff8367ed89514d4"},
    {"daoExamples2007.accdb", "Customers",
     "04df34a312904e4e7c2777d41d12c6c49dbda4a1d32e51a8c41c8584f6498e62"},
    {"daoExamples2007.accdb", "CustomersForAppend",
     "5967038ce565cf8b83d18bd3866a4469d67988f3e97149fd700a75951b739968"},
    {"daoExamples2007.accdb", "Employees",
     "b548c2f0248ac0d6e023345606eece80f2311709e5a9bfb713f3be6c35d326a1"},
    {"daoExamples2007.accdb", "tblAccessDataTypes",
     "0597a6de483848f9cc344d95d2b80620d3bf196705b78091129a283783208798"},
    {"daoExamples2007.accdb", "tblDecimal",
     "1c4b05817488204eea6262508a5ef70e8db2df4a5d18e6a43a37a3e56b87215d"},
    {"daoExamples2007.accdb", "tblFieldList",
     "0d0d92d792cd1c963fe2674eb745879c06be45373392f1ef16744ba3080c6ee6"},
    {"daoExamples2007.accdb", "tblOLEObjects",
     "33f92f48f7f50fb2560df5afbc02a0f745fa943d69ac37a79dd33201bc19f33f"},
    {"daoExamples2007.accdb", "tblOrder", "2902e09c7877f24d7c7710a3049d38a85cb37b0eb89c30ba536d7493683856e1"},
    {"daoExamples2007.accdb", "tblOrderLine",
     "4625e60f34346e135217482c197ac8bf528b7a8bc406c5141af5da8985066439"},
    {"daoExamples2007.accdb", "tblOrderMV",
     "fcc26371347471a5fae26fd36f571602922397769c5ee3c9a3c00ea6326c3eba"},
    {"daoExamples2007.accdb", "tblOrderMV2",
     "29e6462ab2df61556f976186c55d8fb7450bb0d8ffc054468b447de3fd8c5be6"},
    {"daoExamples2007.accdb", "tblProduct",
     "1a6030ce03c4ffc783d7d5b5dbd319b258c19fc00888446b84e6029570c44fc1"},
    {"daoExamples2007.accdb", "tblProductTransaction",
     "a3f06b4d55492ff727d6e4a2205e8be1c9ebd1dfba3e2294f8f71b36608506e5"},
    {"fixedNumericTestV2000.mdb", "test", "71885f01c7cc19669820600c9ef544ed11e46e0cbecb3db396102209ca0d8a8b"},
    {"musicStore.accdb", "Customer", "e525242c204ca590267d765b895521c7427f7814d2aef249f96896f8ebd3ab3b"},
    {"musicStore.accdb", "Employee", "4f7dd81042e8003b70978aaa22334d60557dee3d8d6ff1adb1fb21c9e29c5bbe"},
    {"musicStore.accdb", "InvoiceLine", "21836e50346f4a717b28fac2b45d3855098ce184886c2038b8226f67cce1a525"},
    {"musicStore.accdb", "Item", "b068f637dbc118a62d494561216633d40ad0b7ccfac7cab6290ccd66aea28230"},
    {"musicStore.accdb", "Purchase", "07842b7df7b0e8659e4bf2cfb15a57744e7a783e2c89a344af17723e7880eedc"},
    {"musicStore.accdb", "PurchaseLine", "5c59168f3578ae46336137d1352a1f69d905d951951063dea0c7b377714bb750"},
    {"musicStore.accdb", "Returns", "48dd254c79471fbd2fc3648f7c8e5c5c354a72546a158dd498a9677be7c74df3"},
    {"musicStore.accdb", "Sale", "9320c7c30fa5dc3be501a65b0169fb871cad46f8bbca251f9488b85bd68ebfb8"},
    {"musicStore.accdb", "Vendor", "664fdf0932e7611a3e93b8575e6b7ab8606e1456e93848021de94be26c1838a3"},
    {"northwind2007.accdb", "Customers", "0b5fcb12cad8400e95b1291edb56cd9089b9a9507b9ed50f80110975376e7020"},
    {"northwind2007.accdb", "Employee Privileges",
     "08879b02c2b497b41a63fd3fe5956db6f25d8aa5770301c34c8bbd16b4ae0b82"},
    {"northwind2007.accdb", "Employees", "c38032c6965eeefed1bf06320a85aacf57c66c6b141893cdd33d91574ccee9e5"},
    {"northwind2007.accdb", "Inventory Transaction Types",
     "703b8ee045dcde6edeb24902cd7a0062e6faf3e309e810c0b804d620c2794ca8"},
    {"northwind2007.accdb", "Inventory Transactions",
     "e55039c293cd65d58c6227c470bce3b4ff58fa84560bb464a4cbed42e9d99c51"},
    {"northwind2007.accdb", "Invoices", "f00ae25c70b511a2a64d6d82f42d00c435630bafd68a376839fbecc601698faf"},
    {"northwind2007.accdb", "Order Details",
     "780c7854669a987f9c146815accbc8338ede4e4de3bcda4e465c18400fb9bf7f"},
    {"northwind2007.accdb", "Order Details Status",
     "8c96b4af572e3506f7d0faf14f3fbed13ab66405ea0a081816815626733fa2ab"},
    {"northwind2007.accdb", "Orders", "e871dbe33c4ba92329035b3d7de7acda166e18ed8eae9d97f0d1e6e9a3f40f96"},
    {"northwind2007.accdb", "Orders Status",
     "8067caa06f94e60d2880771f3448b54c9948113085bf65786bf3795a03848551"},
    {"northwind2007.accdb", "Orders Tax Status",
     "b33b03bf5013bc3f91fa511469f698ff8c629892bfda040cb6fb1842828b9ca7"},
    {"northwind2007.accdb", "Privileges", "29bd1a38eec410cbecf5d34fe1a9a96809cf4c63a4fbfc23acc01975d632548a"},
    {"northwind2007.accdb", "Products", "4753931aabaef573577607fb85b1814bf38daaf068e96266f31302d8edbb95d9"},
    {"northwind2007.accdb", "Purchase Order Details",
     "b2ac011b16af42598ee041f7c946a6caff257f30a63ea7fa5bd8857e5983fb04"},
    {"northwind2007.accdb", "Purchase Order Status",
     "7aaa8f83306ecff60b8039e01612d796c27cf46a079e66ab43c749e559ea88fe"},
    {"northwind2007.accdb", "Purchase Orders",
     "eb118307f894b53940729eeafd7f2e7bde93b318e0bdbcae51e493e28c670a5e"},
    {"northwind2007.accdb", "Sales Reports",
     "4f39dbd3b930f42140fa6c0e6c2aa95de8df6e26e2496affce37fad5c123a0fa"},
    {"northwind2007.accdb", "Shippers", "abfd5552d82ddf85857a3d5eceb9cb998eb2db60fe21abd6340a5518191afc98"},
    {"northwind2007.accdb", "Strings", "27eedc7c79f9eceb2550e3f3fe2583abe5faf8d1948c3f4b71fc6921c2fbca0c"},
    {"northwind2007.accdb", "Suppliers", "19a53b5aad4ea91aa7e15a3f0ec2ebac86de1bcf51c7bf497352526ec9f3c23c"},
    {"nwind.mdb", "Categories", "fd195e8ac9c13993b9a4c8f192c18153de2394716a999d7197c6fdc34a4fc887"},
    {"nwind.mdb", "Customers", "8a883b167dec29d79f2f312c9e28b8ab7bcb0e178c563852907bbb146d773c16"},
    {"nwind.mdb", "Employees", "5a7a5a8e557b7c0b8ba1c8867b3d8c49b3c5d4a38fe0fa5b450bd13f5dde8ee5"},
    {"nwind.mdb", "Order Details", "3065a6c32097369c63838fa7dbc36c785b3ff3d3c353d815f1c741440e9fa9d6"},
    {"nwind.mdb", "Orders", "d58dc51f3d3c6f05c162ec2e2f8fb91600bb3ce948a42251ac3bcb0445d20d96"},
    {"nwind.mdb", "Products", "e08cd9077b028a5b51d759df0daae1821638178751ee3a6199f63c9ccf9599e7"},
    {"nwind.mdb", "Shippers", "9ed0ca5adf86130c7111462494d8da920cdd12ba23a7179ceab9dfe03a90e72a"},
    {"nwind.mdb", "Suppliers", "fedfd631ef2a08fdd1226e01ab681254cee6aa0bb88090a47035bf99257ef994"},
    {"nwind.mdb", "Umsätze", "d58dc51f3d3c6f05c162ec2e2f8fb91600bb3ce948a42251ac3bcb0445d20d96"},
    {"queryTestV2000.mdb", "Table1", "2cd0ec998d9371414d115ee0ad1f2c45082516c4c4e4909270875daaa85979d8"},
    {"queryTestV2000.mdb", "Table2", "2cd0ec998d9371414d115ee0ad1f2c45082516c4c4e4909270875daaa85979d8"},
    {"queryTestV2000.mdb", "Table3", "2cd0ec998d9371414d115ee0ad1f2c45082516c4c4e4909270875daaa85979d8"},
    {"testUnicodeCompV2003.mdb", "Table", "53890732180a42db8f2b375eab3e9e1aaa8e710f760be28e702f2ed76c6c9799"},
    {"testV1997.mdb", "Table1", "badd62e074c791de322a5d70267c7fad2597722591b32f357fd417b49a8ee548"},
    {"testV1997.mdb", "Table2", "40ae849e41cc1a62ff1442d3e7baa8186b740bb4e8d2e0ab3539a480e5bf670e"},
    {"testV1997.mdb", "Table3", "fbf6b30113a4b6418c623a96ed6844f17ef5751b908a16abaa919d0bcd6b7784"},
    {"testV1997.mdb", "Table4", "bf1e20d22849fe1a7b832879b8fe2ef247f0e5e2f5df43af8945c9feff105b5f"},
    {"testV2003.mdb", "Table1", "6ee48e53ba123000f92a06268e36bc4480cd5537a3812b63d623685f53158b6b"},
    {"testV2003.mdb", "Table2", "40ae849e41cc1a62ff1442d3e7baa8186b740bb4e8d2e0ab3539a480e5bf670e"},
    {"testV2003.mdb", "Table3", "fbf6b30113a4b6418c623a96ed6844f17ef5751b908a16abaa919d0bcd6b7784"},
    {"testV2003.mdb", "Table4", "bf1e20d22849fe1a7b832879b8fe2ef247f0e5e2f5df43af8945c9feff105b5f"},
    {"testV2010.accdb", "Table1", "badd62e074c791de322a5d70267c7fad2597722591b32f357fd417b49a8ee548"},
    {"testV2010.accdb", "Table2", "40ae849e41cc1a62ff1442d3e7baa8186b740bb4e8d2e0ab3539a480e5bf670e"},
    {"testV2010.accdb", "Table3", "fbf6b30113a4b6418c623a96ed6844f17ef5751b908a16abaa919d0bcd6b7784"},
    {"testV2010.accdb", "Table4", "bf1e20d22849fe1a7b832879b8fe2ef247f0e5e2f5df43af8945c9feff105b5f"},
};

} // namespace

// Runs the command line in this process for each row, hashes the captured standard output, and
// compares it with the stored digest. This pins every byte of the CSV: header, quoting,
// separators, line endings and each value's text.
TEST(FixtureCsv, EveryTableIsWrittenAsBefore) {
    // Counts only the rows that were really run. That lets the end of the test tell "nothing could
    // be checked" apart from "everything matched".
    int compared = 0;
    for (const TableDigest& d : kDigests) {
        const QString file = qwtest::fixturePath(QString::fromUtf8(d.fixture));
        // A fixture file may be absent on a developer machine. The row is then skipped quietly,
        // while under CI the absence is recorded as a failure. In both cases the loop goes on to
        // the remaining rows.
        if (!QFileInfo::exists(file)) {
            if (qwtest::underCi())
                ADD_FAILURE() << "missing fixture " << d.fixture;
            // Skips the run and the count for this row, so a missing file never reaches
            // TCommandLine::Run.
            continue;
        }
        // Fresh buffers for every row, so one table's output never leaks into the next digest. The
        // err text is used only to explain a failed run.
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        // For example, the row for "Order Details" gives SELECT * FROM [Order Details].
        const QString sql = QStringLiteral("SELECT * FROM [%1]").arg(QString::fromUtf8(d.table));
        // ASSERT_EQ ends the whole test at the first nonzero exit code. Rows after a table that
        // fails to run are therefore not compared at all.
        ASSERT_EQ(TCommandLine::Run({QStringLiteral("--sql"), sql, file}, outStream, errStream), 0)
            << d.fixture << " " << d.table << ": " << err.toStdString();
        // Flushes buffered text into out before hashing. Without this, the digest could cover only
        // part of the CSV and would not match.
        outStream.flush();
        // The captured QString is encoded as UTF-8 first, so the hash covers exact bytes,
        // including non-ASCII characters. toHex yields lowercase to match the stored strings.
        const QByteArray digest = QCryptographicHash::hash(out.toUtf8(), QCryptographicHash::Sha256).toHex();
        // EXPECT_EQ only records a mismatch with the fixture and table named, then the loop
        // continues. One run can therefore report every changed table at once.
        EXPECT_EQ(digest, QByteArray(d.sha256)) << d.fixture << " " << d.table;
        // Counted only after a completed run and comparison, whether the digest matched or not.
        ++compared;
    }
    // Reached with zero only when no listed fixture exists. The test is then reported as skipped
    // rather than passed, since nothing was compared.
    if (compared == 0)
        GTEST_SKIP() << "no fixtures";
}
