// The records that persons and places carry besides the fields every node
// has (facts, links between people, changes of title), and the book's list
// of name warnings the writer dismissed.
#pragma once

#include <QList>
#include <QString>

struct TRegisterFact
{
    QString What;   // what the fact is about
    QString Value;  // the fact
    QString Also;   // a further remark; may be empty
};
using TRegisterFacts = QList<TRegisterFact>;

struct TRegisterLink
{
    QString To;        // identifier of another person
    QString Relation;  // the relationship in words
};
using TRegisterLinks = QList<TRegisterLink>;

struct TRegisterTitleChange
{
    QString From;  // identifier of the scene from which the title applies
    QString Rank;  // the title from that scene on
};
using TRegisterTitleChanges = QList<TRegisterTitleChange>;

struct TNameDismissal
{
    QString Item;   // a node identifier
    QString Found;  // the text the name warning found
};
using TNameDismissals = QList<TNameDismissal>;
