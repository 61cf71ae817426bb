// quillwort-mdbreader FILE: the reader as a program of its own (see main_mdbreader.cpp).
#include "dataaccess/MdbReaderEntry.h"

int main(int argc, char** argv) {
    return mdbreader::RunReader(argc, argv, 0);
}
