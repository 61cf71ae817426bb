#pragma once

#include "querymodel/TatSQLEnums.h"

#include <QString>
#include <QStringList>
#include <memory>

// A node of a join tree while one statement is generated: each side is a sub-node or a table text.
class TatJoinInfo {
public:
    struct Side {
        std::unique_ptr<TatJoinInfo> node;
        QString leaf;
        bool IsNode() const { return node != nullptr; }
    };

    Side Left, Right;
    TatSQLJoinType LinkType = altInnerJoin;
    QStringList Conditions;
    TatJoinInfo* Parent = nullptr;

    void SetLeft(std::unique_ptr<TatJoinInfo> node) {
        node->Parent = this;
        Left.node = std::move(node);
    }
    void SetRight(std::unique_ptr<TatJoinInfo> node) {
        node->Parent = this;
        Right.node = std::move(node);
    }
};
