// quillwort-mdbreader FILE: the reader as a program of its own (see main_mdbreader.cpp).
#include "dataaccess/MdbReaderEntry.h"
#include "dataaccess/MdbReaderHeap.h"

// glib first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>

int main(int argc, char** argv) {
    // The buffers libmdb converts each text value into: the reader keeps the default bind size.
    mdbreader::KeepBlocksOf(MDB_BIND_SIZE);
    return mdbreader::RunReader(argc, argv, 0);
}
