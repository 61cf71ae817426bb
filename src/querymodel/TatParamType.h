#pragma once

// How the user supplies the value of a query parameter: the kinds of parameter editor.
enum TatParamType { ptUnknown, ptFreeEdit, ptDistinctList, ptQueryList, ptChooseList, ptCheckList };
