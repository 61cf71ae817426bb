// Any bytes as the reader's stream: the decoder answers the catalog request and then a request for
// each table the catalog lists, and every malformed stream ends in an Exception with a message; never
// a crash, a leak, a hang or an allocation the stream's length does not justify.
#include "dataaccess/MdbReaderClient.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto client = MdbReaderClient::Replaying(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        const QList<MdbReaderClient::Table> tables = client->ReadCatalog();
        for (const MdbReaderClient::Table& table : tables) {
            qint64 values = 0;
            client->ReadTable(
                table.name, static_cast<int>(table.columns.size()),
                [&](const std::vector<MdbReaderClient::Value>& row) {
                    for (const MdbReaderClient::Value& v : row)
                        if (v.bytes && v.size > 0)
                            values += static_cast<unsigned char>(v.bytes[v.size - 1]);
                },
                [](qint64, qint64) {});
            (void)values;
        }
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            __builtin_trap();
    }
    (void)client->TakeWarnings();
    return 0;
}
