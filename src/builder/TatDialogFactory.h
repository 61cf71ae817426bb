#pragma once

#include "builder/TatQueryTreeCommands.h"
#include "platform/TColor.h"

#include <QString>
#include <functional>
#include <memory>

class IPrompts;
class QWidget;
class TatDatabase;
class TatMetaSQL;
class TfmCustomEditor;

// What the include dialogs are made with: the query they add to, where names and questions come from.
struct TatDialogContext {
    TatMetaSQL* Query = nullptr;
    TatDatabase* Database = nullptr;
    IPrompts* Prompts = nullptr;
    TColor Color = clWindow;
    TColor EditorColor = clWindow;
    // Whether a parameter gets a value from an editor (for the custom condition's check at OK).
    std::function<bool(const QString& name)> ParamHasValue;
};

// The dialog an include entry opens, configured for the query; `collection` is the condition list a
// condition dialog adds to. Null for idNone.
std::unique_ptr<TfmCustomEditor> CreateIncludeDialog(TIncludeDialog dialog, void* collection, QWidget* parent,
                                                     const TatDialogContext& context);
