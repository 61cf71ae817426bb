#pragma once

#include "dataaccess/TFieldType.h"

// The type of a value as the engine knows it before any row is read: a field type (ftUnknown when it
// cannot tell) and whether a number is a Single, which is computed with exactly but shown to seven digits.
struct ValueType {
    TFieldType type = ftUnknown;
    bool single = false;

    bool operator==(const ValueType&) const = default;
};
