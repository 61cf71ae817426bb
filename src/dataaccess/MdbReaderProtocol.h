#pragma once

// The stream between the program and its isolated reader (quillwort-mdbreader). Plain C++ only: the
// reader links libmdb and nothing of Qt.
//
// Requests (program -> reader, stdin): one byte (RequestCatalog, RequestTable, RequestQuit), then for
// RequestTable a string. Replies (reader -> program, stdout) are frames: one byte of kind, a u32
// payload length, the payload. Numbers are little-endian; a string is a u32 byte count and UTF-8.
//
//   FrameCatalog  u32 tables, per table: string name, u64 expected rows, u16 columns,
//                 per column: string name, u8 libmdb type, u8 flags (1 = AutoNumber), u32 size
//   FrameRows     u32 rows, per row per column one value: u8 tag, then
//                 ValueInt i64 | ValueReal f64 | ValueText string | ValueBlob u32 + bytes | ValueNull |
//                 ValueInt32 i32 | ValueShortText u8 + bytes (text under 256 bytes) |
//                 ValueDate f64 (an Access date/time in years 100..9999: the program writes its text
//                 'YYYY-MM-DD HH:MM:SS', so the reader spends nothing on it)
//   FrameProgress u64 rows read, u64 rows expected (also a heartbeat while the catalog is read)
//   FrameDone     end of the table
//   FrameError    string message (the request failed; the reader can take further requests)
//   FrameFatal    string message: the reader's last words before it ends (it crashed on damaged
//                 data or ran out of memory)
//   FrameWarning  string table ("" for the whole file), string message: damage found while reading;
//                 any number of them may come before the frame that ends a reply
//
// The catalog lists a table whose definition cannot be read with no columns, after a warning that
// says why.
//
// RequestSystemTable (a string naming an MSys table) is answered by a FrameCatalog of that one table,
// then its rows as for RequestTable.
//
// For tests only, QUILLWORT_MDBREADER_FAULT="<mode>:<table>" makes the reader misbehave when asked
// for that table ("#catalog" for the catalog, "*" for any table): crash, hang, progress (progress
// frames that never advance), alloc (allocates without end) or bigframe (announces a frame larger
// than any the format allows).

#include <cstdint>

namespace mdbreader {

enum Request : std::uint8_t {
    RequestCatalog = 'C',
    RequestTable = 'T',
    RequestSystemTable = 'S',
    RequestQuit = 'Q'
};
enum Frame : std::uint8_t {
    FrameCatalog = 'K',
    FrameRows = 'R',
    FrameProgress = 'P',
    FrameDone = 'D',
    FrameError = 'E',
    FrameWarning = 'W',
    FrameFatal = 'F',
};
enum Value : std::uint8_t {
    ValueNull = 0,
    ValueInt = 1,
    ValueReal = 2,
    ValueText = 3,
    ValueBlob = 4,
    // Shorter forms on the wire only: the program reads them as ValueInt and ValueText.
    ValueInt32 = 5,
    ValueShortText = 6,
    ValueDate = 7,
};
enum ColumnFlag : std::uint8_t { ColumnAutoNumber = 1 };

// libmdb column type codes, as stored in the catalog frame.
enum MdbType : std::uint8_t {
    TypeBool = 0x01,
    TypeByte = 0x02,
    TypeInt = 0x03,
    TypeLongInt = 0x04,
    TypeMoney = 0x05,
    TypeFloat = 0x06,
    TypeDouble = 0x07,
    TypeDateTime = 0x08,
    TypeBinary = 0x09,
    TypeText = 0x0a,
    TypeOle = 0x0b,
    TypeMemo = 0x0c,
    TypeRepId = 0x0f,
    TypeNumeric = 0x10,
    TypeComplex = 0x12,
};

inline constexpr const char* FaultVariable = "QUILLWORT_MDBREADER_FAULT";

// No frame is larger: the largest value an Access file can hold (a memo or OLE object, 1 GB) plus
// its row frame's headers. The program refuses a longer length before allocating for it.
inline constexpr std::uint32_t MaxFrameBytes = (1u << 30) + (1u << 20);

// No rows frame holds more rows: a longer count (rows of no columns cost no bytes) is malformed.
inline constexpr std::uint32_t MaxRowsPerFrame = 512;

// Memory the reader may use, from the file's size: libmdb keeps the file's pages and values it
// converts, so a generous multiple with a floor is room for any sound file; a damaged one that makes
// libmdb allocate without end stops at it.
inline constexpr std::uint64_t MemoryLimitFor(std::uint64_t fileSize) {
    constexpr std::uint64_t floor = 1ull << 30;
    const std::uint64_t scaled = fileSize * 8 + (512ull << 20);
    return scaled > floor ? scaled : floor;
}

} // namespace mdbreader
